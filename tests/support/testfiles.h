#pragma once

// Files of a test as bytes, under names as bytes: through POSIX calls, since QFile would turn
// a name that is not UTF-8 into another one.

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QString>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Creates or replaces the file with exactly these bytes; a test that cannot is stopped.
inline void writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && ::write(fd, bytes.constData(), std::size_t(bytes.size())) ==
                                        ssize_t(bytes.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        qFatal("cannot write %s", path.constData());
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    writeBytes(QFile::encodeName(path), bytes);
}

// The file's bytes, or "<missing>" when it cannot be read, which no comparison with a file's
// expected content mistakes for it.
inline QByteArray readBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray bytes;
    char chunk[1 << 16];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, n);
    ::close(fd);
    return n < 0 ? QByteArray("<missing>") : bytes;
}

inline QByteArray readBytes(const QString &path)
{
    return readBytes(QFile::encodeName(path));
}

// The names in a folder, dot entries left out, in byte order: QDir leaves out names that are
// not UTF-8.
inline QByteArrayList folderEntries(const QByteArray &folder)
{
    QByteArrayList names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a socket file at path, whatever the length of its folder's path (a long TMPDIR): the
// address names the file through the open folder, since an address holds 107 bytes at most.
inline void makeSocket(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int dir = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QByteArray address =
        "/proc/self/fd/" + QByteArray::number(dir) + '/' + path.mid(slash + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, address.constData(), sizeof addr.sun_path);
    const bool bound = dir >= 0 && s >= 0 && std::size_t(address.size()) < sizeof addr.sun_path &&
                       ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (s >= 0)
        ::close(s);
    if (dir >= 0)
        ::close(dir);
    if (!bound)
        qFatal("cannot make the socket %s", path.constData());
}
