#include "notefile.h"

#include "codepage.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace notefile {

FileError::FileError(QByteArray path, int errorCode)
    : FileError(std::move(path), QString::fromLocal8Bit(std::strerror(errorCode)))
{
    m_errorCode = errorCode;
}

FileError::FileError(QByteArray path, QString reason)
    : m_path(std::move(path)), m_reason(std::move(reason)), m_what(message().toStdString())
{}

QString FileError::message() const
{
    return QFile::decodeName(m_path) + QStringLiteral(": ") + m_reason;
}

namespace {

// Owns a file descriptor for the span of one operation.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now, so that a failing close can be reported; returns false with errno set.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

void writeInPlace(const QByteArray &path, QByteArrayView bytes)
{
    Fd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
    if (fd.get() < 0 || !writeAll(fd.get(), bytes) || !fd.close())
        throw FileError(path, errno);
}

mode_t modeForNewFile()
{
    // The umask can only be read by setting it; put it straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Opens for reading without blocking and makes sure that a regular file was opened, so that
// a FIFO or a device can never hang the caller.
Fd openRegularFile(const QByteArray &path, struct stat &st)
{
    Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno);
    if (S_ISDIR(st.st_mode))
        throw FileError(path, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError(path, QStringLiteral("Not a regular file"));
    return fd;
}

// One read, retried when a signal interrupts it; throws FileError.
std::size_t readSome(int fd, const QByteArray &path, char *into, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            throw FileError(path, errno);
    }
}

// The file that a save writes before it replaces the old one.
struct TempFile
{
    Fd fd;
    // Empty while the file has no name.
    QByteArray name;
};

QByteArray randomSuffix()
{
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(6, Qt::Uninitialized);
    for (char &c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

// A new file in dir: unnamed where the file system offers O_TMPFILE, so that a crash during
// the save leaves nothing behind; otherwise under a hidden name. Sets errno on failure.
TempFile openTempFile(const QByteArray &dir, const QByteArray &hidden)
{
    if (::access("/proc/self/fd", X_OK) == 0) {
        Fd fd(::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        // Locked before it has a name: a named one that nobody holds locked was left by a
        // save that died between naming it and renaming it.
        if (fd.get() >= 0)
            ::flock(fd.get(), LOCK_EX);
        // Other errors mean only that this file system has no unnamed files.
        if (fd.get() >= 0 || errno == ENOENT || errno == ENOTDIR || errno == EACCES ||
            errno == EPERM || errno == EROFS || errno == ENOSPC || errno == EDQUOT)
            return {std::move(fd), {}};
    }
    QByteArray name = hidden + "XXXXXX";
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    return {std::move(fd), std::move(name)};
}

// Removes what saves that died left of their unnamed files: the hidden names that nameTempFile
// gives, when no live save holds the file locked.
void removeDeadTemporaries(const QByteArray &dir, const QByteArray &hidden)
{
    const QByteArray prefix = hidden.mid(hidden.lastIndexOf('/') + 1) + '~';
    DIR *entries = ::opendir(dir.constData());
    if (!entries)
        return;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(prefix) || name.size() != prefix.size() + 6)
            continue;
        const QByteArray path = dir + '/' + name.toByteArray();
        Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat held = {};
        struct stat named = {};
        if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::fstat(fd.get(), &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            ::unlink(path.constData());
    }
    ::closedir(entries);
}

// Gives an unnamed file its hidden name, just before it replaces the old file.
bool nameTempFile(TempFile &tmp, const QByteArray &hidden)
{
    if (!tmp.name.isEmpty())
        return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(tmp.fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = hidden + '~' + randomSuffix();
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            tmp.name = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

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

QByteArray readFile(const QByteArray &path)
{
    struct stat st = {};
    const Fd fd = openRegularFile(path, st);

    // One byte more than the size, so that a file that grew meanwhile is still read to its end.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const std::size_t n =
            readSome(fd.get(), path, bytes.data() + used, std::size_t(bytes.size() - used));
        if (n == 0)
            break;
        used += qsizetype(n);
    }
    bytes.truncate(used);
    return bytes;
}

void writeFileAtomically(const QByteArray &path, QByteArrayView bytes)
{
    // Writing through a symbolic link replaces the file it points to, not the link.
    QByteArray target = path;
    struct stat st = {};
    const bool exists = ::stat(path.constData(), &st) == 0;
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved))
            target = resolved;
        if (S_ISDIR(st.st_mode))
            throw FileError(path, EISDIR);
        // A device or a FIFO is written, never replaced by a renamed file.
        if (!S_ISREG(st.st_mode))
            return writeInPlace(path, bytes);
    } else {
        struct stat lst = {};
        // A dangling link: there is no old content to keep, so create the file it names.
        if (::lstat(path.constData(), &lst) == 0 && S_ISLNK(lst.st_mode))
            return writeInPlace(path, bytes);
    }

    const QByteArray dir = directoryOf(target);
    // Hidden names begin with '.', so a board listing the directory meanwhile skips them.
    const QByteArray hidden = dir + "/." + target.mid(target.lastIndexOf('/') + 1).left(200) + '.';
    TempFile tmp = openTempFile(dir, hidden);
    if (tmp.fd.get() < 0) {
        // A directory that refuses new files may still let the file itself be written.
        if (errno == EACCES || errno == EPERM)
            return writeInPlace(path, bytes);
        throw FileError(path, errno);
    }
    if (exists)
        (void)!::fchown(tmp.fd.get(), st.st_uid, st.st_gid); // kept when permitted, as editors do
    const mode_t mode = exists ? (st.st_mode & 07777) : modeForNewFile();
    if (!writeAll(tmp.fd.get(), bytes) || ::fchmod(tmp.fd.get(), mode) != 0 ||
        ::fsync(tmp.fd.get()) != 0 || !nameTempFile(tmp, hidden) ||
        ::rename(tmp.name.constData(), target.constData()) != 0) {
        const int error = errno;
        if (!tmp.name.isEmpty())
            ::unlink(tmp.name.constData());
        throw FileError(path, error);
    }
    // Closed only now: the lock on an unnamed file must last until its name is gone. The
    // content is synced, so the close has nothing left to lose.
    tmp.fd.close();
    removeDeadTemporaries(dir, hidden);
    Fd dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get()); // makes the rename itself durable; the content is whole either way
}

NoteLines::NoteLines(QByteArrayView bytes) : m_content(decodeCp1252(bytes))
{
    // Decoding maps each byte to one character, so byte offsets are character offsets.
    const QChar *const text = m_content.constData();
    qsizetype count = 0;
    forEachLine(bytes, [&count](QByteArrayView) { ++count; });
    m_lines.reserve(count);
    forEachLine(bytes, [&](QByteArrayView line) {
        m_lines.append(QStringView(text + (line.data() - bytes.data()), line.size()));
    });
}

NoteLines ReadNoteLines(const QByteArray &path)
{
    return NoteLines(readFile(path));
}

QString JoinNoteLines(const QList<QStringView> &lines)
{
    qsizetype size = 0;
    for (const QStringView line : lines)
        size += line.size() + 2;
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (const QStringView line : lines) {
        out = std::copy(line.begin(), line.end(), out);
        *out++ = u'\r';
        *out++ = u'\n';
    }
    return text;
}

bool IsShowLine(QStringView line)
{
    // Only ASCII letters fold: Unicode folding would also take U+017F (long s) for 's'.
    static constexpr char16_t word[] = u"#SHOW";
    if (line.size() != 5)
        return false;
    for (qsizetype i = 0; i < 5; ++i) {
        char16_t c = line[i].unicode();
        if (c >= 'a' && c <= 'z')
            c = char16_t(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

void WriteNote(const QByteArray &path, QStringView text)
{
    QByteArray bytes = encodeCp1252(text);
    bytes += "\r\n";
    writeFileAtomically(path, bytes);
}

} // namespace notefile
