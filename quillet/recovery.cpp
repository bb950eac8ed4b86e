#include "recovery.h"

#include "notefile.h"
#include "savefile.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

QByteArray writeRecoveryFile(QByteArrayView bytes)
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
    if (!notefile::writeAll(file.get(),
                            std::string_view(bytes.data(), std::size_t(bytes.size()))) ||
        ::fsync(file.get()) != 0 || !file.close())
        throw notefile::FileError(path.toStdString(), errno);
    ::fsync(dir.get());
    return path;
}
