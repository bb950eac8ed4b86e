#include "noticewatch/seennotes.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace noticewatch;

using namespace Qt::StringLiterals;

namespace {

timespec at(time_t seconds)
{
    return timespec{seconds, 0};
}

void setModified(const QString &path, time_t seconds)
{
    const timespec times[2] = {at(seconds), at(seconds)};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

} // namespace

class tst_SeenNotes : public QObject
{
    Q_OBJECT

private slots:
    void changes_data();
    void changes();
    void comesUpWhenDue_data();
    void comesUpWhenDue();
};

void tst_SeenNotes::changes_data()
{
    // What happens to note b after both notes were seen: its new content ("" for none), its new
    // modification time, how long after that the folder is looked at (before it, when less than
    // 0), and whether it comes up.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("modified");
    QTest::addColumn<int>("lookedAfterMs");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("unsettled");
    QTest::newRow("nothing changed") << QByteArray() << 1000 << 5000 << false << false;
    QTest::newRow("saved, same size") << "note B"_ba << 2000 << 5000 << true << false;
    QTest::newRow("saved, same time") << "a longer note b"_ba << 1000 << 5000 << true << false;
    QTest::newRow("saved a moment ago") << "note B"_ba << 2000 << 100 << false << true;
    QTest::newRow("saved half a second ago") << "note B"_ba << 2000 << 500 << true << false;
    // A time ahead of the clock: a copy that kept another machine's time, a fellow writer's touch.
    QTest::newRow("saved with a time ahead of the clock")
        << "note B"_ba << 200000 << -100000 << true << false;
}

void tst_SeenNotes::changes()
{
    QFETCH(QByteArray, content);
    QFETCH(int, modified);
    QFETCH(int, lookedAfterMs);
    QFETCH(bool, ready);
    QFETCH(bool, unsettled);
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + '/';
    const QString a = dir.filePath(u"a"_s), b = dir.filePath(u"b"_s);
    writeBytes(a, "note a");
    writeBytes(b, "note b");
    setModified(a, 1000);
    setModified(b, 1000);
    SeenNotes seen;
    seen.seeAll(folder, {"a", "b"});

    // GIVEN a change of b, or none
    if (!content.isEmpty())
        writeBytes(b, content);
    setModified(b, modified);
    // WHEN the folder is looked at
    const timespec now{modified + lookedAfterMs / 1000, (lookedAfterMs % 1000) * 1'000'000L};
    const NoteChanges changes = seen.changes(folder, {"a", "b"}, now);
    // THEN b alone comes up once it is quiet
    QCOMPARE(changes.due(), ready ? std::vector<std::string>{"b"} : std::vector<std::string>{});
    QCOMPARE(changes.unsettled, unsettled);
    // AND it stays due until a board shows it (one that could not be started shows nothing),
    // and then comes up no more
    const auto later = [&] { return seen.changes(folder, {"a", "b"}, at(modified + 10)); };
    QCOMPARE(later().due().size(), ready || unsettled ? 1u : 0u);
    seen.taken(changes, false);
    QCOMPARE(later().due().size(), ready || unsettled ? 1u : 0u);
    seen.taken(changes, true);
    QCOMPARE(later().due().size(), unsettled ? 1u : 0u);
}

void tst_SeenNotes::comesUpWhenDue_data()
{
    // Whether the note was there at log-on or saved later.
    QTest::addColumn<bool>("atLogOn");
    QTest::newRow("there at log-on") << true;
    QTest::newRow("saved during the session") << false;
}

// A note whose #FROM is still to come is seen without a board, and comes up by itself once its
// time has come, unchanged; then no more.
void tst_SeenNotes::comesUpWhenDue()
{
    QFETCH(bool, atLogOn);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + '/';
    const QString note = dir.filePath(u"later"_s);
    // 2027-03-01 08:00 UTC
    const time_t from = 1803888000;
    SeenNotes seen;
    if (!atLogOn)
        seen.seeAll(folder, {});
    writeBytes(note, "#FROM 2027-03-01 08:00\r\nMaintenance.\r\n");
    setModified(note, from - 3600);
    if (atLogOn) {
        seen.seeAll(folder, {"later"});
        seen.findDueTimes(folder, at(from - 1800));
    } else {
        const NoteChanges saved = seen.changes(folder, {"later"}, at(from - 1800));
        QCOMPARE(saved.notes.size(), 1u);
        QVERIFY(saved.due().empty());
        seen.taken(saved, false);
    }
    QCOMPARE(seen.nextDue(from - 1800), std::optional<std::time_t>(from));
    QVERIFY(seen.changes(folder, {"later"}, at(from - 1)).notes.empty());
    const NoteChanges due = seen.changes(folder, {"later"}, at(from));
    QCOMPARE(due.due(), std::vector<std::string>{"later"});
    // A board that could not be started: still due at the next look, and no time to wait for
    // (one in the past would wake the watch again at once, for ever).
    seen.taken(due, false);
    QCOMPARE(seen.changes(folder, {"later"}, at(from + 5)).due(),
             std::vector<std::string>{"later"});
    QCOMPARE(seen.nextDue(from), std::nullopt);
    seen.taken(due, true);
    QCOMPARE(seen.nextDue(from - 1800), std::nullopt);
    QVERIFY(seen.changes(folder, {"later"}, at(from + 60)).notes.empty());
}

QTEST_MAIN(tst_SeenNotes)
#include "tst_seennotes.moc"
