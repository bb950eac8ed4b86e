#include "boardcore/noticeboard.h"
#include "noticewatch/folderwatch.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace noticewatch;
using namespace boardcore;

using namespace Qt::StringLiterals;

namespace {

// The watch's interval in these tests, from a look at 0.
constexpr int IntervalSeconds = 60;
constexpr long long Interval = IntervalSeconds * 1000LL;

// What happens to the note folder.
enum class Change { Create, SaveInPlace, SaveByRename, RenameIn, Touch, Read, Remove };

// Whether the kernel has events for the folder, waiting at most waitMs for them.
bool hasEvents(const FolderWatch &folder, int waitMs)
{
    pollfd fd{folder.eventsFd(), POLLIN, 0};
    return folder.eventsFd() >= 0 && ::poll(&fd, 1, waitMs) == 1;
}

// A note folder NOTES/ in a temporary folder, watched with a clock of the test's own, with
// what the watch says kept.
struct WatchedFolder
{
    QTemporaryDir dir;
    QString notes = dir.filePath(u"notes"_s);
    long long now = 0;
    QStringList said;
    FolderWatch folder{
        QFile::encodeName(notes).toStdString() + '/', IntervalSeconds, [this] { return now; },
        [this](const std::string &line) { said.append(QString::fromStdString(line)); }};

    WatchedFolder()
    {
        QDir().mkpath(notes);
        writeBytes(notes + u"/old"_s, "an old note\r\n");
        folder.watch();
    }
    QString note(const QString &name) const { return notes + u'/' + name; }
    // Takes the events that came, at the test's time at.
    bool takeEvents(long long at, int waitMs = 2000)
    {
        now = at;
        if (!hasEvents(folder, waitMs))
            return false;
        folder.readEvents();
        return true;
    }
};

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_FolderWatch : public QObject
{
    Q_OBJECT

private slots:
    void changeMakesLookDue_data();
    void changeMakesLookDue();
    void quietTime_data();
    void quietTime();
    void eventsLost_data();
    void eventsLost();
    void folderGoneAndBack_data();
    void folderGoneAndBack();
    void listsAsTheBoard();
};

void tst_FolderWatch::changeMakesLookDue_data()
{
    // A change at 1 s: whether it makes the look due once the folder is quiet for half a second,
    // or leaves it to the interval.
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("sooner");
    QTest::newRow("a note created") << Change::Create << true;
    QTest::newRow("a note saved in place") << Change::SaveInPlace << true;
    QTest::newRow("a note saved by a rename over it") << Change::SaveByRename << true;
    QTest::newRow("a note renamed in from another folder") << Change::RenameIn << true;
    QTest::newRow("a note's time set") << Change::Touch << true;
    // The board reads the notes: its reading must not make the watch look again.
    QTest::newRow("a note read") << Change::Read << false;
    QTest::newRow("a note removed") << Change::Remove << false;
}

void tst_FolderWatch::changeMakesLookDue()
{
    QFETCH(Change, change);
    QFETCH(bool, sooner);
    WatchedFolder watched;
    const QString old = watched.note(u"old"_s);
    const QString note = watched.note(u"new"_s);
    const QString outside = watched.dir.filePath(u"outside"_s);
    QCOMPARE(watched.folder.nextLook(), Interval);

    // GIVEN a change of the folder
    switch (change) {
    case Change::Create:
        writeBytes(note, "a new note\r\n");
        break;
    case Change::SaveInPlace:
        writeBytes(old, "the old note saved\r\n");
        break;
    case Change::SaveByRename:
        writeBytes(watched.note(u".old.tmp"_s), "the old note saved\r\n");
        QVERIFY(::rename(QFile::encodeName(watched.note(u".old.tmp"_s)).constData(),
                         QFile::encodeName(old).constData()) == 0);
        break;
    case Change::RenameIn:
        writeBytes(outside, "a note written elsewhere\r\n");
        QVERIFY(::rename(QFile::encodeName(outside).constData(),
                         QFile::encodeName(note).constData()) == 0);
        break;
    case Change::Touch:
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), nullptr, 0) == 0);
        break;
    case Change::Read:
        QCOMPARE(readBytes(old), "an old note\r\n"_ba);
        break;
    case Change::Remove:
        QVERIFY(::unlink(QFile::encodeName(old).constData()) == 0);
        break;
    }
    // WHEN the watch takes the folder's events at 1 s
    // THEN the look is due half a second later, or at the interval when no event came
    QCOMPARE(watched.takeEvents(1'000, sooner ? 2000 : 200), sooner);
    QCOMPARE(watched.folder.nextLook(), sooner ? 1'500 : Interval);
    QCOMPARE(watched.folder.untilNextLook(), sooner ? 500 : int(Interval - 1'000));
}

void tst_FolderWatch::quietTime_data()
{
    // The times at which a note is saved, each save's events taken at its time, and when the
    // look is due after the last.
    QTest::addColumn<QList<int>>("saves");
    QTest::addColumn<long long>("due");
    QTest::newRow("one save: once quiet for half a second") << QList<int>{1'000} << 1'500LL;
    QTest::newRow("saves close together: half a second after the last")
        << QList<int>{1'000, 1'300, 1'600} << 2'100LL;
    QTest::newRow("saves 400 ms apart for 1.2 s: half a second after the last")
        << QList<int>{1'000, 1'400, 1'800, 2'200} << 2'700LL;
    // Five times a second, as a process rewriting a hidden file of the folder does.
    QList<int> storm;
    for (int t = 1'000; t <= 6'000; t += 200)
        storm.append(t);
    QTest::newRow("a storm of saves for 5 s: 2 s after the first") << storm << 3'000LL;
}

// A look waits until the folder has been quiet for the quiet time, and never longer than 2 s
// after the first event, however many come.
void tst_FolderWatch::quietTime()
{
    QFETCH(QList<int>, saves);
    QFETCH(long long, due);
    WatchedFolder watched;
    for (const int at : std::as_const(saves)) {
        writeBytes(watched.note(u".busy"_s), QByteArray::number(at));
        QVERIFY(watched.takeEvents(at));
        QVERIFY2(
            watched.folder.nextLook() <= saves.first() + LookSchedule::LatestMs,
            qPrintable(u"due at %1 after a save at %2"_s.arg(watched.folder.nextLook()).arg(at)));
    }
    QCOMPARE(watched.folder.nextLook(), due);
}

void tst_FolderWatch::eventsLost_data()
{
    // How many events come before the watch reads them: fewer than the kernel queues for a
    // watch, or more.
    QTest::addColumn<bool>("overflow");
    QTest::newRow("as many as the queue holds: when quiet") << false;
    QTest::newRow("more than the queue holds: at once") << true;
}

// When the kernel drops events, a note among them may have sent none: the folder is looked at
// at once.
void tst_FolderWatch::eventsLost()
{
    QFETCH(bool, overflow);
    QFile limitFile(u"/proc/sys/fs/inotify/max_queued_events"_s);
    QVERIFY(limitFile.open(QIODevice::ReadOnly));
    const long long limit = limitFile.readAll().trimmed().toLongLong();
    if (limit > 1 << 20)
        QSKIP("the kernel queues too many events for the test to overflow");
    WatchedFolder watched;
    // Two files written in turn: the kernel merges an event only with the one before it.
    const QByteArray a = QFile::encodeName(watched.note(u".a"_s));
    const QByteArray b = QFile::encodeName(watched.note(u".b"_s));
    const notefile::Fd fa(::open(a.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const notefile::Fd fb(::open(b.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    QVERIFY(fa.isOpen() && fb.isOpen());
    // Two events for the creations, one for each write.
    const long long writes = overflow ? limit + 10 : limit / 2 - 10;
    for (long long i = 0; i < writes; ++i)
        QVERIFY(::write(i % 2 ? fb.get() : fa.get(), "x", 1) == 1);
    QVERIFY(watched.takeEvents(1'000));
    QCOMPARE(watched.folder.nextLook(), overflow ? 1'000 : 1'500);
    QVERIFY(watched.folder.eventsFd() >= 0);
}

void tst_FolderWatch::folderGoneAndBack_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("the folder removed") << true;
    QTest::newRow("the folder renamed away") << false;
}

// A folder that goes away is looked at at once, said once while it is gone and looked at every
// interval, and watched again when it is back.
void tst_FolderWatch::folderGoneAndBack()
{
    QFETCH(bool, removed);
    WatchedFolder watched;
    const QByteArray notes = QFile::encodeName(watched.notes);
    const QByteArray away = QFile::encodeName(watched.dir.filePath(u"away"_s));

    // GIVEN the folder gone
    QVERIFY(::unlink(QFile::encodeName(watched.note(u"old"_s)).constData()) == 0);
    if (removed) {
        QVERIFY(::rmdir(notes.constData()) == 0);
    } else {
        QVERIFY(::rename(notes.constData(), away.constData()) == 0);
    }
    // WHEN its events are taken
    QVERIFY(watched.takeEvents(1'000));
    // THEN it is looked at at once and no longer watched
    QCOMPARE(watched.folder.nextLook(), 1'000);
    QCOMPARE(watched.folder.eventsFd(), -1);
    // AND each look finds nothing, said once, and the next look is an interval later
    QVERIFY(watched.folder.look().empty());
    watched.now = 61'000;
    QVERIFY(watched.folder.look().empty());
    QCOMPARE(watched.said.size(), 1);
    QVERIFY2(watched.said.first().startsWith(watched.notes) &&
                 watched.said.first().endsWith(u"; looked at again every 60 s"_s),
             qPrintable(watched.said.first()));
    QCOMPARE(watched.folder.nextLook(), 61'000 + Interval);
    QCOMPARE(watched.folder.eventsFd(), -1);

    // WHEN it is back
    if (removed)
        QVERIFY(::mkdir(notes.constData(), 0755) == 0);
    else
        QVERIFY(::rename(away.constData(), notes.constData()) == 0);
    writeBytes(watched.note(u"back"_s), "the folder is back\r\n");
    watched.now = 121'000;
    // THEN the look lists its notes, says so, and watches it again
    QCOMPARE(watched.folder.look(), std::vector<std::string>{"back"});
    QCOMPARE(watched.said.size(), 2);
    QCOMPARE(watched.said.last(), watched.notes + u"/ can be read again"_s);
    QVERIFY(watched.folder.eventsFd() >= 0);
    writeBytes(watched.note(u"next"_s), "a note after it came back\r\n");
    QVERIFY(watched.takeEvents(122'000));
    QCOMPARE(watched.folder.nextLook(), 122'500);
}

// A look lists what the board would list: ordinary files that are not hidden, in the order of
// their names, at most as many as the board shows.
void tst_FolderWatch::listsAsTheBoard()
{
    WatchedFolder watched;
    QVERIFY(::unlink(QFile::encodeName(watched.note(u"old"_s)).constData()) == 0);
    std::vector<std::string> expected;
    for (int i = 0; i < NoticeBoard::MaxNotes + 5; ++i) {
        const QString name = u"note%1"_s.arg(i, 3, 10, QChar(u'0'));
        writeBytes(watched.note(name), "a note\r\n");
        if (i < NoticeBoard::MaxNotes)
            expected.push_back(name.toStdString());
    }
    writeBytes(watched.note(u".hidden"_s), "a hidden file\r\n");
    QVERIFY(QDir().mkdir(watched.note(u"a folder"_s)));
    QCOMPARE(watched.folder.look(), expected);
    QVERIFY(watched.said.isEmpty());
}

QTEST_GUILESS_MAIN(tst_FolderWatch)
#include "tst_folderwatch.moc"
