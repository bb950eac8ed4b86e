/*
 * Drives the editor's main window as a user would, with key presses, menu actions and closing, and
 * compares its look, its text and the files it saves with exact values. Each test that needs a
 * window builds its own FakeDialog and a MainForm that is given its address, so no state passes
 * between tests. The dialog is declared first and so outlives the form. The fake counts the times
 * it is asked to save or open, while the question about unsaved changes is a real message box,
 * answered by a timer set beforehand.
 */
#include "commondialog.h"
#include "editorfakes.h"
#include "mainform.h"
#include "notetextedit.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker instead of empty bytes, so a failed save cannot
    // pass for an empty note.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs check on the next modal dialog as soon as it is shown, then presses key in it.
void answerNextModal(std::function<void(QWidget *)> check, Qt::Key key)
{
    // Call this before the step that opens the dialog, since that step blocks in the dialog's own
    // event loop, where the timer fires. While no modal widget is active the function sets itself
    // again, so it may run several times first.
    QTimer::singleShot(0, [check, key] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            answerNextModal(check, key);
            return;
        }
        // The check comes before the key, which closes the dialog. A QVERIFY or QCOMPARE that
        // fails in it returns from the check alone, so the key is still sent and the blocked
        // caller goes on.
        check(modal);
        QTest::keyClick(modal, key);
    });
}

} // namespace

class tst_EditorWindow : public QObject
{
    Q_OBJECT

private slots:
    void window();
    void menu();
    void typingMarksChanged();
    void question();
    void everyByteSurvivesLoadAndSave();
    void qtFilter_data();
    void qtFilter();
};

void tst_EditorWindow::window()
{
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    // Active, not merely exposed: QApplication::focusWidget() below is null until a window of the
    // program has the focus.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.windowTitle(), u"Quillet"_s);
    QCOMPARE(form.centralWidget()->size(), QSize(296, 106));
    // The menu bar's height depends on style and font, so it is asked for rather than written as a
    // number.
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
    // Twice the centres are compared, to stay in whole numbers. On a screen 1920 wide at 0, a
    // window 297 wide at 811 gives 1622 + 297 - 1920 = -1, and at 812 gives 1; both pass.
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
    form.findChild<QAction *>(u"fileopen"_s)->trigger();
    QCOMPARE(dialog.opens, 1);
}

void tst_EditorWindow::typingMarksChanged()
{
    FakeDialog dialog;
    MainForm form(&dialog);
    auto *text = form.findChild<NoteTextEdit *>(u"NoticeText"_s);
    QTest::keyClicks(text, u"ab"_s);
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(form.editor().Changed, 1);
    // Return puts in two characters, CR and LF, yet three Backspaces empty the four characters:
    // the first takes the pair at once.
    QCOMPARE(form.noticeText(), u"ab\r\n"_s);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Backspace);
    QCOMPARE(form.noticeText(), QString());
    // Changed records that an edit took place, not a difference from the start: it stays 1 though
    // the text is empty again.
    QCOMPARE(form.editor().Changed, 1);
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
            QVERIFY(box);
            QCOMPARE(box->text(), u"save changes ?"_s);
            QCOMPARE(box->windowTitle(), u"Quillet"_s);
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(),
                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // The cast gives both sides one type, as QCOMPARE needs: defaultButton() returns a
            // QPushButton, button() a QAbstractButton.
            QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()),
                     box->button(QMessageBox::Yes));
            checked = true;
        },
        Qt::Key_Escape);
    QVERIFY(!form.close());
    // Set only after every comparison in the check has passed, so this also fails if no dialog
    // came up.
    QVERIFY(checked);
    QVERIFY(form.isVisible());

    // Quit asks the same question; N answers No and the window closes.
    answerNextModal([](QWidget *) {}, Qt::Key_N);
    form.findChild<QAction *>(u"quit"_s)->trigger();
    QVERIFY(!form.isVisible());
    QCOMPARE(dialog.saves, 0);
}

void tst_EditorWindow::everyByteSurvivesLoadAndSave()
{
    QTemporaryDir dir;
    QByteArray bytes;
    // Each byte's index is its value, so left(13) below holds 0 to 12 and mid(14) holds 14 to 255,
    // leaving out just the CR.
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    QFile in(dir.filePath(u"all.txt"_s));
    QVERIFY(in.open(QIODevice::WriteOnly) && in.write(bytes) == 256);
    // Closing flushes the bytes to disk before the editor reads the file.
    in.close();

    FakeDialog dialog;
    MainForm form(&dialog);
    QVERIFY(form.editor().ShowNote(in.fileName()));
    QCOMPARE(form.editor().Changed, 0);
    QVERIFY(form.editor().SaveNote(dir.filePath(u"saved.txt"_s)));
    // CR (13) was a line end and comes back as CR LF; the unended last line gains its CR LF,
    // and the save one more.
    QCOMPARE(readBytes(dir.filePath(u"saved.txt"_s)),
             bytes.left(13) + "\r\n" + bytes.mid(14) + "\r\n\r\n");
}

void tst_EditorWindow::qtFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");
    // The description is kept whole even when it already shows a pattern in brackets; the real
    // pattern follows it in brackets of its own.
    QTest::newRow("one pair") << u"Text (.txt)|*.txt"_s << u"Text (.txt) (*.txt)"_s;
    QTest::newRow("two pairs") << u"Text|*.txt|All|*"_s << u"Text (*.txt);;All (*)"_s;
}

void tst_EditorWindow::qtFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(toQtFilter(filter), qt);
}

QTEST_MAIN(tst_EditorWindow)
#include "tst_editorwindow.moc"
