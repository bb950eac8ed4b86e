/*
 * Runs the notice windows against note files and a faked system, then inspects the windows built,
 * the display requests made and the status reported. BoardFixture supplies the notes and the
 * configuration path, Board turns them into a command line and owns the windows, and a test may
 * still change that line, the display flag or the fake system until it starts the board. A message
 * box blocks the code that opens it, so tests that expect one arm a timer first, which reads and
 * dismisses the box from inside its event loop. Simpler tests build MainForm or Usage directly
 * with small callbacks.
 */
#include "addresslimit.h"
#include "boardfixture.h"
#include "desktop/failurereport.h"
#include "desktop/programicon.h"
#include "desktop/windowhints.h"
#include "notewidgets/notetextedit.h"
#include "noticetext/noticetext.h"
#include "noticewindows/mainform.h"
#include "noticewindows/noticewindows.h"
#include "noticewindows/usage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace boardcore;
using namespace desktop;
using namespace notewidgets;
using namespace noticewindows;
using namespace Qt::StringLiterals;

namespace {

// The board's windows over a fixture, started as the program starts them. The application
// object exists already; the board's request for the display is counted.
struct Board
{
    // Two words, the note directory and the configuration file, joined by one space. The line is
    // only stored here, so a test can replace it before the board starts; usageWindow does so with
    // a single word.
    explicit Board(const BoardFixture &fixture) { system.line = fixture.src + ' ' + fixture.cfg; }
    FakeSystem system;
    int displayOpened = 0;
    // Read when the callback runs, not when the Board is built, so a test can clear it on a
    // finished Board as long as the board has not started.
    bool displayUsable = true;
    // Declared after system and the two display members, so that they exist before it is built and
    // are destroyed after it. The callback holds this, so a Board has to stay where it was built
    // and must not be copied.
    NoticeWindows windows{system,
                          [this] {
                              // Counted before the usable check, so a refused request counts too:
                              // the rows without a display expect 1 when the board had something
                              // to show.
                              ++displayOpened;
                              // What the board's window part does once the display is open.
                              if (displayUsable)
                                  setUpBoardApplication();
                              return displayUsable;
                          },
                          noticetext::makeNoticeText};
    // Dereferences without a check, so it may be used only once the board has built its notice
    // window. Tests where that window may be absent ask windows.form() instead.
    MainForm &form() { return *windows.form(); }
    // This and the two lookups below search by object name on each call and give null when no such
    // child exists.
    NoteTextEdit *text() { return form().findChild<NoteTextEdit *>(u"NoticeText"_s); }
    QCheckBox *box() { return form().findChild<QCheckBox *>(u"DontShow"_s); }
    QPushButton *close() { return form().findChild<QPushButton *>(u"CloseButton"_s); }
    // False when no notice window was built; the null check comes first because the wait needs a
    // window. Waiting for the active state, not just for exposure, matters to the tests that read
    // the focus widget or send keys to it.
    bool start()
    {
        windows.start();
        return windows.form() && QTest::qWaitForWindowActive(windows.form());
    }
};

// Drops each ampersand, so that what gets measured is the text as drawn: "&Close" becomes "Close".
QString visibleCaption(const QString &caption)
{
    return QString(caption).remove(u'&');
}

// Empty when the centre of the window is the centre of its screen, to the pixel that an odd
// size leaves over; otherwise where the window is.
QString offCentre(const QWidget &window)
{
    const QRect place = window.geometry();
    const QRect screen = window.screen()->geometry();
    // Twice the distance between the two centres, which keeps halves out of the integer
    // arithmetic. A window 296 wide at x 812 on a screen 1920 wide at 0 gives 1624 + 296 - 1920 =
    // 0; one 297 wide at x 811 gives 1622 + 297 - 1920 = -1, which still counts as centred.
    const int dx = 2 * place.x() + place.width() - 2 * screen.x() - screen.width();
    const int dy = 2 * place.y() + place.height() - 2 * screen.y() - screen.height();
    if (std::abs(dx) <= 1 && std::abs(dy) <= 1)
        return {};
    return u"%1x%2 at %3,%4 on a %5x%6 screen"_s.arg(place.width())
        .arg(place.height())
        .arg(place.x())
        .arg(place.y())
        .arg(screen.width())
        .arg(screen.height());
}

} // namespace

// Qt Test calls the private slots in the order they are declared, with initTestCase once before
// the others. A slot whose name ends in _data fills the table of rows for the slot of the same
// name without that ending.
class tst_MainForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void window();
    void controls_data();
    void controls();
    void captionsFit();
    void tabOrder();
    void accessKeys();
    void enterAndEscapePressNothing();
    void usageWindow();
    void displayOnlyWhenNeeded_data();
    void displayOnlyWhenNeeded();
    void noteWithoutRoomRefused_data();
    void noteWithoutRoomRefused();
    void closingUsageEndsProgram();
    void failureBoxKeepsReasonAfterPath_data();
    void failureBoxKeepsReasonAfterPath();
    void failureBoxLooksLikeBoard();
};

void tst_MainForm::initTestCase()
{
    // On Unix the application object takes the locale from the environment when it is built, which
    // happens before this slot, so the call here has the last word. System error texts then do not
    // vary with the language of the machine.
    std::setlocale(LC_ALL, "C");
}

void tst_MainForm::window()
{
    BoardFixture fixture;
    // The note with the larger last argument is shown first: a with 1, then b with 0 after Close.
    fixture.addNote("a", "a", 1);
    fixture.addNote("b", "b", 0);
    Board board(fixture);
    QVERIFY(board.start());
    QCOMPARE(board.form().objectName(), u"MainForm"_s);
    QCOMPARE(board.form().windowTitle(), u"Notice"_s);
    QCOMPARE(board.form().size(), QSize(296, 150));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(board.form().minimumSize(), board.form().maximumSize());
    const Qt::WindowFlags flags = board.form().windowFlags();
    for (const Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                      Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        QVERIFY(!flags.testFlag(hint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!board.form().windowIcon().isNull());
    QCOMPARE(QApplication::focusWidget(), board.text());
    QVERIFY2(offCentre(board.form()).isEmpty(), qPrintable(offCentre(board.form())));
    // The next note shows in the same place.
    const QRect place = board.form().geometry();
    board.close()->click();
    // The note was written as a bare "b"; the text box gives it back with a CR LF ended line.
    QCOMPARE(board.text()->noteText(), u"b\r\n"_s);
    QCOMPARE(board.form().geometry(), place);
}

void tst_MainForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // The text box reaches one pixel past the right edge of the window: 0 + 297 against a width of
    // 296. The other two end inside it, the button at 224 + 65 = 289.
    QTest::newRow("text box") << u"NoticeText"_s << QRect(0, 8, 297, 105);
    QTest::newRow("check box") << u"DontShow"_s << QRect(8, 120, 169, 25);
    QTest::newRow("button") << u"CloseButton"_s << QRect(224, 120, 65, 25);
}

void tst_MainForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // The form is never shown and its callbacks do nothing, so the geometry read is the one its
    // constructor sets.
    MainForm form(
        noticetext::makeNoticeText, [] {}, [] {});
    auto *control = form.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
}

void tst_MainForm::captionsFit()
{
    MainForm form(
        noticetext::makeNoticeText, [] {}, [] {});
    auto *box = form.findChild<QCheckBox *>(u"DontShow"_s);
    QCOMPARE(box->text(), u"&Don't show this message again"_s);
    // The size hint covers the tick box and its spacing as well as the caption, so comparing it
    // with the real width catches a caption that would be cut off.
    QVERIFY2(box->sizeHint().width() <= box->width(),
             qPrintable(QString::number(box->sizeHint().width())));
    auto *button = form.findChild<QPushButton *>(u"CloseButton"_s);
    QCOMPARE(button->text(), u"&Close"_s);
    // With the button 65 wide, the drawn caption may take at most 65 - 12 = 53 pixels.
    QVERIFY(button->fontMetrics().horizontalAdvance(visibleCaption(button->text())) + 12 <=
            button->width());

    Usage usage([] {});
    for (QLabel *label : usage.findChildren<QLabel *>()) {
        // Every caption but the doubled sentence fits its label on one line.
        const int width = label->fontMetrics().horizontalAdvance(label->text());
        if (label->objectName() != u"Label4"_s)
            QVERIFY2(width <= label->width(), qPrintable(label->objectName()));
    }
}

void tst_MainForm::tabOrder()
{
    BoardFixture fixture;
    fixture.addNote("a", "plain", 1);
    fixture.addNote("b", "#SHOW\r\nkept", 0);
    Board board(fixture);
    QVERIFY(board.start());
    // The focus starts in the text box, so three Tabs must visit the check box and the button and
    // come back to the text, which shows that the order is closed.
    const QList<QWidget *> cycle = {board.box(), board.close(), board.text()};
    for (QWidget *next : cycle) {
        // The key goes to whatever has the focus at that moment, so each round starts where the
        // one before it ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // With the box disabled for a "#SHOW" note, Tab passes it over.
    board.close()->click();
    QVERIFY(!board.box()->isEnabled());
    // Sets a known starting point, so that the result does not depend on where the focus was after
    // Close.
    board.text()->setFocus();
    QTest::keyClick(board.text(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), board.close());
}

void tst_MainForm::accessKeys()
{
    BoardFixture fixture;
    // The bytes of the note are kept because the configuration file is later compared with the
    // stamp computed from them.
    const QByteArray first = fixture.addNote("a", "first", 2);
    fixture.addNote("b", "#SHOW\r\nsecond", 1);
    fixture.addNote("c", "third", 0);
    Board board(fixture);
    QVERIFY(board.start());
    // An access key animates its control for about 100 ms and drops a press during that time.
    const auto press = [&board](Qt::Key key) {
        QTest::keyClick(&board.form(), key, Qt::AltModifier);
        QTest::qWait(150);
    };

    press(Qt::Key_D);
    QVERIFY(board.box()->isChecked());
    QCOMPARE(QApplication::focusWidget(), board.box());
    press(Qt::Key_D);
    QVERIFY(!board.box()->isChecked());
    // The third press leaves the box ticked again: on, off, on. Close then writes the stamp of the
    // first note as one CR LF ended line, and the "#SHOW" line of the next note is not part of its
    // text.
    press(Qt::Key_D);
    press(Qt::Key_C);
    QCOMPARE(board.text()->noteText(), u"second\r\n"_s);
    QCOMPARE(readBytes(fixture.cfg), stampOf(first) + "\r\n");

    // The "#SHOW" note: Alt+D does nothing, and the box stays unticked.
    QVERIFY(!board.box()->isEnabled());
    press(Qt::Key_D);
    QVERIFY(!board.box()->isChecked());
    press(Qt::Key_C);
    QCOMPARE(board.text()->noteText(), u"third\r\n"_s);
    QVERIFY(board.box()->isEnabled());
    // Still one line: closing a note with the box unticked leaves the configuration file as it
    // was.
    QCOMPARE(readBytes(fixture.cfg), stampOf(first) + "\r\n");

    press(Qt::Key_C);
    // The status is an empty optional while the program runs, so this shows both that closing the
    // last note ended it and with which value.
    QCOMPARE(board.system.status, std::optional<int>(StatusDone));
}

void tst_MainForm::enterAndEscapePressNothing()
{
    BoardFixture fixture;
    fixture.addNote("a", "only");
    Board board(fixture);
    QVERIFY(board.start());
    // Return is the key of the main block and Enter that of the keypad; Qt reports them as
    // different keys, so both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(board.text(), key);
    // A button pressed by key can act with a delay, so the checks wait for a late effect before
    // they conclude that nothing happened.
    QTest::qWait(50);
    QCOMPARE(board.system.ends, 0);
    QCOMPARE(board.text()->noteText(), u"only\r\n"_s);
    QVERIFY(!board.close()->isDefault());
}

void tst_MainForm::usageWindow()
{
    BoardFixture fixture;
    Board board(fixture);
    board.system.line = "only-one-argument";
    board.windows.start();
    // The hidden notice window is never needed, so never built.
    QVERIFY(!board.windows.form());
    Usage *usage = board.windows.usage();
    QVERIFY(usage);
    QVERIFY(QApplication::topLevelWidgets().contains(usage));
    QVERIFY(usage->isVisible());
    QCOMPARE(usage->objectName(), u"Usage"_s);
    QCOMPARE(usage->windowTitle(), u"Notice: Usage"_s);
    QCOMPARE(usage->size(), QSize(260, 146));
    QVERIFY2(offCentre(*usage).isEmpty(), qPrintable(offCentre(*usage)));
    // Equal cache keys mean that both icons share the same data, so the window shows the
    // application's icon and not merely one that looks like it.
    QVERIFY(usage->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
    const Qt::WindowFlags flags = usage->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint) && flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint) &&
            !flags.testFlag(Qt::WindowMaximizeButtonHint));

    const QStringList captions = {
        u"usage: notice [src] [cfg]"_s,
        u"src : Location of note-files. Ends with '/'"_s,
        u"cfg : Name of configuration file (created if not exist)"_s,
        u"note-files are plain-text files in a directory with nothing else in it.note-files are "
        "plain-text files in a directory with nothing else in it."_s,
    };
    // The labels are numbered from 1 and the list from 0, so captions[3], the doubled sentence, is
    // checked against Label4.
    for (int i = 0; i < captions.size(); ++i) {
        auto *label = usage->findChild<QLabel *>(u"Label%1"_s.arg(i + 1));
        QVERIFY(label);
        QCOMPARE(label->text(), captions[i]);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(board.system.ends, 0);
}

void tst_MainForm::displayOnlyWhenNeeded_data()
{
    // notes: how many notes, and which of them the configuration suppresses ("all", "none")
    // or whose stamp cannot be taken ("unstampable"); args: "usage" for one word only.
    QTest::addColumn<int>("notes");
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("opened");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<std::optional<int>>("status");

    // An empty optional: no end was requested, because a window is still up.
    const std::optional<int> running;
    QTest::newRow("no notes") << 0 << u"none"_s << true << 0 << u""_s << std::optional(0);
    QTest::newRow("all suppressed") << 3 << u"all"_s << true << 0 << u""_s << std::optional(0);
    QTest::newRow("all suppressed, no display")
        << 3 << u"all"_s << false << 0 << u""_s << std::optional(0);
    QTest::newRow("a note to show") << 3 << u"none"_s << true << 1 << u"notice"_s << running;
    QTest::newRow("a note, no display")
        << 3 << u"none"_s << false << 1 << u""_s << std::optional(1);
    QTest::newRow("usage") << 0 << u"usage"_s << true << 1 << u"usage"_s << running;
    QTest::newRow("usage, no display")
        << 0 << u"usage"_s << false << 1 << u""_s << std::optional(1);
    QTest::newRow("failure before any window")
        << 1 << u"unstampable"_s << true << 1 << u"box"_s << std::optional(1);
    QTest::newRow("failure, no display")
        << 1 << u"unstampable"_s << false << 1 << u""_s << std::optional(1);
}

void tst_MainForm::displayOnlyWhenNeeded()
{
    QFETCH(int, notes);
    QFETCH(QString, config);
    QFETCH(bool, usable);
    QFETCH(int, opened);
    QFETCH(QString, shown);
    QFETCH(std::optional<int>, status);

    // GIVEN a note directory and a configuration file
    BoardFixture fixture;
    QByteArray stamps;
    for (int i = 0; i < notes; ++i) {
        const QByteArray note = fixture.addNote("n" + QByteArray::number(i), "text", i);
        // One CR LF ended stamp per note, the form in which the board itself records a suppressed
        // note. With three notes and "all", the file has three lines and nothing is left to show.
        stamps += stampOf(note) + "\r\n";
    }
    writeBytes(fixture.cfg, config == u"all" ? stamps : "other\r\n");
    Board board(fixture);
    board.displayUsable = usable;
    if (config == u"usage")
        board.system.line = fixture.src;
    if (config == u"unstampable")
        board.system.unstampable.insert(fixture.src + "n0");
    // The failure box waits for the user; this answers it.
    QString boxText;
    QWidget *boxParent = nullptr;
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            boxParent = box->parentWidget();
            box->close();
        }
    });
    // With an interval of 0 it fires at the first turn of an event loop, which is the box's own
    // while the box blocks start(). When no box is up it finds no modal widget and changes
    // nothing.
    answer.start(0);

    // WHEN the board starts
    board.windows.start();

    // THEN it asked for the display only when it had something to show
    QCOMPARE(board.displayOpened, opened);
    QCOMPARE(board.system.status, status);
    // Compared as an equality of two conditions, so a row fails when the window is missing and
    // also when one was built without need.
    QCOMPARE(board.windows.form() != nullptr, shown == u"notice");
    QCOMPARE(board.windows.usage() != nullptr, shown == u"usage");
    if (shown == u"notice")
        QVERIFY(QTest::qWaitForWindowExposed(board.windows.form()));
    if (shown == u"usage")
        QVERIFY(board.windows.usage()->isVisible());
    if (shown == u"box") {
        // The box's text may begin with a left-to-right mark, which keeps the path first.
        QVERIFY2(QStringView(boxText)
                     .mid(boxText.startsWith(QChar(0x200E)) ? 1 : 0)
                     .startsWith(QFile::decodeName(fixture.src + "n0: ")),
                 qPrintable(boxText));
        // No window of the board exists yet at this failure, so the box has to stand alone.
        QVERIFY(!boxParent);
    } else {
        QVERIFY(boxText.isEmpty());
    }
}

void tst_MainForm::noteWithoutRoomRefused_data()
{
    QTest::addColumn<bool>("first");
    QTest::newRow("the first note") << true;
    QTest::newRow("the note after Close") << false;
}

void tst_MainForm::noteWithoutRoomRefused()
{
    QFETCH(bool, first);
    // GIVEN a note of 16 MiB, with a note before it or not, and a process whose address space
    // leaves less room than the window part and the note take
    BoardFixture fixture;
    if (!first)
        fixture.addNote("a", "before", 1);
    // 16 << 20 is 16,777,216 bytes, the 16 MiB that the expected message names.
    const QByteArray large = fixture.addNote("b", QByteArray(16 << 20, 'x'));
    Board board(fixture);
    // An optional lets each branch choose when the limit begins: before anything is built for the
    // first note, or after the window is up for the later one.
    std::optional<AddressSpaceLimit> limit;
    QString boxText;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->close();
        }
    });
    // Repeats every 10 ms, since the box appears only after the board has done some work; a single
    // shot could come too early and leave the box waiting.
    answer.start(10);

    // WHEN the board reaches it
    if (first) {
        limit.emplace(200 << 20);
        board.windows.start();
    } else {
        QVERIFY(board.start());
        limit.emplace(200 << 20);
        board.close()->click();
    }

    // THEN it is reported, naming the file, its size and the room, before the text box takes it
    QCOMPARE(board.system.status, std::optional<int>(StatusFailed));
    // Skips one leading left-to-right mark if there is one, so that the comparison starts at the
    // path.
    const QStringView shown = QStringView(boxText).mid(boxText.startsWith(QChar(0x200E)) ? 1 : 0);
    QVERIFY2(shown.startsWith(QFile::decodeName(large) +
                              u": File too large to show (the note's 16 MiB need about 72 MiB "
                              "of memory; "_s),
             qPrintable(boxText));
    // The amount available differs from run to run, so only the text before and after that number
    // is compared.
    QVERIFY2(shown.endsWith(u" MiB are available)"_s), qPrintable(boxText));
    // A refused first note leaves no window behind; a refused later note leaves the text of the
    // one before it in place.
    if (first)
        QVERIFY(!board.windows.form());
    else
        QCOMPARE(board.text()->noteText(), u"before\r\n"_s);
}

void tst_MainForm::closingUsageEndsProgram()
{
    int ended = 0;
    Usage usage([&ended] { ++ended; });
    usage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&usage));
    // close() returns true only when the window accepts the request; the callback must then have
    // run exactly once.
    QVERIFY(usage.close());
    QCOMPARE(ended, 1);
}

void tst_MainForm::failureBoxKeepsReasonAfterPath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("right-to-left override") << "/n/\xE2\x80\xAEtxt.exe"_ba;
    QTest::newRow("Hebrew first") << "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D/a"_ba;
    QTest::newRow("Arabic letter mark first") << "\xD8\x9C\xD8\xB9/a"_ba;
    // The literal is split because a hexadecimal escape takes in as many hexadecimal digits as
    // follow it: an "a" written straight after \xA7 would become part of the escape.
    QTest::newRow("isolates") << "\xE2\x81\xA7"
                                 "a\xE2\x81\xA9"_ba;
}

void tst_MainForm::failureBoxKeepsReasonAfterPath()
{
    QFETCH(QByteArray, path);
    const QString message =
        QString::fromStdString(notefile::FileError(path.toStdString(), EISDIR).message());
    QString boxText;
    // Armed before the report, which does not return until its box is closed; the timer fires in
    // the loop of the box and accepts it.
    QTimer::singleShot(0, this, [&boxText] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->accept();
        }
    });
    ::reportFailure(nullptr, u"Notice"_s, message);
    // One left-to-right mark first and no other bidirectional control: the text reads left to
    // right, and the reason comes after the path.
    QCOMPARE(boxText, QChar(0x200E) + message);
    // The direction of a string follows its first strongly directional character. The leading mark
    // is one that reads left to right, so even a path that begins with Hebrew letters does not
    // turn the line around.
    QVERIFY(!boxText.isRightToLeft());
    // Searches the message and not the text of the box, because the box text rightly begins with
    // U+200E, which is in this list.
    for (const char16_t c : {u'\u061C', u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C',
                             u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068', u'\u2069'})
        QVERIFY2(!message.contains(QChar(c)), qPrintable(message));
    QVERIFY(message.endsWith(u": "_s + QString::fromLocal8Bit(std::strerror(EISDIR))));
}

void tst_MainForm::failureBoxLooksLikeBoard()
{
    // A failure before any window of the board was built: reading the first note.
    QApplication::setFont(QFont());
    BoardFixture fixture;
    Board board(fixture);
    // The values are copied out while the box is up, since it can no longer be read once the
    // report has returned.
    struct Seen
    {
        QFont font;
        QImage icon;
        QString title;
        QRect place;
    } seen;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, &timer, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Keeps polling until the box is visible, because its final place is known only then. The
        // timer stops before the reading, so one box is read once.
        if (!box || !box->isVisible())
            return;
        timer.stop();
        seen = {box->font(), box->windowIcon().pixmap(16, 16).toImage(), box->windowTitle(),
                box->geometry()};
        box->accept();
    });
    timer.start();
    board.windows.reportFailure(notefile::FileError(fixture.path("a").toStdString(), ENOENT));
    QCOMPARE(seen.title, u"Notice"_s);
    QCOMPARE(seen.font, windowFont());
    QVERIFY(!seen.icon.isNull());
    // Compared as images of 16 by 16 pixels, so what counts is the picture and not whether both
    // icons share their data.
    QCOMPARE(seen.icon, programIcon().pixmap(16, 16).toImage());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The centre of a QRect is rounded to a whole pixel, so a difference of one pixel is allowed
    // in each direction: centres at 960 and 959 give 1920 - 1918 = 2. The measure here is the
    // available area of the primary screen, not the full screen that offCentre uses.
    QVERIFY2(std::abs(2 * seen.place.center().x() - 2 * area.center().x()) <= 2 &&
                 std::abs(2 * seen.place.center().y() - 2 * area.center().y()) <= 2,
             qPrintable(u"%1x%2 at %3,%4"_s.arg(seen.place.width())
                            .arg(seen.place.height())
                            .arg(seen.place.x())
                            .arg(seen.place.y())));
}

QTEST_MAIN(tst_MainForm)
#include "tst_mainform.moc"
