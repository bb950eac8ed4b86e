#include "notefile/savefile.h"

#include "notefile/notefile.h"

#include "notefile/savemetadata.h"
#include "notefile/savetemporary.h"
#include "notefile/sharedlinks.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/fs.h>
#include <new>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace notefile {

namespace {

// An append-only folder takes new names but lets none be removed or replaced: a temporary file
// named there could neither replace the note nor go away again.
bool isAppendOnly(int dir)
{
    int flags = 0;
    return ::ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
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

bool overwrite(int fd, const ChunkSource &source)
{
    off_t size = 0;
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeSource(fd, source, size) &&
           ::ftruncate(fd, size) == 0 && ::fsync(fd) == 0;
}

// Writes the bytes over the old content of the open file without emptying it first, so that a
// failure before the end can put the old content back. A file that may be written but not
// read has no old content to put back, and neither has one larger than any note: another user
// who may write the file could otherwise make every save of it read gigabytes first (a sparse
// file costs them nothing).
void writeInPlace(const std::string &shown, int fd, bool readable, const struct stat &st,
                  const ChunkSource &source)
{
    // Held until the save ends, the write, the truncation and any putting back included.
    lockForSave(shown, fd);
    bool keepOld = readable && st.st_size <= LargestShownNote;
    std::string old;
    try {
        if (keepOld && !readToEnd(fd, old, std::size_t(st.st_size), std::size_t(LargestShownNote)))
            throw FileError(shown, errno);
    } catch (const std::bad_alloc &) {
        throw FileError(shown, ENOMEM);
    }
    // Nor has one that grew past that meanwhile.
    keepOld = keepOld && old.size() <= std::size_t(LargestShownNote);
    if (overwrite(fd, source))
        return;
    const int error = errno;
    if (keepOld)
        overwrite(fd, bytesSource(old));
    throw FileError(shown, error);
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
