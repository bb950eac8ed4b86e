/*
 * Opens the board's windows on a fake system and checks the roles, names, states and child order
 * that they report through QAccessible. Most tests build a Board, call start(), wait until the
 * form is exposed and then query the interface of the form or of a control in it. The usage test
 * starts from a bare FakeSystem instead, and the failure test reads a modal box while the form is
 * up.
 */
#include "accessiblebox.h"
#include "boardfixture.h"
#include "notewidgets/notetextedit.h"
#include "noticetext/noticetext.h"
#include "noticewindows/mainform.h"
#include "noticewindows/noticewindows.h"
#include "noticewindows/usage.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <cerrno>
#include <clocale>

using namespace boardcore;
using namespace notewidgets;
using namespace noticewindows;
using namespace Qt::StringLiterals;

// What a screen reader is told about the board's windows, read through QAccessible.
class tst_BoardAccessible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // On Unix, QApplication takes the locale from the environment, and QTEST_MAIN has made it
        // before this runs. Going back to "C" keeps the C library's texts and formats the same on
        // every machine.
        std::setlocale(LC_ALL, "C");
        setUpBoardApplication();
    }
    void noticeWindowIsDialog();
    void controls_data();
    void controls();
    void failureIsAlert();
    void readOnlyTextOffersNoEditing();
    void usageWindowIsDialog();
};

namespace {

// The members are built in the order they are declared: windows is made from system, so it must
// stay below it. The constructor's body runs after that and fills in the command line, still
// before a test calls start(). form() dereferences the pointer it gets, so call it only once
// start() has made the form.
struct Board
{
    Board()
    {
        fixture.addNote("a", "a");
        system.line = fixture.src + ' ' + fixture.cfg;
    }
    BoardFixture fixture;
    FakeSystem system;
    NoticeWindows windows{system, [] { return true; }, noticetext::makeNoticeText};
    MainForm &form() { return *windows.form(); }
};

} // namespace

void tst_BoardAccessible::noticeWindowIsDialog()
{
    Board board;
    board.windows.start();
    QVERIFY(QTest::qWaitForWindowExposed(&board.form()));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&board.form());
    // A failed QVERIFY returns from the test function, so the lines below never use a null
    // interface.
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Dialog);
    QCOMPARE(window->text(QAccessible::Name), u"Notice"_s);
    // The text box, the check box and the button, whose places controls() checks one by one.
    QCOMPARE(window->childCount(), 3);
}

void tst_BoardAccessible::controls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readOnly");
    // Where a screen reader that walks the window meets it: the note first.
    QTest::addColumn<int>("index");
    QTest::newRow("text box") << u"NoticeText"_s << QAccessible::EditableText << u"Note text"_s
                              << true << 0;
    QTest::newRow("check box") << u"DontShow"_s << QAccessible::CheckBox
                               << u"Don't show this message again"_s << false << 1;
    QTest::newRow("button") << u"CloseButton"_s << QAccessible::Button << u"Close"_s << false << 2;
}

void tst_BoardAccessible::controls()
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(bool, readOnly);
    QFETCH(int, index);
    Board board;
    board.windows.start();
    QVERIFY(QTest::qWaitForWindowExposed(&board.form()));
    // Found by object name, so renaming a control in the form makes this null and fails its row.
    auto *widget = board.form().findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    // The state is a bit-field of an integer type; the cast gives QCOMPARE two values of the same
    // type.
    QCOMPARE(bool(iface->state().readOnly), readOnly);
    // The control is reached from the window, as a screen reader walks it.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&board.form());
    // indexOfChild() gives -1 for an interface that is not a direct child, so this also fails when
    // the control can't be reached from the window.
    QCOMPARE(window->indexOfChild(iface), index);
}

void tst_BoardAccessible::failureIsAlert()
{
    Board board;
    board.windows.start();
    QVERIFY(QTest::qWaitForWindowExposed(&board.form()));
    // The report is passed as a callable, along with the key Return, and the role and name read
    // from the box come back. The error is made by hand from a path and ENOENT; no file has to
    // fail.
    const AccessibleBox box = readModalBox(
        [&] {
            board.windows.reportFailure(
                notefile::FileError(board.fixture.path("gone").toStdString(), ENOENT));
        },
        Qt::Key_Return);
    QCOMPARE(box.role, QAccessible::AlertMessage);
    QCOMPARE(box.name, u"Notice"_s);
}

void tst_BoardAccessible::readOnlyTextOffersNoEditing()
{
    Board board;
    board.windows.start();
    QVERIFY(QTest::qWaitForWindowExposed(&board.form()));
    auto *widget = board.form().findChild<NoteTextEdit *>(u"NoticeText"_s);
    QVERIFY(widget);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    // The role is still EditableText, with the read-only state set, as controls() checks; what
    // must be absent is the interface through which a client would change the text.
    QVERIFY(!iface->editableTextInterface());
    // Still text to read, select and walk by words.
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    // The accessible text ends its line with \n alone, while noteText() below gives the same note
    // with \r\n.
    QCOMPARE(text->text(0, text->characterCount()), u"a\n"_s);
    // Selection 0 runs from offset 0 up to, but not including, offset 1: the single letter.
    // Comparing the widget's own selection shows that the call reached it.
    text->setSelection(0, 0, 1);
    QCOMPARE(widget->selectedText(), u"a"_s);
    int start = -1, end = -1;
    QCOMPARE(text->textAtOffset(0, QAccessible::WordBoundary, &start, &end), u"a"_s);
    QCOMPARE(widget->noteText(), u"a\r\n"_s);
}

void tst_BoardAccessible::usageWindowIsDialog()
{
    // No command line is set here, unlike in Board, and start() then brings up the usage window.
    FakeSystem system;
    NoticeWindows windows{system, [] { return true; }, noticetext::makeNoticeText};
    windows.start();
    QVERIFY(windows.usage());
    QVERIFY(QTest::qWaitForWindowExposed(windows.usage()));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(windows.usage());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Dialog);
    QCOMPARE(window->text(QAccessible::Name), u"Notice: Usage"_s);
    // Fixes the count before the loop, which would pass without checking anything if the window
    // had no children.
    QCOMPARE(window->childCount(), 4);
    // Its labels are text to read, not to edit.
    for (int i = 0; i < window->childCount(); ++i) {
        QCOMPARE(window->child(i)->role(), QAccessible::StaticText);
        QVERIFY(!window->child(i)->editableTextInterface());
    }
}

QTEST_MAIN(tst_BoardAccessible)
#include "tst_boardaccessible.moc"
