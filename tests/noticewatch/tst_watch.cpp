#include "noticewatch/watch.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

using namespace noticewatch;

using namespace Qt::StringLiterals;

namespace {

// A board of the test's own: it appends the text of each note that it is shown to BOARD.shown.
constexpr char Board[] = "#!/bin/sh\nfor note in \"$1\"*; do cat \"$note\"; done >>\"$0.shown\"\n";

// Writes a note saved an hour ago, long quiet.
void writeNote(const QString &path, const QByteArray &text)
{
    writeBytes(path, text);
    const timespec hourAgo{std::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// Whether the board ends within 5 s: asked once, since it is seen to end once.
bool endsSoon(BoardProcess &board)
{
    for (int i = 0; i < 250; ++i) {
        if (board.hasEnded())
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class tst_Watch : public QObject
{
    Q_OBJECT

private slots:
    void boardCannotStart_data();
    void boardCannotStart();
    void logOnBoardCannotStart();
};

void tst_Watch::boardCannotStart_data()
{
    // Whether the board program is missing, or there but not executable, until it can start.
    QTest::addColumn<bool>("missing");
    QTest::newRow("the program missing") << true;
    QTest::newRow("the program not executable") << false;
}

// A note whose board cannot start: the failure is said, the note stays due and comes up at
// each look, and once the board can start it is shown, once; the next note is shown alone.
void tst_Watch::boardCannotStart()
{
    QFETCH(bool, missing);
    QTemporaryDir dir;
    const QString notes = dir.filePath(u"notes/"_s);
    const QString board = dir.filePath(u"notice"_s);
    QVERIFY(QDir().mkpath(notes));
    if (!missing) {
        writeBytes(board, Board);
        ::chmod(QFile::encodeName(board).constData(), 0644);
    }
    long long now = 0;
    QStringList said;
    const auto path = [](const QString &p) { return QFile::encodeName(p).toStdString(); };
    Watch watch(
        WatchSettings{path(board), path(notes), "notice.cfg", 60,
                      path(dir.filePath(u"watch-_0/"_s)), path(dir.filePath(u"watch-_0.lock"_s))},
        [&] { return now; },
        [&](const std::string &line) { said.append(QString::fromStdString(line)); });
    const QString failure =
        u"cannot start the board %1: %2; its notes are shown at a later look"_s.arg(
            board, QString::fromLocal8Bit(std::strerror(missing ? ENOENT : EACCES)));

    // GIVEN a note saved while the board cannot start
    writeNote(notes + u"printer"_s, "The printer is fixed.\r\n");
    // WHEN the folder is looked at
    watch.look();
    // THEN the failure is said, and no board is up
    QCOMPARE(said, QStringList{failure});
    QVERIFY(!watch.board().isUp());
    // AND the note is still due at the next look
    now = 60'000;
    watch.look();
    QCOMPARE(said, (QStringList{failure, failure}));

    // WHEN the board can start
    writeBytes(board, Board);
    ::chmod(QFile::encodeName(board).constData(), 0755);
    now = 120'000;
    watch.look();
    // THEN it shows the note, once
    QVERIFY(watch.board().isUp());
    QVERIFY(endsSoon(watch.board()));
    QCOMPARE(readBytes(board + u".shown"_s), "The printer is fixed.\r\n"_ba);
    now = 180'000;
    watch.look();
    QVERIFY(!watch.board().isUp());

    // AND a note saved after it is shown alone
    writeNote(notes + u"meeting"_s, "Meeting at 10:00.\r\n");
    now = 240'000;
    watch.look();
    QVERIFY(endsSoon(watch.board()));
    QCOMPARE(readBytes(board + u".shown"_s), "The printer is fixed.\r\nMeeting at 10:00.\r\n"_ba);
    QCOMPARE(said.size(), 2);
}

// The log-on board cannot start: the folder's notes stay due, and a later look shows them.
void tst_Watch::logOnBoardCannotStart()
{
    QTemporaryDir dir;
    const QString notes = dir.filePath(u"notes/"_s);
    const QString board = dir.filePath(u"notice"_s);
    QVERIFY(QDir().mkpath(notes));
    long long now = 0;
    QStringList said;
    const auto path = [](const QString &p) { return QFile::encodeName(p).toStdString(); };
    Watch watch(
        WatchSettings{path(board), path(notes), "notice.cfg", 60,
                      path(dir.filePath(u"watch-_0/"_s)), path(dir.filePath(u"watch-_0.lock"_s))},
        [&] { return now; },
        [&](const std::string &line) { said.append(QString::fromStdString(line)); });

    // GIVEN a note in the folder at log-on, and no board program yet
    writeNote(notes + u"printer"_s, "The printer is fixed.\r\n");
    // WHEN the log-on board is started
    watch.logOn();
    // THEN the failure is said, and no board is up
    QCOMPARE(said.size(), 1);
    QVERIFY(!watch.board().isUp());
    // AND once the board can start, a look shows the log-on's note
    writeBytes(board, Board);
    ::chmod(QFile::encodeName(board).constData(), 0755);
    now = 60'000;
    watch.look();
    QVERIFY(watch.board().isUp());
    QVERIFY(endsSoon(watch.board()));
    QCOMPARE(readBytes(board + u".shown"_s), "The printer is fixed.\r\n"_ba);
}

QTEST_GUILESS_MAIN(tst_Watch)
#include "tst_watch.moc"
