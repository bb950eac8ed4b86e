/*
 * Checks that a text box built on QPlainTextEdit gives back its note text character for character,
 * where QPlainTextEdit by itself would change some of it. Slots ending in _data fill the rows that
 * the slot of the same name fetches, and a new box is made for each run. Keys are simulated and
 * pastes go through the application's clipboard, which outlives a single test, so a test puts its
 * own data there before relying on it.
 */
#include "codepage.h"
#include "notefile.h"
#include "notetextedit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The display text of a note holding every byte value, line ends included.
QString everyByteText()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    // In ascending order LF (10) comes before CR (13), so the bytes hold each of them alone and no
    // CR LF pair.
    return notefile::JoinNoteLines(notefile::NoteLines(bytes).lines());
}

} // namespace

class tst_NoteTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void holdsTextExactly_data();
    void holdsTextExactly();
    void typing_data();
    void typing();
    void copyAndPasteKeepText();
    void pasteTakesPlainTextOnly_data();
    void pasteTakesPlainTextOnly();
    void changeNotifications();
    void readOnlyBoxSelectsAndCopiesByKeyboard();
};

void tst_NoteTextEdit::holdsTextExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("every byte value") << everyByteText();
    // QPlainTextEdit::toPlainText() turns a no-break space into a space, so noteText() cannot
    // simply pass its result on.
    QTest::newRow("no-break space and lone LF") << u"a\u00A0b\nc\r\n\n\r\n"_s;
    // The _s literal carries its length, so the leading NUL is part of the text and does not end
    // it.
    QTest::newRow("NUL and C1 controls") << QString(u"\0\u0081\u009D\t\r\n"_s);
    QTest::newRow("empty lines") << u"\r\n\r\n\r\n"_s;
    QTest::newRow("no final line end") << u"one\r\ntwo"_s;
}

void tst_NoteTextEdit::holdsTextExactly()
{
    QFETCH(QString, text);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    edit.setNoteText(text);
    QCOMPARE(edit.noteText(), text);
}

void tst_NoteTextEdit::typing_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("enterModifiers");
    QTest::newRow("Enter") << Qt::KeyboardModifiers();
    // QPlainTextEdit enters U+2028 for Shift+Enter; noteText() has to give CR LF for it, as for
    // Enter.
    QTest::newRow("Shift+Enter") << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void tst_NoteTextEdit::typing()
{
    QFETCH(Qt::KeyboardModifiers, enterModifiers);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    QTest::keyClicks(&edit, u"ab"_s);
    QTest::keyClick(&edit, Qt::Key_Return, enterModifiers);
    QTest::keyClicks(&edit, u"c"_s);
    QCOMPARE(edit.noteText(), u"ab\r\nc"_s);
}

void tst_NoteTextEdit::copyAndPasteKeepText()
{
    const QString text = u"x\u00A0y\nz\r\n\tend"_s;
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    edit.setNoteText(text);
    edit.selectAll();
    edit.copy();
    QCOMPARE(QApplication::clipboard()->text(), text);

    // copy() leaves the selection in place, so cut() takes the whole text. The two pastes then
    // stand end to end.
    edit.cut();
    QCOMPARE(edit.noteText(), QString());
    edit.paste();
    edit.paste();
    QCOMPARE(edit.noteText(), text + text);
}

void tst_NoteTextEdit::pasteTakesPlainTextOnly_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QString>("pasted");

    QTest::newRow("markdown first, plain text too")
        << QStringList{u"text/markdown"_s, u"text/plain"_s} << u"**plain**"_s;
    QTest::newRow("html and plain text")
        << QStringList{u"text/html"_s, u"text/plain"_s} << u"**plain**"_s;
    QTest::newRow("markdown alone") << QStringList{u"text/markdown"_s} << QString();
    QTest::newRow("html alone") << QStringList{u"text/html"_s} << QString();
}

void tst_NoteTextEdit::pasteTakesPlainTextOnly()
{
    QFETCH(QStringList, formats);
    QFETCH(QString, pasted);
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto *mime = new QMimeData;
    // The asterisks show how the text was read: taken as Markdown, they would be gone from the
    // box.
    for (const QString &format : formats)
        mime->setData(format, format == u"text/html"_s ? "<b>bold</b>" : "**plain**");
    QApplication::clipboard()->setMimeData(mime);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    edit.paste();
    QCOMPARE(edit.noteText(), pasted);
}

void tst_NoteTextEdit::changeNotifications()
{
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    QSignalSpy changes(&edit, &QPlainTextEdit::textChanged);
    edit.setNoteText(QString());
    QCOMPARE(changes.count(), 0);
    edit.setNoteText(u"a"_s);
    QCOMPARE(changes.count(), 1);
    // Equal text still notifies; empty text over an empty box, above, does not.
    edit.setNoteText(u"a"_s);
    QCOMPARE(changes.count(), 2);
    edit.setNoteText(QString());
    QCOMPARE(changes.count(), 3);
    QTest::keyClicks(&edit, u"b"_s);
    QCOMPARE(changes.count(), 4);
}

void tst_NoteTextEdit::readOnlyBoxSelectsAndCopiesByKeyboard()
{
    const QString text = u"read\u00A0only\r\nnote\r\n"_s;
    NoteTextEdit edit(NoteTextEdit::Mode::ReadOnly);
    edit.setNoteText(text);
    QTest::keyClicks(&edit, u"typed"_s);
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Delete);
    // With an empty clipboard the paste would change nothing even in an editable box, and the
    // check would prove nothing.
    QApplication::clipboard()->setText(u"pasted"_s);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit.noteText(), text);

    // Emptied so that the comparison below holds only if Ctrl+C wrote the text.
    QApplication::clipboard()->clear();
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), text);
    // Cutting copies but removes nothing.
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edit.noteText(), text);
}

QTEST_MAIN(tst_NoteTextEdit)
#include "tst_notetextedit.moc"
