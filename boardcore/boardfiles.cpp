#include "boardcore/boardfiles.h"

#include "notefile/codepage.h"
#include "notefile/fileio.h"
#include "notefile/lines.h"
#include "notefile/notefile.h"
#include "notefile/sharedlinks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <ctime>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using notefile::FileError;

namespace boardcore {

namespace {

bool isHidden(std::string_view name)
{
    return !name.empty() && name[0] == '.';
}

// Whether the link that follow() follows leads to a regular file. A link that the rule of
// shared folders does not let be followed is passed over, and said.
template <typename Follow> bool leadsToRegularFile(Follow follow, const PassedOver &passedOver)
{
    try {
        const notefile::LinkEnd end = follow();
        return end.exists && S_ISREG(end.status.st_mode);
    } catch (const notefile::UntrustedLink &link) {
        if (passedOver)
            passedOver(link);
        return false;
    } catch (const FileError &) {
        // A broken link, or one that leads nowhere it could be read.
        return false;
    }
}

bool isRegularFile(const std::string &path, const PassedOver &passedOver)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISLNK(st.st_mode))
        return S_ISREG(st.st_mode);
    return leadsToRegularFile([&path] { return notefile::followLinks(path); }, passedOver);
}

} // namespace

std::vector<std::string> listOrdinaryFiles(const std::string &pattern, std::size_t limit,
                                           const PassedOver &passedOver)
{
    std::vector<std::string> names;
    if (limit == 0)
        return names;
    if (pattern.empty() || pattern.back() != '/') {
        const std::size_t slash = pattern.rfind('/');
        const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        if (!name.empty() && !isHidden(name) && isRegularFile(pattern, passedOver))
            names.push_back(name);
        return names;
    }

    // The C library's listing keeps every name as its bytes (Qt's QDir drops names that are
    // not UTF-8) and gives each entry's type without a look at its file, so a large folder
    // costs little more than its reading. The names kept form a max-heap: a name that sorts
    // after the last one kept is passed over without looking at its file.
    DIR *dir = ::opendir(pattern.c_str());
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR)
            return names;
        throw FileError(pattern, errno);
    }
    const int dirFd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (isHidden(name) || (names.size() == limit && name >= names.front()))
            continue;
        // Follows links by the rule of shared folders; FIFOs, sockets, devices, directories and
        // broken links are left out, and none of them is opened.
        unsigned char type = entry->d_type;
        struct stat st = {};
        if (type == DT_UNKNOWN && ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        const auto follow = [&] {
            notefile::Fd at(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
            if (!at.isOpen())
                throw FileError(pattern, errno);
            return notefile::followLinks(std::move(at), entry->d_name, pattern + entry->d_name);
        };
        const bool regular =
            type == DT_REG || (type == DT_LNK && leadsToRegularFile(follow, passedOver));
        if (!regular)
            continue;
        if (names.size() == limit) {
            std::pop_heap(names.begin(), names.end());
            names.back() = name;
        } else {
            names.emplace_back(name);
        }
        std::push_heap(names.begin(), names.end());
    }
    const int error = errno;
    ::closedir(dir);
    if (error)
        throw FileError(pattern, error);
    std::sort_heap(names.begin(), names.end());
    return names;
}

namespace {

// The locale's text for t in UTF-16; empty when there is none.
std::u16string formatTime(const wchar_t *format, const std::tm &t)
{
    // Wide characters, so that the locale's own character set decides how the text decodes.
    wchar_t text[256];
    const std::size_t n = std::wcsftime(text, std::size(text), format, &t);
    std::u16string out;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = char32_t(text[i]);
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// Whether the locale's "%x %X" tells every instant of interest apart and survives the note
// code page: the reference instants differ from the first by one second, minute, hour, twelve
// hours, day, month and year. Their fields are set directly, so no time zone is involved.
bool localeStampFaithful()
{
    struct Shift
    {
        int std::tm::*field;
        int by;
    };
    constexpr std::array<Shift, 8> shifts = {{{&std::tm::tm_sec, 0},
                                              {&std::tm::tm_sec, 1},
                                              {&std::tm::tm_min, 1},
                                              {&std::tm::tm_hour, 1},
                                              {&std::tm::tm_hour, 12},
                                              {&std::tm::tm_mday, 1},
                                              {&std::tm::tm_mon, 1},
                                              {&std::tm::tm_year, 1}}};
    std::vector<std::u16string> texts;
    for (const Shift &shift : shifts) {
        // 2021-02-03 04:05:06; timegm fills in the weekday and the day of the year.
        std::tm t{};
        t.tm_year = 121;
        t.tm_mon = 1;
        t.tm_mday = 3;
        t.tm_hour = 4;
        t.tm_min = 5;
        t.tm_sec = 6;
        t.*shift.field += shift.by;
        const std::time_t seconds = ::timegm(&t);
        ::gmtime_r(&seconds, &t);
        const std::u16string text = formatTime(L"%x %X", t);
        // A stamp is one line of the configuration file.
        if (text.empty() || text.find_first_of(u"\r\n") != std::u16string::npos ||
            !notefile::unencodableCharacters(text, 1).empty() ||
            std::find(texts.begin(), texts.end(), text) != texts.end())
            return false;
        texts.push_back(text);
    }
    return true;
}

} // namespace

bool stampFormatFaithful()
{
    // Tested once for each time locale in use, which is once per run of the board.
    static std::string testedLocale;
    static bool tested = false;
    static bool faithful = false;
    const char *locale = std::setlocale(LC_TIME, nullptr);
    if (!tested || testedLocale != (locale ? locale : "")) {
        faithful = localeStampFaithful();
        testedLocale = locale ? locale : "";
        tested = true;
    }
    return faithful;
}

std::string modificationStamp(const std::string &path)
{
    struct stat st = {};
    if (!notefile::statFollowingLinks(path, st))
        throw FileError(path, errno);
    std::tm local{};
    ::localtime_r(&st.st_mtim.tv_sec, &local);
    const wchar_t *format = stampFormatFaithful() ? L"%x %X" : L"%Y-%m-%d %H:%M:%S";
    return notefile::encodeCp1252(formatTime(format, local));
}

namespace {

// Waits about a second at most for the lock, then goes on without it: the append is still one
// write, and a lock that another process keeps must never freeze the board. Where the file
// system has no locks, it goes on at once.
void lockBriefly(int fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

void appendStamp(const std::string &path, std::string_view stamp)
{
    struct stat st = {};
    const notefile::Fd fd = notefile::openRegularFile(path, O_RDWR | O_APPEND | O_CREAT, st);
    // Another board's append that crosses a page boundary can be seen half done, which would
    // make the file look unended. Boards append under this lock, so the end is read whole.
    lockBriefly(fd.get());
    if (::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno);

    std::string line;
    if (st.st_size > 0) {
        char tail[2] = {0, 0};
        const off_t from = std::max<off_t>(0, st.st_size - 2);
        const ssize_t got = ::pread(fd.get(), tail, std::size_t(st.st_size - from), from);
        if (got < 0)
            throw FileError(path, errno);
        if (got > 0 && !notefile::endsWithLineEnd(std::string_view(tail, std::size_t(got))))
            line = notefile::LineEnd;
    }
    line += stamp;
    line += notefile::LineEnd;
    // One write carries the whole line, so that boards appending at once never interleave.
    if (!notefile::writeAll(fd.get(), line)) {
        // A part of the line would match nothing and could merge with the next stamp: the file
        // goes back to its former size before the failure is reported.
        const int error = errno;
        while (::ftruncate(fd.get(), st.st_size) != 0 && errno == EINTR) {
        }
        throw FileError(path, error);
    }
}

} // namespace boardcore
