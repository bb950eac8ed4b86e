#include "savefile.h"

#include "sharedlinks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <thread>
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
    flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    Fd fd(::open(path.c_str(), flags | O_NOFOLLOW, mode));
    // The last name is a link: followed by the rule of shared folders.
    if (!fd.isOpen() && errno == ELOOP) {
        LinkEnd end = followLinks(path);
        fd = openAtEnd(end, flags, mode);
    }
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

// The file that a save writes before it replaces the old one. Its name, while it has one, is
// removed when the save gives up, and always before the lock goes with the descriptor.
struct TempFile
{
    int dir = -1;
    Fd fd;
    std::string name;

    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile()
    {
        if (!name.empty())
            ::unlinkat(dir, name.c_str(), 0);
    }
};

// Removes name in dir when it is still the file fd holds.
void unlinkIfSame(int dir, const std::string &name, int fd)
{
    struct stat held = {};
    struct stat named = {};
    if (::fstat(fd, &held) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(held, named))
        ::unlinkat(dir, name.c_str(), 0);
}

// A new temporary file for the note base in dir, locked and marked: unnamed where the file
// system offers O_TMPFILE, so that a crash leaves nothing behind; otherwise under a hidden name
// of its own, made 0600 (and marked) so that no one else can open it while it is written. A
// name that is taken, or a new file that someone else holds locked, is left for another name:
// the save never waits. False with errno set on failure; EEXIST when no name could be had.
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

// Gives an unnamed temporary file its hidden name, just before it replaces the old file.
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

// Removes the temporary files that dead saves of the note base left in dir: names of its
// temporary pattern that carry the mark, are the saving user's, have one link and that no live
// save holds locked. Links are never followed, and no other file is ever touched.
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

// An append-only folder takes new names but lets none be removed or replaced: a temporary file
// named there could neither replace the note nor go away again.
bool isAppendOnly(int dir)
{
    int flags = 0;
    return ::ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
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

// Gives the complete temporary file the old file's extended attributes (the ACL is one of
// them) and mode; its owner and group it took before it was written. False when any of that
// is refused: the replacement would then not be the same file, and the caller writes in place
// instead.
bool takeOver(int tmp, int old, const struct stat &st)
{
    static const std::string acl = "system.posix_acl_access";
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

// The process's umask, read without changing it (another thread may be creating a file).
mode_t currentUmask()
{
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The permission bits that a file created 0666 in dir gets: those of the folder's default ACL
// where it has one (the umask then does not count), otherwise 0666 less the umask.
mode_t newFileMode(int dir)
{
    std::string acl;
    if (!attributeValue(dir, "system.posix_acl_default", acl) || acl.size() < 4)
        return 0666 & ~currentUmask();
    // Little-endian: a version, then tag, permissions and id of each entry.
    const auto field = [&acl](std::size_t at) {
        return unsigned(static_cast<unsigned char>(acl[at])) |
               unsigned(static_cast<unsigned char>(acl[at + 1])) << 8;
    };
    unsigned owner = 0;
    unsigned group = 0;
    unsigned other = 0;
    bool masked = false;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const unsigned tag = field(at);
        const unsigned permissions = field(at + 2) & 6;
        if (tag == 0x01)
            owner = permissions;
        else if (tag == 0x04 && !masked)
            group = permissions;
        else if (tag == 0x10) {
            group = permissions;
            masked = true;
        } else if (tag == 0x20)
            other = permissions;
    }
    return mode_t(owner << 6 | group << 3 | other);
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

// After the rename: the file is the note now and loses the mark; the rename itself is made
// durable (the content is whole either way). Closed only now: the lock must last until the
// temporary name is gone. The content is synced, so the close has nothing left to lose.
void finish(TempFile &tmp)
{
    tmp.name.clear();
    unmark(tmp.fd.get());
    tmp.fd.close();
    ::fsync(tmp.dir);
}

// How long a save waits for another save of the same note: long enough for a save of an
// ordinary note to end, short enough that another user's lock never freezes the editor.
constexpr std::chrono::seconds saveLockWait(3);

// Takes the exclusive lock on the note that a save holds while it writes the note in place or
// renames over it, so that two saves of one note at once leave one whole text, never a mix.
// An open file description's record lock: network file systems pass it on to other machines,
// and it never meets the flock() that marks a temporary file as in use, which stays on the
// file that a temporary becomes. A file system without locks has nothing to serialize with.
// Only a write lock is waited for, which only a process that may write the note can hold:
// every user who may read the note can take a read lock and keep it, and the save then goes
// on without the lock, as it would on a file system without locks. Throws FileError once a
// write lock has been held past the bound.
void lockForSave(const std::string &shown, int fd)
{
    const auto until = std::chrono::steady_clock::now() + saveLockWait;
    for (;;) {
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0)
            return;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            throw FileError(shown, errno);
        // Which lock is in the way: a save locks the whole note, so that no read lock can
        // stand beside it; a read lock in the way means that no other save holds the note.
        struct flock held = {};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &held) == 0 && held.l_type == F_RDLCK)
            return;
        if (std::chrono::steady_clock::now() >= until)
            throw FileError(shown, "another program is saving this note");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Replaces the regular file name in dir, open as old, with a renamed temporary file. False
// when that cannot keep everything the old file has; nothing is left behind then.
bool replace(const std::string &shown, int dir, const std::string &name, int old,
             const struct stat &st, const ChunkSource &source)
{
    if (st.st_nlink != 1 || isAppendOnly(dir))
        return false;
    TempFile tmp;
    if (!openTemporary(tmp, dir, name, 0600)) {
        // A folder that refuses new files, or names that are all taken, may still let the
        // file itself be written.
        if (errno == EACCES || errno == EPERM || errno == EEXIST)
            return false;
        throw FileError(shown, errno);
    }
    // The owner and group go first, so that a save that cannot give them writes nothing in
    // vain; at 0600 they give no one else a way in.
    if (::fchown(tmp.fd.get(), st.st_uid, st.st_gid) != 0)
        return false;
    if (!writeSource(tmp.fd.get(), source) || ::fsync(tmp.fd.get()) != 0)
        throw FileError(shown, errno);
    if (!takeOver(tmp.fd.get(), old, st))
        return false;
    if (!nameTemporary(tmp, name))
        throw FileError(shown, errno);
    // Held until the save ends: the rename never lands inside another save's write in place.
    lockForSave(shown, old);
    if (::renameat(dir, tmp.name.c_str(), dir, name.c_str()) != 0) {
        // A sticky folder, a file that is a mount point, a name on another mount.
        if (errno == EPERM || errno == EACCES || errno == EBUSY || errno == EXDEV)
            return false;
        throw FileError(shown, errno);
    }
    finish(tmp);
    return true;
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
    // Held until the save ends, the write, the truncation and any putting back included.
    lockForSave(shown, fd);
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

// Gives the complete temporary file the name base, unless a file of that name appeared
// meanwhile; false with errno set.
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

// A new file: it gets what any new file gets in the folder (the umask or the folder's default
// ACL, the folder's group where it has set-group-ID).
void create(const std::string &shown, int dir, const std::string &base, const ChunkSource &source)
{
    // Made under its own name where no temporary file could be renamed away from its name
    // (an append-only folder) or none could be had (every name taken or held by others).
    const auto createDirectly = [&] {
        Fd fd(
            ::openat(dir, base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (!fd.isOpen() || !writeSource(fd.get(), source) || ::fsync(fd.get()) != 0 || !fd.close())
            throw FileError(shown, errno);
    };
    if (isAppendOnly(dir))
        return createDirectly();
    TempFile tmp;
    if (!openTemporary(tmp, dir, base, 0666)) {
        if (errno == EEXIST)
            return createDirectly();
        throw FileError(shown, errno);
    }
    if (!writeSource(tmp.fd.get(), source) || ::fsync(tmp.fd.get()) != 0)
        throw FileError(shown, errno);
    // A named temporary was made 0600; the mode of a new file it gets only now.
    if (!tmp.name.empty() && ::fchmod(tmp.fd.get(), newFileMode(dir)) != 0)
        throw FileError(shown, errno);
    if (!publish(tmp, base))
        throw FileError(shown, errno);
    finish(tmp);
}

// Why a file that is not a regular one is never written.
FileError notRegular(const std::string &shown, mode_t mode)
{
    if (S_ISDIR(mode))
        return FileError(shown, EISDIR);
    const char *const what = S_ISFIFO(mode)                   ? "a FIFO"
                             : S_ISSOCK(mode)                 ? "a socket"
                             : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                              : "not a file";
    return FileError(shown, std::string("Not a regular file (") + what +
                                "): only regular files are saved");
}

void save(const std::string &path, const ChunkSource &source)
{
    // Where the name leads: a link is followed, as the kernel follows it, only where the rule of
    // shared folders lets it; a dangling one leads to a file to make.
    LinkEnd end = followLinks(path);
    if (!end.exists) {
        create(path, end.folder.get(), end.name, source);
        return removeDeadTemporaries(end.folder.get(), end.name);
    }
    if (!S_ISREG(end.status.st_mode))
        throw notRegular(path, end.status.st_mode);

    // The kernel opens the entry and decides: whether this user may write the file (ids,
    // groups, ACL, read-only mounts, immutable files), whether a file of another owner in a
    // sticky folder may be opened to be written (O_CREAT asks that). Nothing is emptied, and
    // the file is checked to be a regular one before anything is written.
    const int flags = O_CREAT | O_NONBLOCK | O_NOCTTY;
    bool readable = true;
    Fd old = openAtEnd(end, O_RDWR | flags);
    if (!old.isOpen() && errno == EACCES) {
        readable = false;
        old = openAtEnd(end, O_WRONLY | flags);
    }
    struct stat st = {};
    if (!old.isOpen() || ::fstat(old.get(), &st) != 0)
        throw FileError(path, errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(path, st.st_mode);
    // Saving through a symbolic link replaces the file it points to, not the link.
    if (!replace(path, end.folder.get(), end.name, old.get(), st, source))
        writeInPlace(path, old.get(), readable, st, source);
    removeDeadTemporaries(end.folder.get(), end.name);
}

} // namespace

void saveFile(const std::string &path, std::string_view bytes)
{
    save(path, bytesSource(bytes));
}

void saveFile(const std::string &path, const ChunkSource &source)
{
    save(path, source);
}

} // namespace notefile
