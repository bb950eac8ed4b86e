// The log-on with every note suppressed, the board's most frequent start, timed as whole
// processes beside bench/logon_floor (the same work written with the C library alone) in
// interleaved pairs, board and floor in turns, the first of each pair alternating:
// - 50 notes, a configuration file of 1,000,000 lines whose last 50 are their stamps;
// - 100 such boards started at once against 100 such floors, in time and in CPU;
// - a folder of 100,000 notes, the first 50 of which the configuration file lists;
// - 50 sparse notes of 128 MiB less a byte, all suppressed, which the board still reads for a
//   "#SHOW" line, beside cat(1) reading the same files to /dev/null.
// Prints, for each, the median of the board's and the floor's times and the median and spread
// (quartiles, least and greatest) of the per-pair ratios.
// Usage: logon BOARD FLOOR [PAIRS] (the sparse notes take at most 7 pairs)
#include "quantile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "logon: %s\n", what.c_str());
    std::exit(1);
}

void writeFile(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        ::close(fd) != 0)
        die("cannot write " + path);
}

std::string stampOf(const std::string &path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        die("cannot stat " + path);
    std::tm local{};
    ::localtime_r(&st.st_mtim.tv_sec, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%x %X", &local));
}

// A note folder of count notes named note000000 on, one minute apart; returns the stamps of
// the first 50, each line ended by CR LF.
std::string makeNotes(const std::string &dir, int count)
{
    std::filesystem::create_directories(dir);
    std::string stamps;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "note%06d", i);
        const std::string path = dir + name;
        writeFile(path, "Note " + std::to_string(i) + "\r\n");
        const timespec when{1767261600 + time_t(i % 100000) * 60, 0};
        const timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        if (i < 50)
            stamps += stampOf(path) + "\r\n";
    }
    return stamps;
}

// lines lines shaped like stamps of the C locale that list no note (the notes' year is 26).
std::string otherStamps(int lines)
{
    std::mt19937 random(7);
    const auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    std::string bytes;
    bytes.reserve(std::size_t(lines) * 19);
    char line[32];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "%02d/%02d/%02d %02d:%02d:%02d\r\n", pick(1, 12),
                      pick(1, 28), pick(0, 25), pick(0, 23), pick(0, 59), pick(0, 59));
        bytes += line;
    }
    return bytes;
}

struct Cost
{
    double wallMs = 0;
    double cpuMs = 0;
};

double msOf(const timeval &t)
{
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

// Starts copies processes of args at once and waits for all; the time from the first start to
// the last end and the processor time they took together.
Cost run(const std::vector<std::string> &args, int copies)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids(static_cast<std::size_t>(copies));
    for (pid_t &pid : pids) {
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            die("cannot start " + args[0]);
    }
    Cost cost;
    for (const pid_t pid : pids) {
        int status = 0;
        rusage usage = {};
        if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            die(args[0] + " did not end with status 0");
        cost.cpuMs += msOf(usage.ru_utime) + msOf(usage.ru_stime);
    }
    cost.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return cost;
}

void report(const char *what, const std::vector<double> &board, const std::vector<double> &floor,
            double target)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < board.size(); ++i)
        ratios.push_back(board[i] / floor[i]);
    std::printf("%s: board %.2f ms, floor %.2f ms (medians); board/floor median %.2f, "
                "quartiles %.2f-%.2f, range %.2f-%.2f over %zu pairs (target: at most %.1f)\n",
                what, quantile(board, 0.5), quantile(floor, 0.5), quantile(ratios, 0.5),
                quantile(ratios, 0.25), quantile(ratios, 0.75), quantile(ratios, 0),
                quantile(ratios, 1), ratios.size(), target);
}

struct Case
{
    const char *name;
    std::string src;
    std::string cfg;
    int copies;
    // The floor's command; logon_floor's when empty.
    std::vector<std::string> floor = {};
    int pairs = 0; // all when 0
};

// The notes of dir made sparse files of the largest size the board shows, their text at the
// start and their times kept, so that the stamps made for them still list them.
std::vector<std::string> makeSparse(const std::string &dir)
{
    std::vector<std::string> paths;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        struct stat st = {};
        ::stat(entry.path().c_str(), &st);
        if (::truncate(entry.path().c_str(), (off_t(128) << 20) - 1) != 0)
            die("cannot make " + entry.path().string() + " sparse");
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        die("usage: logon BOARD FLOOR [PAIRS]");
    const std::string board = argv[1];
    const std::string floor = argv[2];
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 31;
    ::setenv("LC_ALL", "C", 1);
    ::setlocale(LC_ALL, "C");
    // Whatever the session has, the board must not find a display: it has nothing to show.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");

    char pattern[] = "/tmp/logon.XXXXXX";
    if (!::mkdtemp(pattern))
        die("cannot make a scratch folder");
    const std::string work = pattern;
    const std::string stamps = makeNotes(work + "/notes/", 50);
    writeFile(work + "/million.cfg", otherStamps(1000000 - 50) + stamps);
    writeFile(work + "/thousand.cfg", otherStamps(1000 - 50) + stamps);
    const std::string manyStamps = makeNotes(work + "/many/", 100000);
    writeFile(work + "/many.cfg", otherStamps(1000 - 50) + manyStamps);
    writeFile(work + "/sparse.cfg", makeNotes(work + "/sparse/", 50));
    std::vector<std::string> cat = {"/bin/cat"};
    for (const std::string &path : makeSparse(work + "/sparse/"))
        cat.push_back(path);

    const Case cases[] = {
        {"all 50 suppressed, 1,000,000-line configuration", work + "/notes/", work + "/million.cfg",
         1},
        {"100 at once, all 50 suppressed, 1,000-line configuration", work + "/notes/",
         work + "/thousand.cfg", 100},
        {"a folder of 100,000 notes, the first 50 suppressed", work + "/many/", work + "/many.cfg",
         1},
        {"50 sparse notes of 128 MiB, all suppressed, beside cat", work + "/sparse/",
         work + "/sparse.cfg", 1, cat, 7},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> boardArgs = {board, c.src, c.cfg};
        const std::vector<std::string> floorArgs =
            c.floor.empty() ? std::vector<std::string>{floor, c.src, c.cfg} : c.floor;
        // Once each first, so that both find the files in the page cache.
        run(boardArgs, 1);
        run(floorArgs, 1);
        std::vector<double> boardWall, floorWall, boardCpu, floorCpu;
        for (int i = 0; i < (c.pairs ? std::min(c.pairs, pairs) : pairs); ++i) {
            Cost b, f;
            if (i % 2 == 0) {
                b = run(boardArgs, c.copies);
                f = run(floorArgs, c.copies);
            } else {
                f = run(floorArgs, c.copies);
                b = run(boardArgs, c.copies);
            }
            boardWall.push_back(b.wallMs);
            floorWall.push_back(f.wallMs);
            boardCpu.push_back(b.cpuMs);
            floorCpu.push_back(f.cpuMs);
        }
        // A single log-on does the floor's work and nothing more; many at once share the
        // machine, and a large folder's listing may cost a little of the program's own.
        const double target = c.copies > 1                                   ? 2.0
                              : c.src.ends_with("many/") || !c.floor.empty() ? 1.5
                                                                             : 1.1;
        report((std::string(c.name) + ", time").c_str(), boardWall, floorWall, target);
        if (c.copies > 1)
            report((std::string(c.name) + ", CPU").c_str(), boardCpu, floorCpu, target);
    }
    std::filesystem::remove_all(work);
    return 0;
}
