// Reading a 100 MB note and joining its lines into display text as the board does (the file
// read whole, then its lines without "#SHOW" lines joined, each followed by CR LF), beside the
// floor of the same bytes read with read() into a fresh buffer and
// searched for their line ends with memchr: interleaved pairs, the first of each pair
// alternating, with the page cache warm and then cold (the file's pages dropped with
// posix_fadvise DONTNEED before every read). Prints the median of each and the median and
// spread (quartiles, least and greatest) of the per-pair ratios. For the record, the same for
// a note whose lines end in lone CRs, which the join must copy, and for the library's
// ReadNoteLines then JoinNoteLines, which also lists the lines.
// Usage: read_join [PAIRS] [FOLDER]
#include "notefile/notefile.h"
#include "quantile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "read_join: %s\n", what.c_str());
    std::exit(1);
}

// About 100 MB of lines of 40 to 99 characters, each ended by lineEnd; synced, so that its
// pages can be dropped.
void makeNote(const std::string &path, const char *lineEnd)
{
    std::string bytes;
    bytes.reserve(101 << 20);
    unsigned seed = 7;
    while (bytes.size() < 100000000) {
        seed = seed * 1103515245 + 12345;
        const std::size_t length = 40 + (seed >> 16) % 60;
        for (std::size_t i = 0; i < length; ++i)
            bytes += char('a' + (seed >> (i % 16)) % 26);
        bytes += lineEnd;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0)
        die("cannot write " + path);
}

void dropPages(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        die("cannot drop the pages of " + path);
    ::close(fd);
}

std::size_t sink;

void board(const std::string &path)
{
    sink += notefile::shownNote(notefile::readFile(path)).text.size();
}

void library(const std::string &path)
{
    sink += notefile::JoinNoteLines(notefile::ReadNoteLines(path)).size();
}

void floorRead(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        die("cannot open " + path);
    const auto size = std::size_t(st.st_size);
    char *buffer = static_cast<char *>(std::malloc(size + 1));
    std::size_t used = 0;
    for (ssize_t n; (n = ::read(fd, buffer + used, size + 1 - used)) > 0;)
        used += std::size_t(n);
    ::close(fd);
    std::size_t lines = 0;
    for (const char *p = buffer, *end = buffer + used;
         (p = static_cast<const char *>(std::memchr(p, '\r', std::size_t(end - p)))); ++p)
        ++lines;
    sink += lines;
    std::free(buffer);
}

double timed(void (*op)(const std::string &), const std::string &path, bool cold)
{
    if (cold)
        dropPages(path);
    const auto start = std::chrono::steady_clock::now();
    op(path);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void pairs(const char *what, void (*op)(const std::string &), const std::string &path, bool cold,
           int count, const char *target)
{
    op(path);
    floorRead(path);
    std::vector<double> b, f, ratios;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            b.push_back(timed(op, path, cold));
            f.push_back(timed(floorRead, path, cold));
        } else {
            f.push_back(timed(floorRead, path, cold));
            b.push_back(timed(op, path, cold));
        }
        ratios.push_back(b.back() / f.back());
    }
    std::printf("%s, %s cache: read + join %.1f ms, read + memchr %.1f ms (medians); ratio median "
                "%.2f, quartiles %.2f-%.2f, range %.2f-%.2f over %d pairs%s\n",
                what, cold ? "cold" : "warm", quantile(b, 0.5), quantile(f, 0.5),
                quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75),
                quantile(ratios, 0), quantile(ratios, 1), count, target);
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 21;
    // A real disk rather than memory, so that a cold read reads it.
    const std::string folder = argc > 2 ? argv[2] : "/var/tmp";
    const std::string crlf = folder + "/read_join.crlf." + std::to_string(::getpid());
    const std::string cr = folder + "/read_join.cr." + std::to_string(::getpid());
    makeNote(crlf, "\r\n");
    makeNote(cr, "\r");
    const char *target = " (target: at most 1.5)";
    const char *record = " (for the record)";
    pairs("100 MB note, CR LF lines", board, crlf, false, count, target);
    pairs("100 MB note, CR LF lines", board, crlf, true, count, target);
    pairs("100 MB note, lone CR lines", board, cr, false, count, record);
    pairs("100 MB note, lone CR lines", board, cr, true, count, record);
    pairs("ReadNoteLines + JoinNoteLines, CR LF lines", library, crlf, false, count, record);
    pairs("ReadNoteLines + JoinNoteLines, CR LF lines", library, crlf, true, count, record);
    ::unlink(crlf.c_str());
    ::unlink(cr.c_str());
    return sink == 0;
}
