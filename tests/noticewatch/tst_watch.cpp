#include "boardends.h"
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

std::string pathOf(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// A watch over notes/ in a folder of its own, with its board program at notice (none yet), a
// clock the test sets, and the lines it says collected.
struct WatchFixture
{
    QTemporaryDir dir;
    const QString notes = dir.filePath(u"notes/"_s);
    const QString board = dir.filePath(u"notice"_s);
    long long now = 0;
    QStringList said;
    Watch watch{WatchSettings{pathOf(board), pathOf(notes), "notice.cfg", 60,
                              pathOf(dir.filePath(u"watch-_0/"_s)),
                              pathOf(dir.filePath(u"watch-_0.lock"_s))},
                [this] { return now; },
                [this](const std::string &line) { said.append(QString::fromStdString(line)); }};

    WatchFixture() { QDir().mkpath(notes); }
    // Makes the board program one that can start.
    void installBoard()
    {
        writeBytes(board, Board);
        ::chmod(QFile::encodeName(board).constData(), 0755);
    }
};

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
    WatchFixture f;
    if (!missing) {
        writeBytes(f.board, Board);
        ::chmod(QFile::encodeName(f.board).constData(), 0644);
    }
    const QString failure =
        u"cannot start the board %1: %2; its notes are shown at a later look"_s.arg(
            f.board, QString::fromLocal8Bit(std::strerror(missing ? ENOENT : EACCES)));

    // GIVEN a note saved while the board cannot start
    writeNote(f.notes + u"printer"_s, "The printer is fixed.\r\n");
    // WHEN the folder is looked at
    f.watch.look();
    // THEN the failure is said, and no board is up
    QCOMPARE(f.said, QStringList{failure});
    QVERIFY(!f.watch.board().isUp());
    // AND the note is still due at the next look
    f.now = 60'000;
    f.watch.look();
    QCOMPARE(f.said, (QStringList{failure, failure}));

    // WHEN the board can start
    f.installBoard();
    f.now = 120'000;
    f.watch.look();
    // THEN it shows the note, once
    QVERIFY(f.watch.board().isUp());
    QVERIFY(endsSoon(f.watch.board()));
    QCOMPARE(readBytes(f.board + u".shown"_s), "The printer is fixed.\r\n"_ba);
    f.now = 180'000;
    f.watch.look();
    QVERIFY(!f.watch.board().isUp());

    // AND a note saved after it is shown alone
    writeNote(f.notes + u"meeting"_s, "Meeting at 10:00.\r\n");
    f.now = 240'000;
    f.watch.look();
    QVERIFY(endsSoon(f.watch.board()));
    QCOMPARE(readBytes(f.board + u".shown"_s), "The printer is fixed.\r\nMeeting at 10:00.\r\n"_ba);
    QCOMPARE(f.said.size(), 2);
}

// The log-on board cannot start: the folder's notes stay due, and a later look shows them.
void tst_Watch::logOnBoardCannotStart()
{
    WatchFixture f;
    // GIVEN a note in the folder at log-on, and no board program yet
    writeNote(f.notes + u"printer"_s, "The printer is fixed.\r\n");
    // WHEN the log-on board is started
    f.watch.logOn();
    // THEN the failure is said, and no board is up
    QCOMPARE(f.said.size(), 1);
    QVERIFY(!f.watch.board().isUp());
    // AND once the board can start, a look shows the log-on's note
    f.installBoard();
    f.now = 60'000;
    f.watch.look();
    QVERIFY(f.watch.board().isUp());
    QVERIFY(endsSoon(f.watch.board()));
    QCOMPARE(readBytes(f.board + u".shown"_s), "The printer is fixed.\r\n"_ba);
}

QTEST_GUILESS_MAIN(tst_Watch)
#include "tst_watch.moc"
