#include "seennotes.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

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
};

void tst_SeenNotes::changes_data()
{
    // What happens to note b after both notes were seen: its new content ("" for none), its new
    // modification time, how long after that the folder is looked at, and whether it comes up.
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
    QCOMPARE(changes.ready, ready ? std::vector<std::string>{"b"} : std::vector<std::string>{});
    QCOMPARE(changes.unsettled, unsettled);
    // AND it stays due until a board shows it (one that could not be started shows nothing),
    // and then comes up no more
    const auto later = [&] { return seen.changes(folder, {"a", "b"}, at(modified + 10)); };
    QCOMPARE(later().ready.size(), ready || unsettled ? 1u : 0u);
    seen.shown(changes);
    QCOMPARE(later().ready.size(), unsettled ? 1u : 0u);
}

QTEST_MAIN(tst_SeenNotes)
#include "tst_seennotes.moc"
