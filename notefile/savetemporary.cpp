#include "notefile/savetemporary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace notefile {

namespace {

constexpr char suffixLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t suffixSize = 6;
// Names tried for a temporary file before the save gives up on one.
constexpr int maxAttempts = 100;

// The marks of a temporary file of this program, which no name can carry and which tmpfs, ext4
// and NFS all keep; the clean-up removes nothing without one. A named temporary file is born
// with the sticky bit, meaningless on a file, so that a save killed at any moment leaves it
// marked; from just after its birth until it replaces the note, its access time is a time
// from 1970 to the second (whole seconds, which every file system can hold), which no ordinary
// file has and which outlasts the mode that the file takes over before the rename.
constexpr mode_t markMode = S_ISVTX;
constexpr time_t markSeconds = 1;

// Every temporary file of the note NAME is named ".NAME.~XXXXXX" (NAME cut to 200 bytes, so
// that the whole fits any file system's name limit). Hidden, so a board that lists the folder
// meanwhile skips it.
std::string temporaryPrefix(const std::string &base)
{
    return "." + base.substr(0, 200) + ".~";
}

std::string temporaryName(const std::string &base)
{
    std::string name = temporaryPrefix(base);
    for (std::size_t i = 0; i < suffixSize; ++i)
        name += suffixLetters[::arc4random_uniform(sizeof suffixLetters - 1)];
    return name;
}

bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + suffixSize || name.substr(0, prefix.size()) != prefix)
        return false;
    for (const char c : name.substr(prefix.size())) {
        if (!std::memchr(suffixLetters, c, sizeof suffixLetters - 1))
            return false;
    }
    return true;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Sets the access time mark; a file system that cannot take it leaves the file without it,
// and a dead one without either mark is then never cleaned up.
void mark(int fd)
{
    const struct timespec times[2] = {{markSeconds, 0}, {0, UTIME_OMIT}};
    ::futimens(fd, times);
}

void unmark(int fd)
{
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ::futimens(fd, times);
}

// A temporary file that a dead save of this user left: marked, the user's, a regular file with
// no other name.
bool isDeadTemporary(const struct stat &st)
{
    const bool marked = (st.st_mode & markMode) != 0 ||
                        (st.st_atim.tv_sec == markSeconds && st.st_atim.tv_nsec == 0);
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 && marked;
}

// Removes name in dir when it is still the file fd holds.
void unlinkIfSame(int dir, const std::string &name, int fd)
{
    struct stat held = {};
    struct stat named = {};
    if (::fstat(fd, &held) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(held, named))
        ::unlinkat(dir, name.c_str(), 0);
}

} // namespace

TempFile::~TempFile()
{
    if (!name.empty())
        ::unlinkat(dir, name.c_str(), 0);
}

bool openTemporary(TempFile &tmp, int dir, const std::string &base, mode_t unnamedMode)
{
    tmp.dir = dir;
    // An unnamed file can get its name only through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        tmp.fd = Fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, unnamedMode));
        if (tmp.fd.isOpen()) {
            // Named later, it must be as locked as a named one.
            ::flock(tmp.fd.get(), LOCK_EX | LOCK_NB);
            mark(tmp.fd.get());
            return true;
        }
        // Other errors mean only that this file system has no unnamed files.
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM ||
            errno == EROFS || errno == ENOSPC || errno == EDQUOT || errno == EMFILE ||
            errno == ENFILE)
            return false;
    }
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        std::string name = temporaryName(base);
        Fd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600 | markMode));
        if (!fd.isOpen()) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            // Held by someone else: not a file to write the note to. It is this save's own new
            // and empty file, so its name goes.
            unlinkIfSame(dir, name, fd.get());
            continue;
        }
        // Marked from its birth, the file may have been taken for a dead one by the clean-up
        // of another save before the lock; its name is then gone, and another is taken.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd.get(), &held) != 0 ||
            ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(held, named))
            continue;
        mark(fd.get());
        tmp.fd = std::move(fd);
        tmp.name = std::move(name);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool nameTemporary(TempFile &tmp, const std::string &base)
{
    if (!tmp.name.empty())
        return true;
    const std::string self = "/proc/self/fd/" + std::to_string(tmp.fd.get());
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        std::string name = temporaryName(base);
        if (::linkat(AT_FDCWD, self.c_str(), tmp.dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            tmp.name = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void removeDeadTemporaries(int dir, const std::string &base)
{
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    // The listing owns its descriptor from here on.
    DIR *const entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    const std::string prefix = temporaryPrefix(base);
    while (const dirent *entry = ::readdir(entries)) {
        const char *const name = entry->d_name;
        if (!isTemporaryName(name, prefix))
            continue;
        struct stat named = {};
        if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !isDeadTemporary(named))
            continue;
        const int flags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
        Fd fd(::openat(dir, name, O_RDONLY | flags));
        if (!fd.isOpen() && errno == EACCES)
            fd = Fd(::openat(dir, name, O_WRONLY | flags));
        // Locked, then checked to be still the file that the name gives.
        struct stat held = {};
        if (fd.isOpen() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::fstat(fd.get(), &held) == 0 && isDeadTemporary(held) && sameFile(held, named) &&
            ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named))
            ::unlinkat(dir, name, 0);
    }
    ::closedir(entries);
}

bool publish(TempFile &tmp, const std::string &base)
{
    if (tmp.name.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(tmp.fd.get());
        return ::linkat(AT_FDCWD, self.c_str(), tmp.dir, base.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (::renameat2(tmp.dir, tmp.name.c_str(), tmp.dir, base.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the flag: a second name, then the temporary one goes.
    if ((errno != EINVAL && errno != ENOSYS) ||
        ::linkat(tmp.dir, tmp.name.c_str(), tmp.dir, base.c_str(), 0) != 0)
        return false;
    ::unlinkat(tmp.dir, tmp.name.c_str(), 0);
    return true;
}

void finish(TempFile &tmp)
{
    tmp.name.clear();
    unmark(tmp.fd.get());
    tmp.fd.close();
    ::fsync(tmp.dir);
}

} // namespace notefile
