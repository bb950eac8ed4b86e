// Reading a 100 MB note into lines and display text, against the floor of reading the same file
// raw and finding its line ends with memchr. Prints the medians of both and their ratio, warm
// (repetitions in one process whose freed memory stays in its heap) and cold (each repetition
// in a fresh process with the allocator as it comes, so every page is new to it). The file
// stays in the page cache throughout: the disk is not measured.
#include "notefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

QByteArray notePath(const char *suffix = "")
{
    return QFile::encodeName(QDir::tempPath() + QStringLiteral("/bench_notefile_100mb") +
                             QLatin1StringView(suffix) + QStringLiteral(".txt"));
}

// The same note with lone CRs for line ends: not in display form, so the join copies.
QByteArray loneCrPath()
{
    return notePath("_cr");
}

void makeNote(const QByteArray &path, qsizetype size, const char *lineEnd = "\r\n")
{
    // Lines of 0 to 120 printable bytes, some with upper-half bytes, ended by lineEnd.
    QByteArray bytes;
    bytes.reserve(size + 256);
    QRandomGenerator random(42);
    while (bytes.size() < size) {
        const int length = int(random.bounded(121u));
        for (int i = 0; i < length; ++i)
            bytes.append(
                char(random.bounded(8u) ? 32 + random.bounded(95u) : 160 + random.bounded(96u)));
        bytes.append(lineEnd);
    }
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// The floor: the whole file read into one buffer, and its CRs counted.
std::size_t readRaw(const QByteArray &path, QByteArray &buffer)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    const ssize_t n = ::read(fd, buffer.data(), std::size_t(buffer.size()));
    ::close(fd);
    std::size_t lines = 0;
    for (const char *p = buffer.constData(), *end = p + n;
         (p = static_cast<const char *>(std::memchr(p, '\r', std::size_t(end - p)))); ++p)
        ++lines;
    return lines;
}

qsizetype readAndJoinOnce(const QByteArray &path)
{
    return qsizetype(notefile::JoinNoteLines(notefile::ReadNoteLines(path.toStdString())).size());
}

void rawRead(benchmark::State &state)
{
    const QByteArray path = notePath();
    QByteArray buffer(512 << 20, Qt::Uninitialized);
    for (auto _ : state)
        benchmark::DoNotOptimize(readRaw(path, buffer));
}

void readAndJoin(benchmark::State &state)
{
    const QByteArray path = notePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(readAndJoinOnce(path));
}

void readAndJoinLoneCr(benchmark::State &state)
{
    const QByteArray path = loneCrPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(readAndJoinOnce(path));
}

// One cold run in this fresh process; prints its time in milliseconds.
int coldRun(const char *what)
{
    const QByteArray path = notePath();
    const auto start = std::chrono::steady_clock::now();
    if (std::strcmp(what, "floor") == 0) {
        QByteArray buffer(512 << 20, Qt::Uninitialized);
        benchmark::DoNotOptimize(readRaw(path, buffer));
    } else {
        benchmark::DoNotOptimize(readAndJoinOnce(path));
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return 0;
}

// The median of repetitions cold runs, each in a fresh process started from program.
double coldMedian(const char *program, const char *what, int repetitions)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const std::string command = std::string("'") + program + "' --cold " + what;
        FILE *child = ::popen(command.c_str(), "r");
        double ms = 0;
        if (!child || std::fscanf(child, "%lf", &ms) != 1 || ::pclose(child) != 0)
            std::abort();
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--cold") == 0)
        return coldRun(argv[2]);
    constexpr int repetitions = 9;
    // The floor reads into a buffer allocated once; keeping freed memory in the heap gives the
    // note path the same warm memory, so both sides measure work rather than the kernel
    // zeroing fresh pages (about 1 ms per MB on some virtual machines).
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    const QByteArray path = notePath();
    makeNote(path, 100 << 20);
    makeNote(loneCrPath(), 100 << 20, "\r");
    benchmark::RegisterBenchmark("raw read + memchr", rawRead)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("ReadNoteLines + JoinNoteLines", readAndJoin)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("ReadNoteLines + JoinNoteLines, lone CRs", readAndJoinLoneCr)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("ReadNoteLines + JoinNoteLines/repeats:9_median",
                        "raw read + memchr/repeats:9_median", 2.5);
    // Lone CRs: the same size, one byte less for each line end, and a join that copies.
    reporter.printRatio("ReadNoteLines + JoinNoteLines, lone CRs/repeats:9_median",
                        "raw read + memchr/repeats:9_median", 4.0);

    const double floor = coldMedian(argv[0], "floor", repetitions);
    const double note = coldMedian(argv[0], "note", repetitions);
    std::printf("cold, median of %d fresh processes: raw read + memchr %.1f ms, "
                "ReadNoteLines + JoinNoteLines %.1f ms\n",
                repetitions, floor, note);
    std::printf("ratio cold (ReadNoteLines + JoinNoteLines / raw read + memchr): %.2f (target: at "
                "most 3.5)\n",
                note / floor);
    std::remove(path.constData());
    std::remove(loneCrPath().constData());
    return 0;
}
