#include "boardends.h"
#include "noticewatch/boardprocess.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

using namespace noticewatch;

using namespace Qt::StringLiterals;

namespace {

// A board of the test's own: it writes its process id and its arguments to NAME.run, then
// stays up until it is ended, or ends at once.
QString writeBoard(const QTemporaryDir &dir, const QString &name, bool staysUp)
{
    const QString path = dir.filePath(name);
    writeBytes(path, "#!/bin/sh\necho $$ \"$@\" >\"$0.run\"\n" +
                         (staysUp ? "exec sleep 30\n"_ba : "exit 0\n"_ba));
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// What the board wrote: its process id and its arguments, once it wrote them.
QByteArrayList boardRun(const QString &board)
{
    QByteArray run;
    for (int i = 0; i < 100 && !run.endsWith('\n'); ++i) {
        run = readBytes(board + u".run"_s);
        if (!run.endsWith('\n'))
            QTest::qWait(20);
    }
    return run.trimmed().split(' ');
}

// Whether the process is gone, or is a zombie that nothing has reaped.
bool isGone(pid_t pid)
{
    const QByteArray stat = readBytes("/proc/" + QByteArray::number(pid) + "/stat");
    return stat == "<missing>" || stat.contains(") Z ");
}

} // namespace

class tst_BoardProcess : public QObject
{
    Q_OBJECT

private slots:
    void cannotStart_data();
    void cannotStart();
    void oneAtATime();
    void endsByItself();
    void endsWithTheWatch();
};

void tst_BoardProcess::cannotStart_data()
{
    // The board program (its content, empty for none; its mode) and the errno that its start
    // reports back to the watch.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("error");
    QTest::newRow("no such program") << QByteArray() << 0 << ENOENT;
    QTest::newRow("not executable") << "#!/bin/sh\nexit 0\n"_ba << 0644 << EACCES;
    QTest::newRow("no program but bytes") << "\x01\x02 not a program\n"_ba << 0755 << ENOEXEC;
    QTest::newRow("its interpreter missing") << "#!/nonexistent/sh\n"_ba << 0755 << ENOENT;
}

// A board that cannot be run is reported back with the reason the program's start gave, and
// leaves no process behind, not even one to reap.
void tst_BoardProcess::cannotStart()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString program = dir.filePath(u"notice"_s);
    if (!content.isEmpty()) {
        writeBytes(program, content);
        ::chmod(QFile::encodeName(program).constData(), mode_t(mode));
    }
    BoardProcess board(QFile::encodeName(program).toStdString(), "notice.cfg");
    QCOMPARE(board.start("notes/"), error);
    QVERIFY(!board.isUp());
    QVERIFY(!board.hasEnded());
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

// A board is given its folder and the configuration file; while it is up no other starts, and
// ending it ends its process.
void tst_BoardProcess::oneAtATime()
{
    QTemporaryDir dir;
    const QString program = writeBoard(dir, u"board"_s, true);
    BoardProcess board(QFile::encodeName(program).toStdString(), "notice.cfg");
    QCOMPARE(board.start("watch-_0/"), 0);
    QVERIFY(board.isUp());
    const QByteArrayList run = boardRun(program);
    QCOMPARE(run.mid(1), (QByteArrayList{"watch-_0/", "notice.cfg"}));
    const pid_t pid = pid_t(run.first().toInt());
    QVERIFY(pid > 0);

    QCOMPARE(board.start("watch-_0/"), EBUSY);
    QVERIFY(board.isUp());
    QVERIFY(!board.hasEnded());
    QCOMPARE(boardRun(program).first().toInt(), pid);

    board.end();
    QVERIFY(!board.isUp());
    QVERIFY(isGone(pid));
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
}

// A board that ends by itself is seen to have ended once, and the next one can start.
void tst_BoardProcess::endsByItself()
{
    QTemporaryDir dir;
    const QString program = writeBoard(dir, u"board"_s, false);
    BoardProcess board(QFile::encodeName(program).toStdString(), "notice.cfg");
    QCOMPARE(board.start("notes/"), 0);
    QVERIFY(endsSoon(board));
    QVERIFY(!board.isUp());
    QVERIFY(!board.hasEnded());
    QCOMPARE(board.start("notes/"), 0);
    QVERIFY(endsSoon(board));
}

// A watch killed outright, as the out-of-memory killer ends a process, takes its board with it.
void tst_BoardProcess::endsWithTheWatch()
{
    QTemporaryDir dir;
    const QString program = writeBoard(dir, u"board"_s, true);
    // The board, orphaned, comes to this process, which can then tell how it ended.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    const pid_t watch = ::fork();
    if (watch == 0) {
        BoardProcess board(QFile::encodeName(program).toStdString(), "notice.cfg");
        // Killed once the board runs its own program, so that it is the program that ends.
        if (board.start("notes/") == 0) {
            for (int i = 0; i < 250 && !readBytes(program + u".run"_s).endsWith('\n'); ++i)
                ::usleep(20'000);
        }
        ::kill(::getpid(), SIGKILL);
    }
    QVERIFY(watch > 0);
    int status = 0;
    QCOMPARE(::waitpid(watch, &status, 0), watch);
    QVERIFY(WIFSIGNALED(status));
    const pid_t pid = pid_t(boardRun(program).first().toInt());
    QVERIFY(pid > 0);
    pid_t ended = 0;
    for (int i = 0; i < 250 && ended == 0; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            QTest::qWait(20);
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    QCOMPARE(ended, pid);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGKILL);
}

QTEST_GUILESS_MAIN(tst_BoardProcess)
#include "tst_boardprocess.moc"
