/*
 * Drives the editor's main form as a user, a window manager and a session manager would, and
 * checks its text, its modified state, its files and its dialogs. FakeDialog counts the requests
 * for a file name, ModalDialogs answers them through a real modal dialog, and FileDialogs is the
 * class that shows Qt's own. A command that opens a dialog blocks until it is answered, so the
 * answer is armed on a timer beforehand and runs inside the dialog's event loop.
 */
#include "editorfakes.h"
#include "notewidgets/notetextedit.h"
#include "quillet/commondialog.h"
#include "quillet/mainform.h"
#include "testfiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>

using namespace notewidgets;
using namespace quillet;
using namespace Qt::StringLiterals;

namespace {

// Runs check on the next modal dialog as soon as it is shown, then presses key in it.
void answerNextModal(std::function<void(QWidget *)> check, Qt::Key key)
{
    // The timer fires once an event loop turns, normally the one of the dialog that the caller
    // opens next. If no dialog is up yet it arms itself again, so it should be armed only when one
    // is sure to come. Both arguments are captured by value because this function has returned by
    // then.
    QTimer::singleShot(0, [check, key] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            answerNextModal(check, key);
            return;
        }
        // The check comes before the key, as the key usually closes the dialog.
        check(modal);
        QTest::keyClick(modal, key);
    });
}

// Answers the modal dialogs that come up one after another with keys, in order. While each is
// up, the window is asked to close twice, as a window manager and as a program would; both
// requests must be refused.
void answerModalsRefusingClose(MainForm *form, QList<Qt::Key> keys, QStringList *seen,
                               QPointer<QWidget> previous = nullptr)
{
    // The lambda is mutable because it takes keys off its own copy of the list. The form and the
    // list behind seen are held as pointers and have to live until the last dialog is answered.
    QTimer::singleShot(0, [=]() mutable {
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog just answered can still be the active one for a moment, so it is skipped until
        // another takes its place. The QPointer becomes null when that dialog is destroyed, so a
        // new one at the same address is not mistaken for it.
        if (!modal || modal == previous) {
            answerModalsRefusingClose(form, keys, seen, previous);
            return;
        }
        // The event sent to the window handle is the way a window manager asks, and close() is the
        // way a program asks. An event starts out accepted, so it reads as refused only if the
        // form ignored it.
        QCloseEvent request;
        QCoreApplication::sendEvent(form->windowHandle(), &request);
        form->close();
        // An entry reads, for example, "QMessageBox kept"; "closed" appears if the request was
        // accepted or the form is no longer visible.
        seen->append(QString::fromLatin1(modal->metaObject()->className()) +
                     (request.isAccepted() || !form->isVisible() ? u" closed"_s : u" kept"_s));
        // One key for each dialog, in order. The next answer is armed only while keys remain, so
        // the polling ends with the last expected dialog.
        QTest::keyClick(modal, keys.takeFirst());
        if (!keys.isEmpty())
            answerModalsRefusingClose(form, keys, seen, modal);
    });
}

// A save and open dialog that is a real modal dialog: Return confirms the given names, Escape
// cancels.
class ModalDialogs : public CommonDialog
{
public:
    QByteArray chooseFileToOpen(const QString &) override { return run(openName); }
    QByteArray chooseFileToSave(const QString &, const QByteArray &) override
    {
        return run(saveName);
    }

    // The names to hand out are set before the command runs. An empty one has the same result as
    // Escape, because an empty answer means cancelled.
    QByteArray openName;
    QByteArray saveName;

private:
    static QByteArray run(const QByteArray &name)
    {
        QDialog dialog;
        // The dialog is the parent of the button box and deletes it, so both are gone when run()
        // returns.
        auto *buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        return dialog.exec() == QDialog::Accepted ? name : QByteArray();
    }
};

} // namespace

// The form under test is built anew in each test that needs one, always after the dialog object it
// points to, so that the dialog object is destroyed last.
class tst_EditorWindow : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void menu();
    void typingMarksModified();
    void question();
    void closeRefusedWhileDialogUp_data();
    void closeRefusedWhileDialogUp();
    void lossyWarningNamesCharacters_data();
    void lossyWarningNamesCharacters();
    void everyByteSurvivesLoadAndSave();
    void dialogsShowTheFilterCaption_data();
    void dialogsShowTheFilterCaption();
    void qtFilter_data();
    void qtFilter();
    void undoAfterSave();
    void everyBoxByKeyboard_data();
    void everyBoxByKeyboard();
    void droppedFileOpens_data();
    void droppedFileOpens();
    void sessionEndKeepsText_data();
    void sessionEndKeepsText();
};

void tst_EditorWindow::window()
{
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.objectName(), u"MainForm"_s);
    QCOMPARE(form.windowTitle(), u"Quillet"_s);
    QCOMPARE(form.centralWidget()->size(), QSize(296, 106));
    // The height of the menu bar depends on the style and the font, so it is read and not written
    // down: with a bar of 22 pixels the window is 296 by 128.
    QCOMPARE(form.size(), QSize(296, 106 + form.menuBar()->height()));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    auto *text = form.findChild<NoteTextEdit *>(u"NoticeText"_s);
    QVERIFY(text);
    QCOMPARE(text->geometry(), QRect(0, 0, 297, 105));
    QCOMPARE(QApplication::focusWidget(), text);
    QCOMPARE(text->font().family(), u"Arial"_s);
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint) && flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint) &&
            !flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!form.windowIcon().isNull());
    // Centred on the screen: the window's centre, menu bar and all, is the screen's, to the
    // pixel that an odd size leaves over.
    const QRect place = form.geometry();
    const QRect screen = form.screen()->geometry();
    // Works with doubled coordinates to avoid halves. A window 128 high at y 476 on a screen 1080
    // high at 0 gives 952 + 128 - 1080 = 0.
    QVERIFY2(std::abs(2 * place.x() + place.width() - 2 * screen.x() - screen.width()) <= 1 &&
                 std::abs(2 * place.y() + place.height() - 2 * screen.y() - screen.height()) <= 1,
             qPrintable(u"%1x%2 at %3,%4"_s.arg(place.width())
                            .arg(place.height())
                            .arg(place.x())
                            .arg(place.y())));
}

void tst_EditorWindow::menu()
{
    FakeDialog dialog;
    MainForm form(&dialog);
    auto *file = form.findChild<QMenu *>(u"file"_s);
    QVERIFY(file);
    QCOMPARE(file->title(), u"&File"_s);
    QStringList entries;
    for (QAction *action : file->actions()) {
        // Name and caption are joined into one string, so a single comparison covers the order,
        // the names and the captions of the entries.
        entries.append(action->objectName() + u'=' +
                       (action->isSeparator() ? u"-"_s : action->text()));
        QVERIFY(action->shortcut().isEmpty());
        QVERIFY(action->isEnabled() && action->isVisible() && !action->isCheckable());
    }
    QCOMPARE(entries, (QStringList{u"filenew=&New"_s, u"fileopen=&Open"_s, u"filesave=&Save"_s,
                                   u"seperator=-"_s, u"quit=&Quit"_s}));
    // Each item runs its command: Save shows the save dialog once.
    form.findChild<QAction *>(u"filesave"_s)->trigger();
    QCOMPARE(dialog.saves, 1);
    // The text is unchanged here, so Open goes straight to its dialog; a question about saving
    // would block, as no answer is armed.
    form.findChild<QAction *>(u"fileopen"_s)->trigger();
    QCOMPARE(dialog.opens, 1);
}

void tst_EditorWindow::typingMarksModified()
{
    FakeDialog dialog;
    MainForm form(&dialog);
    auto *text = form.findChild<NoteTextEdit *>(u"NoticeText"_s);
    QTest::keyClicks(text, u"ab"_s);
    QTest::keyClick(text, Qt::Key_Return);
    QVERIFY(form.editor().isModified());
    QCOMPARE(form.noticeText(), u"ab\r\n"_s);
    // Three presses undo three keys: the line end, then "b", then "a". The line end goes in one
    // press although it reads as two characters, CR and LF.
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Backspace);
    QCOMPARE(form.noticeText(), QString());
    // Being empty again does not make the text count as unchanged: the modified mark stays once
    // typing has set it.
    QVERIFY(form.editor().isModified());
}

void tst_EditorWindow::question()
{
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClicks(form.findChild<NoteTextEdit *>(u"NoticeText"_s), u"changed"_s);

    // Closing the window asks; Escape answers Cancel and keeps the window open.
    bool checked = false;
    answerNextModal(
        [&checked](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            // Inside the lambda a failed check returns from the lambda only, not from the test.
            // The flag set at its end shows the test that every check before it was passed.
            QVERIFY(box);
            QCOMPARE(box->text(), u"save changes ?"_s);
            QCOMPARE(box->windowTitle(), u"Quillet"_s);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(),
                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // defaultButton() gives a QPushButton and button() a QAbstractButton, and QCOMPARE
            // wants both sides to have one type, hence the cast.
            QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()),
                     box->button(QMessageBox::Yes));
            checked = true;
        },
        Qt::Key_Escape);
    QVERIFY(!form.close());
    QVERIFY(checked);
    QVERIFY(form.isVisible());

    // Quit asks the same question; N answers No and the window closes.
    answerNextModal([](QWidget *) {}, Qt::Key_N);
    form.findChild<QAction *>(u"quit"_s)->trigger();
    QVERIFY(!form.isVisible());
    QCOMPARE(dialog.saves, 0);
}

void tst_EditorWindow::closeRefusedWhileDialogUp_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saveName");
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<QStringList>("modals");
    QTest::addColumn<bool>("closes");

    // These must match the strings that answerModalsRefusingClose builds from the class name of
    // the dialog and the outcome.
    const QString box = u"QMessageBox kept"_s;
    const QString dialog = u"QDialog kept"_s;
    QTest::newRow("question of Quit, cancelled")
        << u"quit"_s << u"text"_s << QString() << QList{Qt::Key_Escape} << QStringList{box}
        << false;
    QTest::newRow("question of the close box, cancelled")
        << u"close box"_s << u"text"_s << QString() << QList{Qt::Key_Escape} << QStringList{box}
        << false;
    QTest::newRow("question of Quit, answered No")
        << u"quit"_s << u"text"_s << QString() << QList{Qt::Key_N} << QStringList{box} << true;
    // Keys and dialogs run in parallel: Y answers the question, which brings up the save dialog,
    // and Escape cancels that. A cancelled save also cancels the Quit that led to it.
    QTest::newRow("save dialog of Yes after Quit, cancelled")
        << u"quit"_s << u"text"_s << u"saved.txt"_s << QList{Qt::Key_Y, Qt::Key_Escape}
        << QStringList{box, dialog} << false;
    QTest::newRow("save dialog of Yes after the close box, cancelled")
        << u"close box"_s << u"text"_s << u"saved.txt"_s << QList{Qt::Key_Y, Qt::Key_Escape}
        << QStringList{box, dialog} << false;
    QTest::newRow("save dialog of Yes after Quit, saved")
        << u"quit"_s << u"text"_s << u"saved.txt"_s << QList{Qt::Key_Y, Qt::Key_Return}
        << QStringList{box, dialog} << true;
    QTest::newRow("save dialog of the Save menu")
        << u"save"_s << u"text"_s << u"saved.txt"_s << QList{Qt::Key_Escape} << QStringList{dialog}
        << false;
    // The directory "missing" is never created in the temporary directory, so the save fails after
    // the dialog is confirmed, and the second Return answers the failure box.
    QTest::newRow("failure box of a save")
        << u"save"_s << u"text"_s << u"missing/saved.txt"_s << QList{Qt::Key_Return, Qt::Key_Return}
        << QStringList{dialog, box} << false;
    // The typed character does not fit a note file, so confirming the save dialog brings a third
    // box; Escape there refuses the save and the window stays.
    QTest::newRow("lossy-save question of Quit") << u"quit"_s << u"\u263A"_s << u"saved.txt"_s
                                                 << QList{Qt::Key_Y, Qt::Key_Return, Qt::Key_Escape}
                                                 << QStringList{box, dialog, box} << false;
}

void tst_EditorWindow::closeRefusedWhileDialogUp()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QString, saveName);
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(QStringList, modals);
    QFETCH(bool, closes);

    // GIVEN changed text in a shown window
    QTemporaryDir dir;
    ModalDialogs dialogs;
    // With no name in the row, saveName stays empty; none of those rows gets as far as the save
    // dialog.
    if (!saveName.isEmpty())
        dialogs.saveName = QFile::encodeName(dir.filePath(saveName));
    MainForm form(&dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Setting the text from outside marks it as changed, which is why Quit and the close box ask.
    form.setNoticeText(typed);

    // WHEN every dialog that comes up meets close requests before it is answered
    QStringList seen;
    answerModalsRefusingClose(&form, keys, &seen);
    if (command == u"quit"_s) {
        // Returns only after the dialogs it led to have been answered, so the list of dialogs is
        // complete when it is compared below.
        form.findChild<QAction *>(u"quit"_s)->trigger();
    } else if (command == u"save"_s) {
        form.findChild<QAction *>(u"filesave"_s)->trigger();
    } else {
        QCloseEvent request;
        QCoreApplication::sendEvent(form.windowHandle(), &request);
    }

    // THEN only the answers decide: the text is whole and the window closed only by them
    QCOMPARE(seen, modals);
    QCOMPARE(form.noticeText(), typed);
    QCOMPARE(form.isVisible(), !closes);
    // The text counts as saved only where the window closed and a name was given. Answered No, it
    // closes with the name empty, so !(true && false) leaves it modified; saved, !(true && true)
    // leaves it unmodified.
    QCOMPARE(form.editor().isModified(), !(closes && !saveName.isEmpty()));
}

void tst_EditorWindow::lossyWarningNamesCharacters_data()
{
    QTest::addColumn<qsizetype>("more");
    QTest::addColumn<QString>("after");
    // The values are converted because a cell must have exactly the type its column was declared
    // with.
    QTest::newRow("all named") << qsizetype(0) << QString();
    QTest::newRow("one more") << qsizetype(1) << u" and one more"_s;
    QTest::newRow("three more") << qsizetype(3) << u" and 3 more"_s;
}

void tst_EditorWindow::lossyWarningNamesCharacters()
{
    QFETCH(qsizetype, more);
    QFETCH(QString, after);
    FakeDialog dialog;
    MainForm form(&dialog);
    QString text;
    answerNextModal([&text](QWidget *modal) { text = qobject_cast<QMessageBox *>(modal)->text(); },
                    Qt::Key_Escape);
    // Escape must count as a refusal, so false is expected. The second argument is the number of
    // characters found beyond the three given here.
    QVERIFY(!form.confirmLossySave({0x263A, 0x2028, 0x1F600}, std::size_t(more)));
    // A separator is named by its code, so that it cannot break the message's line; characters
    // past those named are counted.
    QCOMPARE(text, u"A note file cannot hold these characters of the text: \u201C\u263A\u201D "
                   "(U+263A), U+2028, \u201C\U0001F600\u201D (U+1F600)"_s +
                       after + u". They will be saved as \"?\"."_s);
}

void tst_EditorWindow::everyByteSurvivesLoadAndSave()
{
    QTemporaryDir dir;
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    QFile in(dir.filePath(u"all.txt"_s));
    QVERIFY(in.open(QIODevice::WriteOnly) && in.write(bytes) == 256);
    // Closed before loading, so that all the bytes have left the buffer of this object and are in
    // the file.
    in.close();

    FakeDialog dialog;
    MainForm form(&dialog);
    QVERIFY(form.editor().loadFile(QFile::encodeName(in.fileName())));
    QVERIFY(!form.editor().isModified());
    QVERIFY(form.editor().saveFile(QFile::encodeName(dir.filePath(u"saved.txt"_s))));
    // CR (13) was a line end and comes back as CR LF; the unended last line gains its CR LF,
    // and the save one more.
    QCOMPARE(readBytes(dir.filePath(u"saved.txt"_s)),
             bytes.left(13) + "\r\n" + bytes.mid(14) + "\r\n\r\n");
}

void tst_EditorWindow::dialogsShowTheFilterCaption_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

void tst_EditorWindow::dialogsShowTheFilterCaption()
{
    QFETCH(bool, save);
    QTemporaryDir dir;
    // Each temporary QFile creates an empty file and closes it when it is destroyed at the end of
    // the statement; only the names matter here.
    for (const QString &name : {u"note.txt"_s, u"note.dat"_s, u"other.txt"_s})
        QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));

    QMainWindow parent;
    FileDialogs dialogs(&parent);
    QStringList captions;
    QStringList listed;
    answerNextModal(
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            // This name and "listView" below belong to the widgets inside Qt's own file dialog, so
            // the test depends on that dialog being shown and not one of the platform's.
            auto *combo = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
            QVERIFY(combo);
            for (int i = 0; i < combo->count(); ++i)
                captions.append(combo->itemText(i));
            // The pattern still filters what the dialog lists.
            dialog->setDirectory(dir.path());
            auto *view = dialog->findChild<QListView *>(u"listView"_s);
            QVERIFY(view);
            // The model reads the directory in the background, so its rows arrive later. The first
            // row does not mean that all are there, hence the further wait before they are listed.
            QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
            QTest::qWait(100);
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                listed.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
            // Sorted here, so that the comparison does not depend on the order in which the dialog
            // lists the files.
            listed.sort();
        },
        Qt::Key_Escape);
    // Blocks until the Escape above, so both lists are filled by the time they are compared.
    const QString chosen = save ? dialogs.chooseFileToSave(NoteEditor::Filter, {})
                                : dialogs.chooseFileToOpen(NoteEditor::Filter);
    QCOMPARE(chosen, QString());
    QCOMPARE(captions, QStringList{u"Text (.txt)"_s});
    QCOMPARE(listed, (QStringList{u"note.txt"_s, u"other.txt"_s}));
}

void tst_EditorWindow::qtFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");
    QTest::newRow("one pair") << u"Text (.txt)|*.txt"_s << u"Text (.txt) (*.txt)"_s;
    // The parts between the bars are taken two at a time, a caption and its pattern: "Text" with
    // "*.txt" and "All" with "*". Each pair becomes "caption (pattern)", and two semicolons join
    // the pairs, as QFileDialog expects.
    QTest::newRow("two pairs") << u"Text|*.txt|All|*"_s << u"Text (*.txt);;All (*)"_s;
}

void tst_EditorWindow::qtFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(toQtFilter(filter), qt);
}

void tst_EditorWindow::undoAfterSave()
{
    QTemporaryDir dir;
    FakeDialog dialog;
    MainForm form(&dialog);
    auto *text = form.findChild<NoteTextEdit *>(u"NoticeText"_s);
    QTest::keyClicks(text, u"abc"_s);
    // The save has to end the running undo step. Without that, "abc" and "de" would be one piece
    // of typing, and the first undo would take away all five letters.
    QVERIFY(form.editor().saveFile(QFile::encodeName(dir.filePath(u"saved.txt"_s))));
    QTest::keyClicks(text, u"de"_s);
    // The typing after the save is its own step, then the typing before it.
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form.noticeText(), u"abc"_s);
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form.noticeText(), QString());
    QTest::keyClick(text, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(form.noticeText(), u"abc"_s);
}

void tst_EditorWindow::everyBoxByKeyboard_data()
{
    // The key is the letter pressed together with Alt, and the answer is the word that the test
    // derives from the result of the call.
    QTest::addColumn<QString>("box");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("answer");
    QTest::newRow("question, Yes") << u"question"_s << Qt::Key_Y << u"yes"_s;
    QTest::newRow("question, No") << u"question"_s << Qt::Key_N << u"no"_s;
    QTest::newRow("question, Cancel") << u"question"_s << Qt::Key_C << u"cancel"_s;
    QTest::newRow("lossy save, Save") << u"lossy"_s << Qt::Key_S << u"save"_s;
    QTest::newRow("lossy save, Cancel") << u"lossy"_s << Qt::Key_C << u"cancel"_s;
    QTest::newRow("failure, OK") << u"failure"_s << Qt::Key_O << u"closed"_s;
    QTest::newRow("open dialog, Cancel") << u"open"_s << Qt::Key_C << u"cancel"_s;
    QTest::newRow("save dialog, Cancel") << u"save"_s << Qt::Key_C << u"cancel"_s;
}

void tst_EditorWindow::everyBoxByKeyboard()
{
    QFETCH(QString, box);
    QFETCH(Qt::Key, key);
    QFETCH(QString, answer);

    // GIVEN a box of the editor's
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The file dialogs tested here are the real ones, with the form as parent; the fake one only
    // satisfies the form's constructor.
    FileDialogs dialogs(&form);
    QStringList keys;
    bool stillUp = false;
    QTimer::singleShot(0, [&] {
        // A lambda cannot name itself, so it receives itself as an argument in order to try again.
        const auto press = [&](auto self) -> void {
            // An access key reaches a box only once it is the active window.
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || QApplication::activeWindow() != modal) {
                // The retry copies self, because press is a local of the outer lambda and is gone
                // when the timer fires. The other captures refer to variables of the test, which
                // is still blocked in the call that opened the box.
                QTimer::singleShot(10, [&, self] { self(self); });
                return;
            }
            // THEN every button has an access key of its own
            for (QAbstractButton *button : modal->findChildren<QPushButton *>())
                if (button->isVisible())
                    keys.append(QKeySequence::mnemonic(button->text()).toString());
            // WHEN its key is pressed with Alt, as a keyboard user answers
            QTest::keyClick(modal, key, Qt::AltModifier);
            // A box that the key left up fails the test instead of waiting for ever.
            QTimer::singleShot(5000, modal, [&stillUp, modal] {
                stillUp = true;
                modal->close();
            });
        };
        press(press);
    });
    QString got;
    if (box == u"question"_s) {
        const auto answered = form.askSaveChanges();
        got = answered == EditorView::Answer::Yes  ? u"yes"_s
              : answered == EditorView::Answer::No ? u"no"_s
                                                   : u"cancel"_s;
    } else if (box == u"lossy"_s) {
        got = form.confirmLossySave({0x263A}, 0) ? u"save"_s : u"cancel"_s;
    } else if (box == u"failure"_s) {
        form.reportFailure(u"/a/note: Permission denied"_s);
        got = u"closed"_s;
    } else {
        const QString name = box == u"open"_s ? dialogs.chooseFileToOpen(NoteEditor::Filter)
                                              : dialogs.chooseFileToSave(NoteEditor::Filter, {});
        got = name.isEmpty() ? u"cancel"_s : name;
    }
    // Checked first, since an answer that came from the forced close would say nothing about the
    // key.
    QVERIFY2(!stillUp, qPrintable(keys.join(u' ')));
    QCOMPARE(got, answer);
    QVERIFY(!keys.isEmpty());
    // A caption without an ampersand yields an empty sequence, so an empty entry means a button
    // without an access key.
    QVERIFY2(!keys.contains(QString()), qPrintable(keys.join(u' ')));
    // A set drops duplicates, so equal sizes mean that no two buttons share a key: Alt+Y, Alt+N
    // and Alt+C make 3 entries and 3 distinct ones.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
}

void tst_EditorWindow::droppedFileOpens_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<Qt::Key>("answer");
    QTest::addColumn<QString>("textAfter");
    // Key_unknown marks the row in which no question may appear, so no answer is armed for it.
    QTest::newRow("unchanged: opened at once") << false << Qt::Key_unknown << u"dropped\r\n"_s;
    QTest::newRow("changed, No: opened") << true << Qt::Key_N << u"dropped\r\n"_s;
    QTest::newRow("changed, Cancel: kept") << true << Qt::Key_Escape << u"typed"_s;
}

void tst_EditorWindow::droppedFileOpens()
{
    QFETCH(bool, changed);
    QFETCH(Qt::Key, answer);
    QFETCH(QString, textAfter);

    // GIVEN a window with text and a note file dragged from a file manager
    QTemporaryDir dir;
    QFile note(dir.filePath(u"dropped.txt"_s));
    // Nine bytes: seven letters, CR and LF.
    QVERIFY(note.open(QIODevice::WriteOnly) && note.write("dropped\r\n") == 9);
    note.close();
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.setNoticeText(u"typed"_s);
    if (!changed)
        form.editor().setModified(false);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(note.fileName())});
    auto *text = form.findChild<NoteTextEdit *>(u"NoticeText"_s);

    // WHEN it is dropped on the text
    bool asked = false;
    // Armed only where a question is due; otherwise the helper would go on polling for a dialog
    // that never comes.
    if (answer != Qt::Key_unknown)
        answerNextModal([&asked](QWidget *) { asked = true; }, answer);
    const QPoint at = text->viewport()->rect().center();
    // A drop follows an enter event, so both are sent, and to the viewport, which is the part of a
    // scroll area that receives drags. The events only point to the mime data, which therefore has
    // to outlive them.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(text->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(text->viewport(), &drop);
    QVERIFY(drop.isAccepted());

    // THEN, once the drop has ended, it is opened as Open opens a file, after the question
    if (changed)
        QTRY_VERIFY(asked);
    // The file is opened after the drop event has returned, so the text is polled for and not read
    // at once.
    QTRY_COMPARE(form.noticeText(), textAfter);
    QCOMPARE(asked, changed);
    // The path comes from the dropped data, so the open dialog must not have been used.
    QCOMPARE(dialog.opens, 0);
    // An opened file counts as unchanged, while text kept by Cancel is still unsaved.
    QCOMPARE(form.editor().isModified(), textAfter == u"typed"_s);
}

void tst_EditorWindow::sessionEndKeepsText_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("unsaved text") << true;
    QTest::newRow("nothing unsaved") << false;
}

void tst_EditorWindow::sessionEndKeepsText()
{
    QFETCH(bool, changed);
    QTemporaryDir dir;
    // Sends the rescued text into the temporary directory instead of the user's own state
    // directory. It has to be set before the quit event, during which the text is written.
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path()));
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.setNoticeText(u"unsaved"_s);
    if (!changed)
        form.editor().setModified(false);

    // The session manager's order to end arrives as the quit event: no question can be asked.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    // Removed before the checks, because a failing check returns from the test at once and would
    // leave the variable set for whatever runs later.
    qunsetenv("XDG_STATE_HOME");

    QVERIFY(!form.isVisible());
    // A directory that does not exist lists no files, so the row with nothing unsaved gets 0
    // whether or not the directory was made.
    const QStringList kept = QDir(dir.filePath(u"quillet"_s)).entryList(QDir::Files);
    QCOMPARE(kept.size(), changed ? 1 : 0);
    if (changed)
        QCOMPARE(readBytes(dir.filePath(u"quillet/"_s + kept.constFirst())),
                 QByteArray("unsaved\r\n"));
}

QTEST_MAIN(tst_EditorWindow)
#include "tst_editorwindow.moc"
