// Reading a 100 MB note into lines and display text, against the floor of reading the same file
// raw and finding its line ends with memchr. Prints both and their ratio.
#include "notefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

QByteArray notePath()
{
    return QFile::encodeName(QDir::tempPath() + QStringLiteral("/bench_notefile_100mb.txt"));
}

void makeNote(const QByteArray &path, qsizetype size)
{
    // Lines of 0 to 120 printable bytes, some with upper-half bytes, ended by CR LF.
    QByteArray bytes;
    bytes.reserve(size + 256);
    QRandomGenerator random(42);
    while (bytes.size() < size) {
        const int length = int(random.bounded(121u));
        for (int i = 0; i < length; ++i)
            bytes.append(
                char(random.bounded(8u) ? 32 + random.bounded(95u) : 160 + random.bounded(96u)));
        bytes.append("\r\n");
    }
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

void rawRead(benchmark::State &state)
{
    const QByteArray path = notePath();
    QByteArray buffer(512 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        const ssize_t n = ::read(fd, buffer.data(), std::size_t(buffer.size()));
        ::close(fd);
        std::size_t lines = 0;
        for (const char *p = buffer.constData(), *end = p + n;
             (p = static_cast<const char *>(std::memchr(p, '\r', std::size_t(end - p)))); ++p)
            ++lines;
        benchmark::DoNotOptimize(lines);
        state.SetBytesProcessed(state.bytes_processed() + n);
    }
}

void readAndJoin(benchmark::State &state)
{
    const QByteArray path = notePath();
    for (auto _ : state) {
        const QString text = notefile::JoinNoteLines(notefile::ReadNoteLines(path).lines());
        benchmark::DoNotOptimize(text.constData());
        state.SetBytesProcessed(state.bytes_processed() + QFile(QFile::decodeName(path)).size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The floor reads into a buffer allocated once; keeping freed memory in the heap gives the
    // note path the same warm memory, so both sides measure work rather than the kernel
    // zeroing fresh pages (about 1 ms per MB on some virtual machines).
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    const QByteArray path = notePath();
    makeNote(path, 100 << 20);
    benchmark::RegisterBenchmark("raw read + memchr", rawRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadNoteLines + JoinNoteLines", readAndJoin)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(path.constData());
    reporter.printRatio("ReadNoteLines + JoinNoteLines", "raw read + memchr", 4);
    return 0;
}
