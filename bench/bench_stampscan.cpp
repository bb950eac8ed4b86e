// The configuration scan over 1,000,000 stamp lines (19 MB) that list none of 50 notes, so
// that the whole file is read, against the floor of reading the same file in the same chunks
// from its end and finding its line ends with memrchr. Medians of repetitions; prints both
// and their ratio.
#include "boardcore/stampscan.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

using namespace boardcore;

namespace {

QByteArray configPath()
{
    return QFile::encodeName(QDir::tempPath() + QStringLiteral("/bench_stampscan.cfg"));
}

// The fields are drawn in fixed ranges and padded to two digits, so the text is 17 characters long
// whatever the draw; days stop at 28, which is valid in any month, and years run from 00 to 25.
QByteArray stampText(QRandomGenerator &random)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u:%02u", 1 + random.bounded(12u),
                  1 + random.bounded(28u), random.bounded(26u), random.bounded(24u),
                  random.bounded(60u), random.bounded(60u));
    // The conversion to QByteArray copies the characters up to the terminating null, so nothing
    // refers to the local array after the return.
    return text;
}

void makeConfig(const QByteArray &path)
{
    QRandomGenerator random(7);
    QByteArray bytes;
    // 17 characters and a CRLF make 19 bytes a line, times 1,000,000 lines.
    bytes.reserve(19'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        bytes += stampText(random) + "\r\n";
    // Its destructor flushes and closes the file on return, before a benchmark opens it by name.
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

void rawReadFromEnd(benchmark::State &state)
{
    const QByteArray path = configPath();
    const qint64 chunk = ListedStamps::DefaultChunkSize;
    // Allocated once, outside the timed loop; each pread overwrites its start.
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        qint64 end = ::lseek(fd, 0, SEEK_END);
        std::size_t lines = 0;
        while (end > 0) {
            // Rounds down to a chunk boundary: with chunks of 100 bytes, an end of 250 gives 200,
            // then 100, then 0, so just the first read can be short. Without the - 1, an end
            // already on a boundary would give itself and the loop would not finish.
            const qint64 from = (end - 1) / chunk * chunk;
            const ssize_t n = ::pread(fd, buffer.data(), std::size_t(end - from), from);
            // p is the exclusive end of the bytes still to search, so each CR found shortens the
            // next search, and an empty range gives null and ends the loop. Counting CRs alone
            // keeps a CRLF split between two chunks from counting twice.
            for (const char *p = buffer.constData() + n;
                 (p = static_cast<const char *>(
                      ::memrchr(buffer.constData(), '\r', std::size_t(p - buffer.constData()))));)
                ++lines;
            end = from;
        }
        ::close(fd);
        benchmark::DoNotOptimize(lines);
    }
}

void scanListingNone(benchmark::State &state)
{
    const QByteArray path = configPath();
    // Stamps of the file's own form that the file does not hold.
    QByteArrayList stamps;
    // The year 99 is outside the file's 00 to 25, and the seconds run from 10 to 59, so the 50
    // stamps differ and keep the two-digit form.
    for (int i = 0; i < 50; ++i)
        stamps.append("12/31/99 23:59:" + QByteArray::number(10 + i));
    for (auto _ : state) {
        // Built anew in each iteration, so no result held by an earlier object shortens the scan.
        const ListedStamps listed(path.toStdString(), 0, 50, stamps[0].toStdString(),
                                  [&](int note) { return stamps[note].toStdString(); });
        benchmark::DoNotOptimize(listed.lists(0));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray path = configPath();
    makeConfig(path);
    using Function = void (*)(benchmark::State &);
    const std::pair<const char *, Function> benchmarks[] = {
        {"raw read from the end + memrchr", rawReadFromEnd},
        {"scan for 50 stamps", scanListingNone}};
    for (const auto &[name, function] : benchmarks)
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(15)
            ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(path.constData());
    // Both names are a registered name plus the library's suffix for 15 repetitions and the
    // median: a change of name or count above must be made here too.
    reporter.printRatio("scan for 50 stamps/repeats:15_median",
                        "raw read from the end + memrchr/repeats:15_median", 1.5);
    return 0;
}
