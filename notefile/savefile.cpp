#include "savefile.h"

#include <QByteArrayList>
#include <QRandomGenerator>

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

Fd openRegularFile(const QByteArray &path, int flags, struct stat &st, mode_t mode)
{
    Fd fd(::open(path.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno);
    if (S_ISDIR(st.st_mode))
        throw FileError(path, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError(path, QStringLiteral("Not a regular file"));
    return fd;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

namespace {

constexpr char suffixLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr qsizetype suffixSize = 6;
// Symbolic links followed at most, as the kernel does.
constexpr int maxLinks = 40;

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray baseNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Every temporary file is named ".NAME.~XXXXXX" (NAME cut to 200 bytes, so that the whole fits
// any file system's name limit). Hidden, so a board that lists the folder meanwhile skips it.
QByteArray temporaryName(const QByteArray &dir, const QByteArray &base)
{
    QByteArray name = dir + "/." + base.left(200) + ".~";
    for (qsizetype i = 0; i < suffixSize; ++i)
        name += suffixLetters[QRandomGenerator::global()->bounded(int(sizeof suffixLetters - 1))];
    return name;
}

bool isTemporaryName(QByteArrayView name)
{
    const qsizetype tilde = name.size() - suffixSize - 1;
    if (tilde < 3 || name[0] != '.' || name[tilde - 1] != '.' || name[tilde] != '~')
        return false;
    for (const char c : name.sliced(tilde + 1)) {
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
    QByteArray name;

    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile()
    {
        if (!name.isEmpty())
            ::unlink(name.constData());
    }
};

// A new temporary file in dir, locked before the clean-up of another save can find it:
// unnamed where the file system offers O_TMPFILE, so that a crash leaves nothing behind;
// otherwise under its hidden name. Sets errno and leaves fd closed on failure.
void openTemporary(TempFile &tmp, const QByteArray &dir, const QByteArray &base, mode_t mode)
{
    // An unnamed file can get its name only through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        tmp.fd = Fd(::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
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
        QByteArray name = temporaryName(dir, base);
        Fd fd(::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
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
        if (::fstat(fd.get(), &held) == 0 && ::lstat(name.constData(), &named) == 0 &&
            sameFile(held, named)) {
            tmp.fd = std::move(fd);
            tmp.name = std::move(name);
            return;
        }
    }
    errno = EEXIST;
}

// Gives an unnamed temporary file its hidden name, just before it replaces the old file.
bool nameTemporary(TempFile &tmp, const QByteArray &dir, const QByteArray &base)
{
    if (!tmp.name.isEmpty())
        return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(tmp.fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = temporaryName(dir, base);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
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
void removeDeadTemporaries(const QByteArray &dir)
{
    DIR *entries = ::opendir(dir.constData());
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
bool isAppendOnly(const QByteArray &dir)
{
    const Fd fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    return fd.isOpen() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & FS_APPEND_FL) != 0;
}

void syncDirectory(const QByteArray &dir)
{
    const Fd fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        ::fsync(fd.get()); // makes the rename itself durable; the content is whole either way
}

// The names of fd's extended attributes; false with errno set. A file system without them has
// none.
bool attributeNames(int fd, QByteArrayList &names)
{
    names.clear();
    QByteArray list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        list.resize(qsizetype(size));
        const ssize_t got = ::flistxattr(fd, list.data(), std::size_t(list.size()));
        if (got >= 0) {
            list.truncate(qsizetype(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (const QByteArray &name : list.split('\0')) {
        if (!name.isEmpty())
            names.append(name);
    }
    return true;
}

bool attributeValue(int fd, const QByteArray &name, QByteArray &value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(qsizetype(size));
        const ssize_t got =
            ::fgetxattr(fd, name.constData(), value.data(), std::size_t(value.size()));
        if (got >= 0) {
            value.truncate(qsizetype(got));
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
    static const QByteArray acl = QByteArrayLiteral("system.posix_acl_access");
    if (::fchown(tmp, st.st_uid, st.st_gid) != 0)
        return false;
    QByteArrayList oldNames;
    QByteArrayList newNames;
    if (!attributeNames(old, oldNames) || !attributeNames(tmp, newNames))
        return false;
    // What the new file took from its folder (a default ACL) and the old file lacks goes.
    for (const QByteArray &name : std::as_const(newNames)) {
        if (!oldNames.contains(name) && ::fremovexattr(tmp, name.constData()) != 0)
            return false;
    }
    QByteArray aclValue;
    for (const QByteArray &name : std::as_const(oldNames)) {
        QByteArray value;
        if (!attributeValue(old, name, value))
            return false;
        if (name == acl) {
            aclValue = value;
            continue;
        }
        if (::fsetxattr(tmp, name.constData(), value.constData(), std::size_t(value.size()), 0) !=
            0)
            return false;
    }
    // The mode goes before the ACL: a mode change rewrites the ACL's mask, and the ACL sets
    // the same permission bits that the old file has.
    if (::fchmod(tmp, st.st_mode & 07777) != 0)
        return false;
    if (!aclValue.isEmpty() && ::fsetxattr(tmp, acl.constData(), aclValue.constData(),
                                           std::size_t(aclValue.size()), 0) != 0)
        return false;
    // The kernel may have dropped what a user may not set (set-group-ID without the group).
    struct stat now = {};
    return ::fstat(tmp, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
           (now.st_mode & 07777) == (st.st_mode & 07777);
}

// Writes tmp whole, names it and renames it over target. Returns false with errno set when the
// rename is refused (a sticky folder); throws FileError on other failures.
bool commit(TempFile &tmp, const QByteArray &shown, const QByteArray &target, const QByteArray &dir,
            QByteArrayView bytes)
{
    if (!writeAll(tmp.fd.get(), bytes) || ::fsync(tmp.fd.get()) != 0 ||
        !nameTemporary(tmp, dir, baseNameOf(target)))
        throw FileError(shown, errno);
    if (::rename(tmp.name.constData(), target.constData()) != 0) {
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
bool replace(const QByteArray &shown, const QByteArray &target, int old, const struct stat &st,
             QByteArrayView bytes)
{
    const QByteArray dir = directoryOf(target);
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
    return takeOver(tmp.fd.get(), old, st) && commit(tmp, shown, target, dir, bytes);
}

// Reads fd from its start to its end; false with errno set.
bool readAll(int fd, QByteArray &bytes, off_t sizeHint)
{
    bytes.resize(qsizetype(sizeHint) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n =
            ::pread(fd, bytes.data() + used, std::size_t(bytes.size() - used), off_t(used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        used += n;
    }
    bytes.truncate(used);
    return true;
}

bool overwrite(int fd, QByteArrayView bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, bytes) &&
           ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}

// Writes bytes over the old content of the open file without emptying it first, so that a
// failure before the end can put the old content back. A file that may be written but not
// read has no old content to put back.
void writeInPlace(const QByteArray &shown, int fd, bool readable, const struct stat &st,
                  QByteArrayView bytes)
{
    QByteArray old;
    if (readable && !readAll(fd, old, st.st_size))
        throw FileError(shown, errno);
    if (overwrite(fd, bytes))
        return;
    const int error = errno;
    if (readable)
        overwrite(fd, old);
    throw FileError(shown, error);
}

// A new file: it gets what any new file gets in the folder (the umask or the folder's default
// ACL, the folder's group where it has set-group-ID).
void create(const QByteArray &shown, const QByteArray &target, QByteArrayView bytes)
{
    const QByteArray dir = directoryOf(target);
    if (isAppendOnly(dir)) {
        Fd fd(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (!fd.isOpen() || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close())
            throw FileError(shown, errno);
        return;
    }
    TempFile tmp;
    openTemporary(tmp, dir, baseNameOf(target), 0666);
    if (!tmp.fd.isOpen())
        throw FileError(shown, errno);
    if (!commit(tmp, shown, target, dir, bytes))
        throw FileError(shown, errno);
}

// A device or a FIFO is written, never replaced.
void writeSpecial(const QByteArray &shown, const QByteArray &target, QByteArrayView bytes)
{
    Fd fd(::open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen() || !writeAll(fd.get(), bytes) || !fd.close())
        throw FileError(shown, errno);
}

void save(const QByteArray &shown, const QByteArray &path, QByteArrayView bytes, int links)
{
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw FileError(shown, errno);
        create(shown, path, bytes);
        return removeDeadTemporaries(directoryOf(path));
    }
    QByteArray target = path;
    if (S_ISLNK(st.st_mode)) {
        // Saving through a symbolic link replaces the file it points to, not the link.
        char resolved[PATH_MAX];
        if (!::realpath(path.constData(), resolved)) {
            if (errno != ENOENT)
                throw FileError(shown, errno);
            // A dangling link: the file it names is made.
            if (links >= maxLinks)
                throw FileError(shown, ELOOP);
            QByteArray next(PATH_MAX, Qt::Uninitialized);
            const ssize_t size = ::readlink(path.constData(), next.data(), std::size_t(PATH_MAX));
            if (size < 0)
                throw FileError(shown, errno);
            next.truncate(qsizetype(size));
            if (!next.startsWith('/'))
                next = directoryOf(path) + '/' + next;
            return save(shown, next, bytes, links + 1);
        }
        target = resolved;
        if (::stat(target.constData(), &st) != 0)
            throw FileError(shown, errno);
    }
    if (S_ISDIR(st.st_mode))
        throw FileError(shown, EISDIR);
    if (!S_ISREG(st.st_mode))
        return writeSpecial(shown, target, bytes);

    // Opening the file for writing asks the kernel whether this user may write it (effective
    // ids, groups, ACL, read-only mounts, immutable files). Nothing is emptied.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool readable = true;
    Fd old(::open(target.constData(), O_RDWR | flags));
    if (!old.isOpen() && errno == EACCES) {
        readable = false;
        old = Fd(::open(target.constData(), O_WRONLY | flags));
    }
    if (!old.isOpen() || ::fstat(old.get(), &st) != 0)
        throw FileError(shown, errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(shown, QStringLiteral("Not a regular file"));
    if (!replace(shown, target, old.get(), st, bytes))
        writeInPlace(shown, old.get(), readable, st, bytes);
    removeDeadTemporaries(directoryOf(target));
}

} // namespace

void saveFile(const QByteArray &path, QByteArrayView bytes)
{
    save(path, path, bytes, 0);
}

} // namespace notefile
