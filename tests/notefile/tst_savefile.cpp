#include "notefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace notefile;
using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(const QTemporaryDir &dir, const QString &name)
{
    return QFile::encodeName(dir.filePath(name));
}

void writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", path.constData());
}

QByteArray readBack(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Runs body in a child process and returns the errno it exited with (0 for success), so that
// limits and identities set for the test never touch the test process itself.
template <typename Body> int inChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (const FileError &error) {
            code = error.errorCode() ? error.errorCode() : 255;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QStringList directoryEntries(const QTemporaryDir &dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class tst_SaveFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesWholeAndLeavesNoTemporary();
    void keepsPermissions();
    void newFileFollowsUmask();
    void writesThroughSymbolicLink();
    void failures_data();
    void failures();
    void failedWriteHalfWayKeepsOldContent();
    void directoryRefusingNewFilesIsWrittenInPlace();
    void killedSaveLeavesOldOrNewWhole();
    void removesTemporariesOfDeadSaves();
};

void tst_SaveFile::replacesWholeAndLeavesNoTemporary()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, QByteArray(100000, 'x'));
    WriteNote(path, u"short"_s);
    QCOMPARE(readBack(path), QByteArray("short\r\n"));
    QCOMPARE(directoryEntries(dir), QStringList{u"note.txt"_s});
}

void tst_SaveFile::keepsPermissions()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, "old");
    QCOMPARE(::chmod(path.constData(), 0640), 0);
    WriteNote(path, u"new"_s);
    struct stat st = {};
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void tst_SaveFile::newFileFollowsUmask()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"new.txt"_s);
    const mode_t old = ::umask(027);
    WriteNote(path, u"x"_s);
    ::umask(old);
    struct stat st = {};
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void tst_SaveFile::writesThroughSymbolicLink()
{
    QTemporaryDir dir;
    const QByteArray target = encoded(dir, u"target.txt"_s);
    const QByteArray link = encoded(dir, u"link.txt"_s);
    writeBytes(target, "old");
    QCOMPARE(::symlink("target.txt", link.constData()), 0);
    WriteNote(link, u"new"_s);
    struct stat st = {};
    QCOMPARE(::lstat(link.constData(), &st), 0);
    QVERIFY(S_ISLNK(st.st_mode));
    QCOMPARE(readBack(target), QByteArray("new\r\n"));

    // A dangling link creates the file it names.
    const QByteArray dangling = encoded(dir, u"dangling.txt"_s);
    QCOMPARE(::symlink("created.txt", dangling.constData()), 0);
    WriteNote(dangling, u"made"_s);
    QCOMPARE(readBack(encoded(dir, u"created.txt"_s)), QByteArray("made\r\n"));
}

void tst_SaveFile::failures_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<int>("errorCode");

    QTest::newRow("missing directory") << u"missing/note.txt"_s << ENOENT;
    QTest::newRow("onto a directory") << u"sub"_s << EISDIR;
    QTest::newRow("through a regular file") << u"plain.txt/note.txt"_s << ENOTDIR;
}

void tst_SaveFile::failures()
{
    QFETCH(QString, relativePath);
    QFETCH(int, errorCode);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    writeBytes(encoded(dir, u"plain.txt"_s), "plain");
    const QStringList before = directoryEntries(dir);
    try {
        WriteNote(encoded(dir, relativePath), u"text"_s);
        QFAIL("save did not fail");
    } catch (const FileError &error) {
        QCOMPARE(error.errorCode(), errorCode);
        QCOMPARE(error.reason(), QString::fromLocal8Bit(std::strerror(errorCode)));
    }
    QCOMPARE(directoryEntries(dir), before);
    QCOMPARE(readBack(encoded(dir, u"plain.txt"_s)), QByteArray("plain"));
}

void tst_SaveFile::failedWriteHalfWayKeepsOldContent()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, "old content\r\n");
    // A file size limit makes the write fail after its first 4096 bytes.
    const int code = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        WriteNote(path, QString(100000, u'n'));
    });
    QCOMPARE(code, EFBIG);
    QCOMPARE(readBack(path), QByteArray("old content\r\n"));
    QCOMPARE(directoryEntries(dir), QStringList{u"note.txt"_s});
}

void tst_SaveFile::directoryRefusingNewFilesIsWrittenInPlace()
{
    // Permission bits do not stop root, so the save runs as an unprivileged user.
    if (::geteuid() != 0)
        QSKIP("needs root to switch to an unprivileged user");
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, "old");
    QCOMPARE(::chmod(path.constData(), 0666), 0);
    const QByteArray refused = encoded(dir, u"other.txt"_s);

    const int inPlace = inChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(254);
        WriteNote(path, u"new"_s);
    });
    QCOMPARE(inPlace, 0);
    QCOMPARE(readBack(path), QByteArray("new\r\n"));

    const int newFile = inChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(254);
        WriteNote(refused, u"new"_s);
    });
    QCOMPARE(newFile, EACCES);
    QCOMPARE(directoryEntries(dir), QStringList{u"note.txt"_s});
}

void tst_SaveFile::killedSaveLeavesOldOrNewWhole()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    const QString oldText(4 << 20, u'o');
    const QString newText(4 << 20, u'n');
    WriteNote(path, oldText);
    const QByteArray oldSum = QCryptographicHash::hash(readBack(path), QCryptographicHash::Sha256);
    WriteNote(path, newText);
    const QByteArray newSum = QCryptographicHash::hash(readBack(path), QCryptographicHash::Sha256);

    for (int trial = 0; trial < 20; ++trial) {
        WriteNote(path, trial % 2 ? oldText : newText);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;)
                WriteNote(path, trial % 2 ? newText : oldText);
        }
        ::usleep(QRandomGenerator::global()->bounded(1000u, 30000u));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const QByteArray sum = QCryptographicHash::hash(readBack(path), QCryptographicHash::Sha256);
        QVERIFY2(sum == oldSum || sum == newSum, qPrintable(u"trial %1"_s.arg(trial)));
        // A killed save may leave its hidden temporary behind, but never a visible file.
        for (const QString &name : directoryEntries(dir)) {
            QVERIFY2(name == u"note.txt"_s || name.startsWith(u".note.txt."_s), qPrintable(name));
            if (name != u"note.txt"_s)
                QVERIFY(QFile::remove(dir.filePath(name)));
        }
    }
}

void tst_SaveFile::removesTemporariesOfDeadSaves()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, "old");
    // Left by a save that died after naming its file; one that a live save holds locked; one
    // of another note; and a hidden file of the user's.
    const QStringList kept = {u".note.txt.~held01"_s, u".other.txt.~dead01"_s, u".note.txt.mine"_s};
    writeBytes(encoded(dir, u".note.txt.~dead01"_s), "partial");
    for (const QString &name : kept)
        writeBytes(encoded(dir, name), "x");
    const int held = ::open(encoded(dir, kept[0]).constData(), O_RDONLY);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    WriteNote(path, u"new"_s);
    ::close(held);
    QStringList expected = kept + QStringList{u"note.txt"_s};
    expected.sort();
    QStringList entries = directoryEntries(dir);
    entries.sort();
    QCOMPARE(entries, expected);
}

QTEST_GUILESS_MAIN(tst_SaveFile)
#include "tst_savefile.moc"
