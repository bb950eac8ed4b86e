#include "quillet/recovery.h"

#include "notefile/fileio.h"
#include "notefile/notefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

namespace {

QByteArray homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return home;
    const passwd *user = ::getpwuid(::getuid());
    return user ? QByteArray(user->pw_dir) : QByteArray("/");
}

// Makes each missing folder of path, 0700 as new state folders are.
void makeFolders(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0700);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw notefile::FileError(path.toStdString(), errno);
}

// The first line of a recovery file that holds only the first held of total bytes.
QByteArray incompleteLine(qsizetype held, qsizetype total, const QByteArray &reason)
{
    return "[This recovery file is incomplete: it holds the first " + QByteArray::number(held) +
           " of the text's " + QByteArray::number(total) + " bytes (" + reason + ").]\r\n";
}

// Rewrites a file that could take only size bytes as an incomplete one of the same size: the
// line that says so, then as much of the text as fits after it. Returns the text's bytes it
// holds; false with errno set.
bool markIncomplete(int fd, QByteArrayView bytes, qsizetype size, const QByteArray &reason,
                    qsizetype &held)
{
    // The line's length depends on the count it names: two rounds settle it.
    held = 0;
    for (int round = 0; round < 2; ++round)
        held = std::max<qsizetype>(0, size - incompleteLine(held, bytes.size(), reason).size());
    QByteArray content = incompleteLine(held, bytes.size(), reason);
    content.append(bytes.first(held));
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 &&
           notefile::writeAll(fd, std::string_view(content.constData(),
                                                   std::size_t(std::min(content.size(), size)))) &&
           ::fsync(fd) == 0;
}

} // namespace

QByteArray recoveryFolder()
{
    // Only an absolute XDG_STATE_HOME counts; a relative one is to be ignored.
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/'))
        state = homeFolder() + "/.local/state";
    while (state.size() > 1 && state.endsWith('/'))
        state.chop(1);
    return state + "/quillet";
}

RecoveryFile writeRecoveryFile(QByteArrayView bytes)
{
    const QByteArray folder = recoveryFolder();
    makeFolders(folder);
    // The folder itself is opened without following a link, and what was opened is checked, so
    // that no other user's folder or link can receive the text.
    const notefile::Fd dir(
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        const int reason = errno;
        struct stat link;
        if ((reason == ELOOP || reason == ENOTDIR) && ::lstat(folder.constData(), &link) == 0 &&
            S_ISLNK(link.st_mode))
            throw notefile::FileError(folder.toStdString(), "the folder is a symbolic link");
        throw notefile::FileError(folder.toStdString(), reason);
    }
    struct stat st;
    if (::fstat(dir.get(), &st) != 0)
        throw notefile::FileError(folder.toStdString(), errno);
    if (st.st_uid != ::geteuid())
        throw notefile::FileError(folder.toStdString(), "the folder belongs to another user");
    if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0)
        throw notefile::FileError(folder.toStdString(), errno);

    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    QByteArray name;
    int fd = -1;
    // Two editors ending in the same second get two files.
    for (int n = 1; fd < 0 && n <= 100; ++n) {
        name =
            QByteArray("recovered-") + stamp + (n > 1 ? "-" + QByteArray::number(n) : "") + ".txt";
        fd = ::openat(dir.get(), name.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    const QByteArray path = folder + '/' + name;
    if (fd < 0)
        throw notefile::FileError(path.toStdString(), errno);
    notefile::Fd file(fd);
    // Whatever the umask, only the user may read the text.
    if (::fchmod(file.get(), 0600) != 0)
        throw notefile::FileError(path.toStdString(), errno);
    RecoveryFile kept{path, bytes.size(), bytes.size(), {}};
    if (!notefile::writeAll(file.get(),
                            std::string_view(bytes.data(), std::size_t(bytes.size())))) {
        // What could be written is kept, and said to be incomplete.
        const int error = errno;
        // In the file, the reason in plain ASCII whatever the locale: the note's code page may
        // lack the letters of a translated one.
        const char *reason = ::strerrordesc_np(error);
        kept.reason = reason ? QByteArray(reason) : QByteArray::number(error);
        struct stat written = {};
        if (::fstat(file.get(), &written) != 0 ||
            !markIncomplete(file.get(), bytes, qsizetype(written.st_size), kept.reason,
                            kept.held) ||
            !file.close())
            throw notefile::FileError(path.toStdString(), error);
        ::fsync(dir.get());
        return kept;
    }
    if (::fsync(file.get()) != 0 || !file.close())
        throw notefile::FileError(path.toStdString(), errno);
    ::fsync(dir.get());
    return kept;
}

} // namespace quillet
