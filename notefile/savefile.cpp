#include "savefile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace notefile {

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Fd::close()
{
    return ::close(std::exchange(m_fd, -1)) == 0;
}

Fd openRegularFile(const std::string &path, int flags, struct stat &st, mode_t mode)
{
    Fd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno);
    if (S_ISDIR(st.st_mode))
        throw FileError(path, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError(path, "Not a regular file");
    return fd;
}

bool writeAll(int fd, std::string_view bytes)
{
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

namespace {

constexpr char suffixLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t suffixSize = 6;
// Symbolic links followed at most, as the kernel does.
constexpr int maxLinks = 40;

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every temporary file is named ".NAME.~XXXXXX" (NAME cut to 200 bytes, so that the whole fits
// any file system's name limit). Hidden, so a board that lists the folder meanwhile skips it.
std::string temporaryName(const std::string &dir, const std::string &base)
{
    std::string name = dir + "/." + base.substr(0, 200) + ".~";
    for (std::size_t i = 0; i < suffixSize; ++i)
        name += suffixLetters[::arc4random_uniform(sizeof suffixLetters - 1)];
    return name;
}

bool isTemporaryName(std::string_view name)
{
    if (name.size() < suffixSize + 4)
        return false;
    const std::size_t tilde = name.size() - suffixSize - 1;
    if (name[0] != '.' || name[tilde - 1] != '.' || name[tilde] != '~')
        return false;
    for (const char c : name.substr(tilde + 1)) {
        if (!std::memchr(suffixLetters, c, sizeof suffixLetters - 1))
            return false;
    }
    return true;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock tells a live save's temporary file from a dead one. A file system without locks
// gives none; its dead temporaries then stay.
void lock(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// The file that a save writes before it replaces the old one. Its name, while it has one, is
// removed when the save gives up, and always before the lock goes with the descriptor.
struct TempFile
{
    Fd fd;
    std::string name;

    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile()
    {
        if (!name.empty())
            ::unlink(name.c_str());
    }
};

// A new temporary file in dir, locked before the clean-up of another save can find it:
// unnamed where the file system offers O_TMPFILE, so that a crash leaves nothing behind;
// otherwise under its hidden name. Sets errno and leaves fd closed on failure.
void openTemporary(TempFile &tmp, const std::string &dir, const std::string &base, mode_t mode)
{
    // An unnamed file can get its name only through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        tmp.fd = Fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (tmp.fd.isOpen()) {
            lock(tmp.fd.get());
            return;
        }
        // Other errors mean only that this file system has no unnamed files.
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM ||
            errno == EROFS || errno == ENOSPC || errno == EDQUOT || errno == EMFILE ||
            errno == ENFILE)
            return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(dir, base);
        Fd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.isOpen()) {
            if (errno == EEXIST)
                continue;
            return;
        }
        lock(fd.get());
        // Between the creation and the lock, a clean-up may have taken the file for a dead one
        // and removed its name; then it is no longer this save's, and another name is taken.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd.get(), &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
            sameFile(held, named)) {
            tmp.fd = std::move(fd);
            tmp.name = std::move(name);
            return;
        }
    }
    errno = EEXIST;
}

// Gives an unnamed temporary file its hidden name, just before it replaces the old file.
bool nameTemporary(TempFile &tmp, const std::string &dir, const std::string &base)
{
    if (!tmp.name.empty())
        return true;
    const std::string self = "/proc/self/fd/" + std::to_string(tmp.fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(dir, base);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            tmp.name = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Removes the temporary files that dead saves left in dir: names of the temporary pattern
// that are regular files of the saving user and that no live save holds locked. Links are
// never followed, and another user's file is never touched.
void removeDeadTemporaries(const std::string &dir)
{
    DIR *entries = ::opendir(dir.c_str());
    if (!entries)
        return;
    const int dirFd = ::dirfd(entries);
    const uid_t self = ::geteuid();
    while (const dirent *entry = ::readdir(entries)) {
        const char *const name = entry->d_name;
        if (!isTemporaryName(name))
            continue;
        struct stat named = {};
        if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != self)
            continue;
        const int flags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
        Fd fd(::openat(dirFd, name, O_RDONLY | flags));
        if (!fd.isOpen() && errno == EACCES)
            fd = Fd(::openat(dirFd, name, O_WRONLY | flags));
        // Locked, then checked to be still the file that the name gives.
        struct stat held = {};
        if (fd.isOpen() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::fstat(fd.get(), &held) == 0 && sameFile(held, named) &&
            ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named))
            ::unlinkat(dirFd, name, 0);
    }
    ::closedir(entries);
}

// An append-only folder takes new names but lets none be removed or replaced: a temporary file
// named there could neither replace the note nor go away again.
bool isAppendOnly(const std::string &dir)
{
    const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    return fd.isOpen() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & FS_APPEND_FL) != 0;
}

void syncDirectory(const std::string &dir)
{
    const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        ::fsync(fd.get()); // makes the rename itself durable; the content is whole either way
}

// The names of fd's extended attributes; false with errno set. A file system without them has
// none.
bool attributeNames(int fd, std::vector<std::string> &names)
{
    names.clear();
    std::string list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        list.resize(std::size_t(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(std::size_t(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\0', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

bool attributeValue(int fd, const std::string &name, std::string &value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(std::size_t(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Gives the temporary file the old file's owner, group, mode and extended attributes (the ACL
// is one of them). False when any of that is refused: the replacement would then not be the
// same file, and the caller writes in place instead.
bool takeOver(int tmp, int old, const struct stat &st)
{
    static const std::string acl = "system.posix_acl_access";
    if (::fchown(tmp, st.st_uid, st.st_gid) != 0)
        return false;
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
    if (!attributeNames(old, oldNames) || !attributeNames(tmp, newNames))
        return false;
    // What the new file took from its folder (a default ACL) and the old file lacks goes.
    for (const std::string &name : newNames) {
        if (std::find(oldNames.begin(), oldNames.end(), name) == oldNames.end() &&
            ::fremovexattr(tmp, name.c_str()) != 0)
            return false;
    }
    std::string aclValue;
    for (const std::string &name : oldNames) {
        std::string value;
        if (!attributeValue(old, name, value))
            return false;
        if (name == acl) {
            aclValue = value;
            continue;
        }
        if (::fsetxattr(tmp, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    // The mode goes before the ACL: a mode change rewrites the ACL's mask, and the ACL sets
    // the same permission bits that the old file has.
    if (::fchmod(tmp, st.st_mode & 07777) != 0)
        return false;
    if (!aclValue.empty() &&
        ::fsetxattr(tmp, acl.c_str(), aclValue.data(), aclValue.size(), 0) != 0)
        return false;
    // The kernel may have dropped what a user may not set (set-group-ID without the group).
    struct stat now = {};
    return ::fstat(tmp, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
           (now.st_mode & 07777) == (st.st_mode & 07777);
}

// Writes every chunk of source to fd; false with errno set. size receives the number of bytes
// written.
bool writeSource(int fd, const ChunkSource &source, off_t &size)
{
    size = 0;
    int error = 0;
    const bool written = source([&](std::string_view chunk) {
        if (!writeAll(fd, chunk)) {
            error = errno;
            return false;
        }
        size += off_t(chunk.size());
        return true;
    });
    if (!written)
        errno = error ? error : EIO;
    return written;
}

bool writeSource(int fd, const ChunkSource &source)
{
    off_t size = 0;
    return writeSource(fd, source, size);
}

// Writes tmp whole, names it and renames it over target. Returns false with errno set when the
// rename is refused (a sticky folder); throws FileError on other failures.
bool commit(TempFile &tmp, const std::string &shown, const std::string &target,
            const std::string &dir, const ChunkSource &source)
{
    if (!writeSource(tmp.fd.get(), source) || ::fsync(tmp.fd.get()) != 0 ||
        !nameTemporary(tmp, dir, baseNameOf(target)))
        throw FileError(shown, errno);
    if (::rename(tmp.name.c_str(), target.c_str()) != 0) {
        if (errno == EPERM || errno == EACCES)
            return false;
        throw FileError(shown, errno);
    }
    tmp.name.clear();
    // Closed only now: the lock must last until the temporary name is gone. The content is
    // synced, so the close has nothing left to lose.
    tmp.fd.close();
    syncDirectory(dir);
    return true;
}

// Replaces the regular file target, open as old, with a renamed temporary file. False when
// that cannot keep everything the old file has; nothing is left behind then.
bool replace(const std::string &shown, const std::string &target, int old, const struct stat &st,
             const ChunkSource &source)
{
    const std::string dir = directoryOf(target);
    if (st.st_nlink != 1 || isAppendOnly(dir))
        return false;
    TempFile tmp;
    openTemporary(tmp, dir, baseNameOf(target), 0600);
    if (!tmp.fd.isOpen()) {
        // A folder that refuses new files may still let the file itself be written.
        if (errno == EACCES || errno == EPERM)
            return false;
        throw FileError(shown, errno);
    }
    return takeOver(tmp.fd.get(), old, st) && commit(tmp, shown, target, dir, source);
}

// Reads fd from its start to its end; false with errno set.
bool readAll(int fd, std::string &bytes, off_t sizeHint)
{
    bytes.resize(std::size_t(sizeHint) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::pread(fd, bytes.data() + used, bytes.size() - used, off_t(used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        used += std::size_t(n);
    }
    bytes.resize(used);
    return true;
}

bool overwrite(int fd, const ChunkSource &source)
{
    off_t size = 0;
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeSource(fd, source, size) &&
           ::ftruncate(fd, size) == 0 && ::fsync(fd) == 0;
}

ChunkSource bytesSource(std::string_view bytes)
{
    return [bytes](const ChunkSink &put) { return bytes.empty() || put(bytes); };
}

// Writes the bytes over the old content of the open file without emptying it first, so that a
// failure before the end can put the old content back. A file that may be written but not
// read has no old content to put back.
void writeInPlace(const std::string &shown, int fd, bool readable, const struct stat &st,
                  const ChunkSource &source)
{
    std::string old;
    if (readable && !readAll(fd, old, st.st_size))
        throw FileError(shown, errno);
    if (overwrite(fd, source))
        return;
    const int error = errno;
    if (readable)
        overwrite(fd, bytesSource(old));
    throw FileError(shown, error);
}

// A new file: it gets what any new file gets in the folder (the umask or the folder's default
// ACL, the folder's group where it has set-group-ID).
void create(const std::string &shown, const std::string &target, const ChunkSource &source)
{
    const std::string dir = directoryOf(target);
    if (isAppendOnly(dir)) {
        Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (!fd.isOpen() || !writeSource(fd.get(), source) || ::fsync(fd.get()) != 0 || !fd.close())
            throw FileError(shown, errno);
        return;
    }
    TempFile tmp;
    openTemporary(tmp, dir, baseNameOf(target), 0666);
    if (!tmp.fd.isOpen())
        throw FileError(shown, errno);
    if (!commit(tmp, shown, target, dir, source))
        throw FileError(shown, errno);
}

// A device or a FIFO is written, never replaced.
void writeSpecial(const std::string &shown, const std::string &target, const ChunkSource &source)
{
    Fd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen() || !writeSource(fd.get(), source) || !fd.close())
        throw FileError(shown, errno);
}

void save(const std::string &shown, const std::string &path, const ChunkSource &source, int links)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throw FileError(shown, errno);
        create(shown, path, source);
        return removeDeadTemporaries(directoryOf(path));
    }
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
        // Saving through a symbolic link replaces the file it points to, not the link.
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) {
            if (errno != ENOENT)
                throw FileError(shown, errno);
            // A dangling link: the file it names is made.
            if (links >= maxLinks)
                throw FileError(shown, ELOOP);
            std::string next(PATH_MAX, '\0');
            const ssize_t size = ::readlink(path.c_str(), next.data(), next.size());
            if (size < 0)
                throw FileError(shown, errno);
            next.resize(std::size_t(size));
            if (next.empty() || next[0] != '/')
                next = directoryOf(path) + '/' + next;
            return save(shown, next, source, links + 1);
        }
        target = resolved;
        if (::stat(target.c_str(), &st) != 0)
            throw FileError(shown, errno);
    }
    if (S_ISDIR(st.st_mode))
        throw FileError(shown, EISDIR);
    if (!S_ISREG(st.st_mode))
        return writeSpecial(shown, target, source);

    // Opening the file for writing asks the kernel whether this user may write it (effective
    // ids, groups, ACL, read-only mounts, immutable files). Nothing is emptied.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool readable = true;
    Fd old(::open(target.c_str(), O_RDWR | flags));
    if (!old.isOpen() && errno == EACCES) {
        readable = false;
        old = Fd(::open(target.c_str(), O_WRONLY | flags));
    }
    if (!old.isOpen() || ::fstat(old.get(), &st) != 0)
        throw FileError(shown, errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(shown, "Not a regular file");
    if (!replace(shown, target, old.get(), st, source))
        writeInPlace(shown, old.get(), readable, st, source);
    removeDeadTemporaries(directoryOf(target));
}

} // namespace

void saveFile(const std::string &path, std::string_view bytes)
{
    save(path, path, bytesSource(bytes), 0);
}

void saveFile(const std::string &path, const ChunkSource &source)
{
    save(path, path, source, 0);
}

} // namespace notefile
