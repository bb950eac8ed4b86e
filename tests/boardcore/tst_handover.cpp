/*
 * Carries a start-up decision through the C struct NoticeHandover and back, and checks what
 * arrives. handOver moves a BoardStart into the struct, and takeOver either rebuilds the
 * BoardStart from it or refuses it. One sample, fullStart, feeds both the round trip and the
 * refusals, where a single field is spoiled between the two calls. The note text is the one thing
 * whose ownership is traced: its pointer shows who still has to free it.
 */
#include "boardcore/handoverconvert.h"

#include <QTest>

#include <cstddef>
#include <cstdlib>
#include <functional>

using namespace boardcore;

// Declared by hand with C linkage, so a changed signature must be changed here too; the linker
// does not compare types.
extern "C" std::size_t handoverSizeInC(void);
extern "C" std::size_t handoverTextOffsetInC(void);

// The table of refusals stores functions in a column, which needs the type known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(std::function<void(NoticeHandover &)>)

namespace {

// A start-up that shows a failure about a note, with every field holding something.
BoardStart fullStart()
{
    BoardStart start;
    start.step.show = BoardStep::Show::Failure;
    start.step.dontShowEnabled = false;
    // The explicit length carries the text past its embedded NUL; from the bare literal the string
    // would stop after "first\r\n", at 7 bytes.
    start.step.noteText = std::string("first\r\n\0second\r\n", 17);
    start.step.failure.emplace("/notes/b", "Permission denied");
    start.state.args = {"notice", "/notes/", "/home/u/.notice"};
    start.state.argCount = 2;
    start.state.noteCount = 2;
    // Equal to noteCount, the highest value that takeOver accepts; the refusals go one further, to
    // 3.
    start.state.currentNote = 2;
    start.state.noteFiles[1] = "/notes/a";
    start.state.noteFiles[2] = "/notes/b";
    start.state.configFile = "/home/u/.notice";
    start.state.noteStamp = "20270102T101500.000000000Z";
    return start;
}

} // namespace

class tst_Handover : public QObject
{
    Q_OBJECT

private slots:
    void sameLayoutInC();
    void roundTrip();
    void refusals_data();
    void refusals();
};

void tst_Handover::sameLayoutInC()
{
    QCOMPARE(handoverSizeInC(), sizeof(NoticeHandover));
    // Equal sizes alone could hide fields that moved, so one field's offset is compared as well.
    QCOMPARE(handoverTextOffsetInC(), offsetof(NoticeHandover, noteText));
}

void tst_Handover::roundTrip()
{
    BoardStart start = fullStart();
    // Built a second time because handOver empties the text of the start it is given.
    const BoardStart expected = fullStart();
    NoticeHandover h = handOver(start);
    // The text moved into the handover: the program holds it no more.
    QVERIFY(start.step.noteText.empty());
    QCOMPARE(h.show, NOTICE_SHOW_FAILURE);
    const std::optional<BoardStart> taken = takeOver(&h);
    QVERIFY(taken);
    // A null pointer here means the text has changed hands, so it cannot be freed twice.
    QVERIFY(!h.noteText.data);
    QCOMPARE(taken->step.show, expected.step.show);
    QCOMPARE(taken->step.dontShowEnabled, expected.step.dontShowEnabled);
    QCOMPARE(taken->step.noteText, expected.step.noteText);
    QCOMPARE(taken->step.failure->path(), expected.step.failure->path());
    QCOMPARE(taken->step.failure->reason(), expected.step.failure->reason());
    QCOMPARE(taken->state.args, expected.state.args);
    QCOMPARE(taken->state.argCount, expected.state.argCount);
    QCOMPARE(taken->state.noteCount, expected.state.noteCount);
    QCOMPARE(taken->state.currentNote, expected.state.currentNote);
    QCOMPARE(taken->state.noteFiles, expected.state.noteFiles);
    QCOMPARE(taken->state.configFile, expected.state.configFile);
    QCOMPARE(taken->state.noteStamp, expected.state.noteStamp);
}

void tst_Handover::refusals_data()
{
    using Change = std::function<void(NoticeHandover &)>;
    QTest::addColumn<Change>("change");
    // Whether the text is this release's to free: only where the layout is this release's.
    QTest::addColumn<bool>("freed");
    QTest::newRow("another version") << Change([](NoticeHandover &h) { ++h.version; }) << false;
    QTest::newRow("another size") << Change([](NoticeHandover &h) { h.size += 8; }) << false;
    QTest::newRow("show below") << Change([](NoticeHandover &h) { h.show = -1; }) << true;
    QTest::newRow("show above") << Change([](NoticeHandover &h) {
        h.show = NOTICE_SHOW_FAILURE + 1;
    }) << true;
    // argCount leaves out args[0], so 0 is the lowest count and -1 would leave no room even for
    // that entry.
    QTest::newRow("no program name") << Change([](NoticeHandover &h) { h.argCount = -1; }) << true;
    QTest::newRow("too many words")
        << Change([](NoticeHandover &h) { h.argCount = NOTICE_MAX_ARGS + 1; }) << true;
    QTest::newRow("notes below") << Change([](NoticeHandover &h) { h.noteCount = -1; }) << true;
    QTest::newRow("too many notes")
        << Change([](NoticeHandover &h) { h.noteCount = NOTICE_MAX_NOTES + 1; }) << true;
    QTest::newRow("current note below")
        << Change([](NoticeHandover &h) { h.currentNote = -1; }) << true;
    // With the sample's two notes this gives 3, while 2 passes in roundTrip.
    QTest::newRow("current note past the list")
        << Change([](NoticeHandover &h) { h.currentNote = h.noteCount + 1; }) << true;
}

void tst_Handover::refusals()
{
    QFETCH(std::function<void(NoticeHandover &)>, change);
    QFETCH(bool, freed);
    BoardStart start = fullStart();
    NoticeHandover h = handOver(start);
    // Kept before the change, since takeOver may clear the pointer in the struct.
    char *const text = h.noteText.data;
    change(h);
    QVERIFY(!takeOver(&h));
    // A refused handover of this layout still gives its text back to the allocator; the
    // sanitizers' build sees a leak otherwise.
    QCOMPARE(h.noteText.data == nullptr, freed);
    // With a foreign version or size takeOver leaves the text alone, so the test frees it, with
    // std::free to match its allocation.
    if (!freed) {
        QCOMPARE(h.noteText.data, text);
        std::free(text);
    }
}

QTEST_APPLESS_MAIN(tst_Handover)
#include "tst_handover.moc"
