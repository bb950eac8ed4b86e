/*
 * Drives the Scintilla-based text box with keys, clipboard data, drag events and direct Scintilla
 * messages, and compares what it holds with what the note should be. Three forms of one text
 * matter: noteText() with CR LF line ends and lone LFs, bufferText() in UTF-8 with the soft ends
 * that break long lines on screen, and the code page bytes that writeNoteBytes() hands out in
 * chunks. Soft ends must show in the buffer only. Layout tests edit one box and give the resulting
 * text whole to a second box of the same size, whose buffer must then be equal. The clipboard is
 * shared by the tests, so each puts its own data there first.
 */
#include "notebuffer/notebuffer.h"
#include "notebytes/notebytes.h"
#include "notefile/codepage.h"
#include "notefile/notefile.h"
#include "notewidgets/notetextedit.h"
#include "softends.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace notebytes;
using namespace notewidgets;
using namespace Qt::StringLiterals;

// Lets a list of code points be a column of test data. It stands outside the unnamed namespace
// because the macro specializes a template of Qt's.
Q_DECLARE_METATYPE(QList<char32_t>)

namespace {

// Where a test pastes, beside a place in the text.
constexpr int AtEnd = -1;
// Both marks are negative, so neither can be taken for a caret position, which starts at 0.
constexpr int SelectAll = -2;

// The display text of a note file's content, as the note format defines it.
QString displayText(const QByteArray &content)
{
    // The expected text is made by the note functions alone, without a box, so comparing it with
    // noteText() tests the box against something it had no part in.
    return decodeNote(notefile::JoinNoteLines(notefile::NoteLines(content.toStdString())));
}

// The display text of a note holding every byte value, line ends included.
QString everyByteText()
{
    // LF (10) comes before CR (13) here, so the note holds each of them alone and no CR LF pair.
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return displayText(bytes);
}

// Presses the platform's first key for a standard action, as a user would.
void press(QWidget *widget, QKeySequence::StandardKey key)
{
    // The keys bound to an action differ between platforms, and an action may have none;
    // constFirst() needs at least one.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    QVERIFY(!bindings.isEmpty());
    QTest::keySequence(widget, bindings.constFirst());
}

// The parameter types pick the overload of SendScintilla() that takes two numbers. A literal 0
// passed straight to it as the last argument could equally become a null pointer.
long send(const NoteTextEdit &edit, unsigned int message, unsigned long wParam = 0, long lParam = 0)
{
    return edit.SendScintilla(message, wParam, lParam);
}

} // namespace

// Qt Test calls a _data slot once and then the slot it belongs to once for each row, so a row can
// fail without stopping the others.
class tst_NoteTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void holdsTextExactly_data();
    void holdsTextExactly();
    void screenReaderReadsRanges_data();
    void screenReaderReadsRanges();
    void noteFileShowsItsLines_data();
    void noteFileShowsItsLines();
    void noteBytesInChunks_data();
    void noteBytesInChunks();
    void noteBytesStopAtRefusedChunk();
    void lostCharactersFollowEdits();
    void longLinesBreak_data();
    void longLinesBreak();
    void editsKeepTheLinesAndTheirHistory_data();
    void editsKeepTheLinesAndTheirHistory();
    void longPasteIsLaidOutWhole_data();
    void longPasteIsLaidOutWhole();
    void typing_data();
    void typing();
    void copyAndPasteKeepText();
    void textFromOtherPrograms_data();
    void textFromOtherPrograms();
    void ownCopiesKeepLoneLineFeeds_data();
    void ownCopiesKeepLoneLineFeeds();
    void pasteTakesPlainTextOnly_data();
    void pasteTakesPlainTextOnly();
    void dropsOfAddresses_data();
    void dropsOfAddresses();
    void changeNotifications();
    void readOnlyBoxSelectsAndCopiesByKeyboard();
};

void tst_NoteTextEdit::holdsTextExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("every byte value") << everyByteText();
    QTest::newRow("no-break space and lone LF") << u"a\u00A0b\nc\r\n\n\r\n"_s;
    // The literal keeps its length, so the text starts with a NUL and has six characters; read as
    // a NUL-terminated string it would be empty.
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

void tst_NoteTextEdit::noteFileShowsItsLines_data()
{
    // The rows give only the file's bytes. What the box should show is worked out from them by
    // displayText().
    QTest::addColumn<QByteArray>("content");
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QTest::newRow("every byte value") << all;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line end") << QByteArray("\r\n");
    QTest::newRow("lone LF inside and at the end") << QByteArray("a\nb\n");
    // A lone CR ends a line in a note file and is shown as CR LF, while a lone LF stays inside its
    // line as it is.
    QTest::newRow("lone CR lines") << QByteArray("a\rb\r");
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb");
    QTest::newRow("LF after CR LF") << QByteArray("a\r\n\nb\r\n");
    // The length is given because the content begins with a NUL, at which the constructor would
    // otherwise stop.
    QTest::newRow("NUL and no-break space") << QByteArray("\0\xa0\x81", 3);
}

void tst_NoteTextEdit::noteFileShowsItsLines()
{
    QFETCH(QByteArray, content);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    // With text already in the box, setNoteFile() has to replace it and not add to it. Without
    // this step the row with empty content would pass even if the call did nothing.
    edit.setNoteText(u"before"_s);
    edit.setNoteFile(content.toStdString());
    QCOMPARE(edit.noteText(), displayText(content));
}

void tst_NoteTextEdit::noteBytesInChunks_data()
{
    // The bytes column leaves out the LF that the test puts before the paste and the CR LF written
    // after the last line; the test adds both when it compares. The chunks column counts the calls
    // made to the receiver.
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<char32_t>>("lost");
    QTest::addColumn<int>("chunks");
    // A chunk of text, then the last line's CR LF.
    QTest::newRow("line ends and code page")
        << u"a\u20AC\nb\u00A0"_s << QByteArray("a\x80\r\nb\xa0") << QList<char32_t>{} << 2;
    // Each lost character is written as a question mark, but listed once, in the order first met:
    // U+2028 stands twice in the text and once in the list.
    QTest::newRow("separators are lost characters")
        << u"a\u2028b\u2029c\u2028"_s << QByteArray("a?b?c?") << QList<char32_t>{0x2028, 0x2029}
        << 2;
    // U+1F600 takes two UTF-16 units, yet gives one question mark and one entry in the list, not
    // two halves.
    QTest::newRow("a pair is one character")
        << u"\U0001F600!\u263A"_s << QByteArray("?!?") << QList<char32_t>{0x1F600, 0x263A} << 2;
    // Seven characters have no place in the code page. All seven become question marks, and only
    // the list stops at five, the limit passed to lostCharacters().
    QTest::newRow("at most five lost characters")
        << u"\u0100\u0101\u0102\n\u0103\u0104\u0105\u0106"_s << QByteArray("???\r\n????")
        << QList<char32_t>{0x100, 0x101, 0x102, 0x103, 0x104} << 2;
    // Lines of 999 bytes and their line ends: pieces of four megabytes and the rest, encoded
    // apart and written in order.
    const QString line = QString(999, u'x') + u'\n';
    // In the buffer a line takes 999 bytes and a CR LF, so 9000 lines make 9,009,000 bytes. That
    // is two full pieces and a rest, and the closing CR LF is the fourth chunk.
    QTest::newRow("nine megabytes")
        << line.repeated(9000) << (QByteArray(999, 'x') + "\r\n").repeated(9000)
        << QList<char32_t>{} << 4;
    // Three buffer bytes a character: the pieces must not cut one.
    const QString euros = QString(999, u'\u20AC') + u'\n';
    // Here 999 characters of three bytes and a CR LF make 2999 bytes, and 1500 lines about 4.5
    // million: two pieces and the closing CR LF. The written bytes come to only 1.5 million, so
    // the pieces are measured in the buffer and not in the output.
    QTest::newRow("pieces between characters")
        << euros.repeated(1500) << (QByteArray(999, '\x80') + "\r\n").repeated(1500)
        << QList<char32_t>{} << 3;
}

void tst_NoteTextEdit::noteBytesInChunks()
{
    QFETCH(QString, pasted);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<char32_t>, lost);
    QFETCH(int, chunks);
    auto *mime = new QMimeData;
    mime->setText(pasted);
    QApplication::clipboard()->setMimeData(mime);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    // A held lone LF comes out as LF beside the pasted text.
    edit.setNoteText(u"\n"_s);
    // The paste goes in at the caret, so the caret is moved behind the held LF; the expected bytes
    // begin with that LF.
    press(&edit, QKeySequence::MoveToEndOfDocument);
    press(&edit, QKeySequence::Paste);
    QByteArray written;
    int puts = 0;
    // The receiver returns true to be given the next chunk. Chunks are joined in the order they
    // arrive, so pieces handed over out of order would fail the comparison below.
    QVERIFY(edit.writeNoteBytes([&](std::string_view chunk) {
        written += toByteArray(chunk);
        ++puts;
        return true;
    }));
    // Every line is followed by CR LF, the last one too.
    QCOMPARE(written, "\n" + bytes + "\r\n");
    QCOMPARE(puts, chunks);
    const std::vector<char32_t> found = edit.lostCharacters(5).characters();
    QCOMPARE(QList<char32_t>(found.begin(), found.end()), lost);
}

void tst_NoteTextEdit::noteBytesStopAtRefusedChunk()
{
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    std::string content;
    for (int i = 0; i < 3200; ++i)
        content += std::string(999, 'x') + '\r';
    edit.setNoteFile(std::move(content));
    int puts = 0;
    // The receiver takes the first chunk and refuses the second, as ++puts < 2 holds for 1 and not
    // for 2. writeNoteBytes() must then return false and not call it again, or puts would go past
    // 2.
    QVERIFY(!edit.writeNoteBytes([&puts](std::string_view) { return ++puts < 2; }));
    QCOMPARE(puts, 2);
}

void tst_NoteTextEdit::lostCharactersFollowEdits()
{
    using Lost = std::vector<char32_t>;
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    // U+0100 is not in code page 1252, so it is lost on saving.
    edit.setNoteText(u"a\u0100"_s);
    QCOMPARE(edit.lostCharacters(5).characters(), Lost{0x100});
    // The byte FF is a character of the code page and can be written back, so nothing is lost. The
    // character found before the new file was set must be forgotten.
    edit.setNoteFile("b\xff\r");
    QCOMPARE(edit.lostCharacters(5).characters(), Lost{});
    press(&edit, QKeySequence::MoveToEndOfDocument);
    // QTest::keyClicks() sends a widget Latin-1 characters only, so this one is sent as a key
    // event that carries its own text.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, u"\u263A"_s);
    QApplication::sendEvent(&edit, &typed);
    QCOMPARE(edit.lostCharacters(5).characters(), Lost{0x263A});
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.lostCharacters(5).characters(), Lost{});
    // Undo brings the character back, and the next save finds it again.
    press(&edit, QKeySequence::Undo);
    // One undo takes back the Backspace alone: the typed character returns and the file's text
    // stays.
    QCOMPARE(edit.noteText(), u"b\u00FF\r\n\u263A"_s);
    QCOMPARE(edit.lostCharacters(5).characters(), Lost{0x263A});
}

void tst_NoteTextEdit::longLinesBreak_data()
{
    QTest::addColumn<QString>("line");
    QString unbroken(300000, u'x');
    // Every seventh character, from the first on, takes two bytes in UTF-8, so seven characters
    // make eight bytes. A break placed by counting bytes as characters would drift and could cut
    // one in half.
    for (qsizetype i = 0; i < unbroken.size(); i += 7)
        unbroken[i] = u'\u00E9';
    QString words;
    while (words.size() < 300000)
        words += u"word "_s;
    QString mixed;
    // Each round has 16 UTF-16 units, among them a control character, a lone LF, a surrogate pair
    // and a combining mark, so that breaks fall next to characters of very different widths and
    // byte lengths.
    for (int i = 0; i < 2000; ++i)
        mixed += u"W\tiii \u0001\u00A0\n\U0001F600 \u4E2D\u0301 -"_s;
    QTest::newRow("words") << words;
    QTest::newRow("no blank, two bytes a character here and there") << unbroken;
    QTest::newRow("tabs, marks, lone LFs and characters from elsewhere") << mixed;
    // This line fits the box, so it must get no soft end at all.
    QTest::newRow("short") << u"a short line"_s;
}

void tst_NoteTextEdit::longLinesBreak()
{
    QFETCH(QString, line);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    edit.resize(297, 105);
    edit.show();
    // Where lines break depends on the width of the viewport, so the window is on screen before
    // the text is set and before the right edge is read.
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const QString text = u"short line\r\n"_s + line + u"\r\nlast"_s;
    edit.setNoteText(text);
    QCOMPARE(edit.noteText(), text);
    // The box breaks the lines itself: each buffer line is one line on screen, and Scintilla
    // draws none past the text's right edge.
    const long lines = send(edit, QsciScintillaBase::SCI_GETLINECOUNT);
    const long rightEdge = edit.viewport()->width() - 4;
    for (long i = 0; i < lines; ++i) {
        const auto row = static_cast<unsigned long>(i);
        // SCI_LINELENGTH counts the characters that end the line, so the two bytes of a CR LF are
        // allowed on top of the limit for a soft line.
        QVERIFY(send(edit, QsciScintillaBase::SCI_LINELENGTH, row) <=
                long(notebuffer::SoftLineBytes) + 2);
        const long end = send(edit, QsciScintillaBase::SCI_GETLINEENDPOSITION, row);
        // This message takes the position as its second argument; the first is unused and stays 0.
        const long x = send(edit, QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, end);
        if (x >= rightEdge)
            QFAIL(qPrintable(u"line %1 ends at %2, past %3"_s.arg(i).arg(x).arg(rightEdge)));
    }
    // The text has three lines of its own, so more than three in the buffer means that soft ends
    // were added. The long texts must have them and the short one must not.
    QCOMPARE(lines > 3, line.size() > 100);
    // Between words, a line ends after a blank.
    for (long i = 1; line.contains(u"word"_s) && i + 2 < lines; ++i) {
        // The byte at end - 1 is the last one before the soft end. The loop leaves out the first
        // line, which is "short line", and the final two: the long line's remainder, which ends in
        // CR LF, and "last".
        const long end =
            send(edit, QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(i));
        QCOMPARE(edit.bufferText()[std::size_t(end - 1)], ' ');
    }
    // Ctrl+End shows the end without scrolling sideways.
    press(&edit, QKeySequence::MoveToEndOfDocument);
    QCOMPARE(send(edit, QsciScintillaBase::SCI_GETXOFFSET), 0L);
    // With the short text the bound is 3 - 10 and holds anyway; it tells something only for the
    // long ones.
    QVERIFY(send(edit, QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) > lines - 10);

    // Keys step over a soft end: Delete before it and Backspace after it take a character of
    // the note, and Right and Left move one character of it.
    if (lines > 3) {
        const long end = send(edit, QsciScintillaBase::SCI_GETLINEENDPOSITION, 1);
        // A UTF-8 text never has more UTF-16 units than bytes: one to three bytes give one unit,
        // and four bytes give two. Room for one unit per byte is therefore enough.
        std::u16string before(std::size_t(end), u'\0');
        // The position turned into an index of the note's text, to take the same characters out of
        // the expected text below. The part converted stops before the soft end, and its CR LF
        // counts as two units, as it does in the text.
        const auto at = qsizetype(
            notebuffer::toText(edit.bufferText().substr(0, std::size_t(end)), before.data()));
        // The caret is compared by text offset and not by buffer position, because a soft end
        // takes a byte in the buffer but none in the text. A key that only crossed the soft end
        // would leave the offset unchanged and fail.
        const auto offset = [&] {
            const auto caret = std::size_t(send(edit, QsciScintillaBase::SCI_GETCURRENTPOS));
            return edit.desktopOffsetOf(long(caret));
        };
        send(edit, QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(end));
        const std::size_t startOffset = offset();
        QTest::keyClick(&edit, Qt::Key_Right);
        QCOMPARE(offset(), startOffset + 1);
        QTest::keyClick(&edit, Qt::Key_Left);
        QCOMPARE(offset(), startOffset);
        // The places just before and just after a soft end have the same text offset, so Left may
        // have left the caret at either. It is set again so that Delete really starts before the
        // soft end.
        send(edit, QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(end));
        QTest::keyClick(&edit, Qt::Key_Delete);
        QString expected = text;
        // The character to go is the first one after the soft end. Had Delete removed only the
        // soft end, the note would be unchanged.
        expected.remove(at, 1);
        QCOMPARE(edit.noteText(), expected);
        // A soft end is one byte, so end + 1 is the place right after it. Backspace there has to
        // take the character before the soft end, which is at - 1 in the text.
        send(edit, QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(end + 1));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        expected.remove(at - 1, 1);
        QCOMPARE(edit.noteText(), expected);
    }
}

void tst_NoteTextEdit::editsKeepTheLinesAndTheirHistory_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("CR LF lines")
        << u"first line of the note\r\nsecond one, longer than the box is wide and then some\r\nend"_s;
    // Set as note text, these LFs are held inside one line and do not end it, so the twenty parts
    // are broken as a single long line.
    QTest::newRow("lone LFs") << QString(u"a line with a lone LF in it\n"_s).repeated(20);
    // With no blank to break after, the word has to be broken between letters.
    QTest::newRow("one long word") << QString(400, u'q');
}

void tst_NoteTextEdit::editsKeepTheLinesAndTheirHistory()
{
    // Typing that moves words to the next line, a paste and a deletion: the text is each time
    // what the edits made, laid out as a whole text of it would be; undo gives back every
    // state, redo every state again.
    QFETCH(QString, text);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    edit.resize(297, 105);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setNoteText(text);
    // The box to compare with needs the same size as the edited one, since another width would
    // break the lines elsewhere.
    NoteTextEdit whole(NoteTextEdit::Mode::Editable);
    whole.resize(297, 105);
    whole.show();
    QVERIFY(QTest::qWaitForWindowExposed(&whole));
    // One entry for each edit below, after the text at the start. Undo and redo later walk through
    // this list.
    QStringList states{text};
    // The buffers include the soft ends, so they are equal only if an edit left the lines broken
    // just as a fresh layout breaks them. Comparing noteText() would not show a difference.
    const auto check = [&] {
        whole.setNoteText(edit.noteText());
        QCOMPARE(edit.bufferText(), whole.bufferText());
    };
    // A buffer position; no soft end stands before it, so it is also offset 5 of the text, as the
    // check with left(5) below expects.
    send(edit, QsciScintillaBase::SCI_GOTOPOS, 5);
    QTest::keyClicks(&edit, u"inserted words push the rest on "_s);
    states << edit.noteText();
    check();
    QVERIFY(edit.noteText().startsWith(text.left(5) + u"inserted words"_s));
    QApplication::clipboard()->setText(QString(u"pasted "_s).repeated(30));
    press(&edit, QKeySequence::MoveToEndOfDocument);
    press(&edit, QKeySequence::Paste);
    states << edit.noteText();
    check();
    // These are buffer positions, and soft ends between them count too. How many characters of the
    // note go is not fixed here; the state is read from the box afterwards.
    send(edit, QsciScintillaBase::SCI_SETSELECTION, 3, 60);
    QTest::keyClick(&edit, Qt::Key_Delete);
    states << edit.noteText();
    check();
    // Four states make three undo steps. All the keys typed must therefore be undone together, and
    // soft ends moved by an edit must go back with it and not as a step of their own.
    for (qsizetype i = states.size() - 2; i >= 0; --i) {
        press(&edit, QKeySequence::Undo);
        QCOMPARE(edit.noteText(), states[i]);
        check();
    }
    for (qsizetype i = 1; i < states.size(); ++i) {
        // Redo is sent as Ctrl+Y itself, because the first key that press() would find for it
        // differs between platforms.
        QTest::keyClick(&edit, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(edit.noteText(), states[i]);
        check();
    }
}

void tst_NoteTextEdit::longPasteIsLaidOutWhole_data()
{
    // What the box holds before the paste, and where the paste goes: the caret's place in it
    // (AtEnd, or SelectAll for over everything).
    QTest::addColumn<QString>("before");
    // Positions count bytes of the buffer. The rows use 0 and 7, which lie before any soft end and
    // in ASCII text, so they are offsets of the text as well: 7 comes right after "a short".
    QTest::addColumn<int>("caret");
    QTest::newRow("into an empty box") << QString() << 0;
    QTest::newRow("after the last line's end") << u"a first line\r\n"_s << AtEnd;
    QTest::newRow("over everything") << u"words that go "_s.repeated(50) << SelectAll;
    QTest::newRow("into the middle of a line") << u"a short line\r\nand another"_s << 7;
    QTest::newRow("at the start, before a long line")
        << u"words that go "_s.repeated(50) + u"\r\nend"_s << 0;
}

void tst_NoteTextEdit::longPasteIsLaidOutWhole()
{
    QFETCH(QString, before);
    QFETCH(int, caret);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    edit.resize(297, 105);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setNoteText(before);
    // GIVEN a paste of a few megabytes of lines of words, long enough to be laid out in pieces
    const QString pasted =
        u"a line of ordinary words, longer than the box is wide, and then some more\n"_s.repeated(
            60000) +
        u"and a last line without its end"_s;
    QApplication::clipboard()->setText(pasted);
    if (caret == SelectAll)
        press(&edit, QKeySequence::SelectAll);
    else if (caret == AtEnd)
        press(&edit, QKeySequence::MoveToEndOfDocument);
    else
        send(edit, QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(caret));
    // WHEN it is pasted
    press(&edit, QKeySequence::Paste);
    // THEN the text is the paste put there, laid out as a whole text of it would be
    const qsizetype at = caret == SelectAll ? 0 : caret == AtEnd ? before.size() : caret;
    // Pasted LFs end lines, so each becomes CR LF in the note, and the length used for the caret
    // below counts both characters.
    const QString inserted = QString(pasted).replace(u'\n', u"\r\n"_s);
    const QString expected =
        caret == SelectAll ? inserted : before.left(at) + inserted + before.mid(at);
    QCOMPARE(edit.noteText(), expected);
    NoteTextEdit whole(NoteTextEdit::Mode::Editable);
    whole.resize(297, 105);
    whole.show();
    QVERIFY(QTest::qWaitForWindowExposed(&whole));
    // The second box gets the finished text at once, so its buffer shows the line breaks that the
    // paste, laid out in pieces, has to arrive at.
    whole.setNoteText(expected);
    QVERIFY(edit.bufferText() == whole.bufferText());
    // AND the caret stands right after the paste (the texts are ASCII: a byte a character)
    const auto position = std::size_t(send(edit, QsciScintillaBase::SCI_GETCURRENTPOS));
    // The buffer up to the caret holds soft ends that are no part of the note. They are taken out
    // before its length is compared.
    QCOMPARE(qsizetype(withoutSoftEnds(edit.bufferText().substr(0, position)).size()),
             at + inserted.size());
    // AND undo gives back the text before it, redo the paste
    press(&edit, QKeySequence::Undo);
    // However many pieces the paste was laid out in, a single undo has to take all of it back,
    // with the text it replaced.
    QCOMPARE(edit.noteText(), before);
    QTest::keyClick(&edit, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(edit.noteText(), expected);
}

void tst_NoteTextEdit::typing_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("enterModifiers");
    QTest::newRow("Enter") << Qt::KeyboardModifiers();
    // Both keys must end the line with CR LF; Shift does not make a lone LF or a separator.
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
    press(&edit, QKeySequence::SelectAll);
    press(&edit, QKeySequence::Copy);
    // On the clipboard's plain text a line end is an LF like the lone one, so the two cannot be
    // told apart there. The pastes below still give back the exact text, so the box must read it
    // from a format of its own.
    QCOMPARE(QApplication::clipboard()->text(), u"x\u00A0y\nz\n\tend"_s);

    press(&edit, QKeySequence::Cut);
    QCOMPARE(edit.noteText(), QString());
    press(&edit, QKeySequence::Paste);
    // The second paste goes in where the first left the caret, so the copies follow each other
    // without a line end between.
    press(&edit, QKeySequence::Paste);
    QCOMPARE(edit.noteText(), text + text);
}

void tst_NoteTextEdit::textFromOtherPrograms_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("noteText");

    // Each row is made twice, since a paste and a drop reach the box by different events but must
    // give the same note.
    for (const QString &how : {u"paste"_s, u"drop"_s}) {
        // Names the row and fills its first column, so that a call adds only the three others:
        // html, plain and noteText.
        const auto row = [&how](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(how), name) << how;
        };
        row("LF ends lines") << QString() << u"one\ntwo\n"_s << u"one\r\ntwo\r\n"_s;
        row("CR LF ends lines") << QString() << u"one\r\ntwo"_s << u"one\r\ntwo"_s;
        row("CR ends lines") << QString() << u"one\rtwo\r"_s << u"one\r\ntwo\r\n"_s;
        // Only a CR directly followed by LF counts as one end. The text has CR LF and LF after a,
        // two CRs after b, and LF then CR after c, which are two ends each time.
        row("mixed line ends") << QString() << u"a\r\n\nb\r\rc\n\r"_s
                               << u"a\r\n\r\nb\r\n\r\nc\r\n\r\n"_s;
        row("a #SHOW line") << QString() << u"note\n#SHOW\n"_s << u"note\r\n#SHOW\r\n"_s;
        row("html beside plain text")
            << u"<p>note</p><p>#SHOW</p>"_s << u"note\n#SHOW"_s << u"note\r\n#SHOW"_s;
        // A buffer holds a lone LF as the bytes of U+2028, so a real U+2028 from another program
        // must be kept apart from it and must come back as itself, not as a line end.
        row("separators are characters")
            << QString() << u"a\u2028b\u2029c\n"_s << u"a\u2028b\u2029c\r\n"_s;
    }
}

void tst_NoteTextEdit::textFromOtherPrograms()
{
    QFETCH(QString, how);
    QFETCH(QString, html);
    QFETCH(QString, plain);
    QFETCH(QString, noteText);

    // GIVEN data as another program offers it
    auto *mime = new QMimeData;
    if (!html.isEmpty())
        mime->setHtml(html);
    mime->setText(plain);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    edit.resize(300, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    // WHEN it is pasted or dropped into the box
    if (how == u"paste"_s) {
        // The clipboard takes ownership of the data here. A drop event does not, so the other
        // branch deletes it once the events are done.
        QApplication::clipboard()->setMimeData(mime);
        press(&edit, QKeySequence::Paste);
    } else {
        // The events go to the viewport, the child widget that receives a scroll area's drags. The
        // box is empty, so the point does not affect where the text lands.
        const QPoint at = edit.viewport()->rect().center();
        // A drop is sent the way a real drag arrives: enter, then move, then drop.
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit.viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit.viewport(), &drop);
        QVERIFY(drop.isAccepted());
        delete mime;
    }

    // THEN its line ends are the note's line ends, and nothing else changed
    QCOMPARE(edit.noteText(), noteText);
    notefile::LostCharacters lost(5);
    // Only the record of lost characters is wanted here; the encoded bytes are dropped.
    notefile::encodeCp1252(textView(edit.noteText()), &lost);
    const std::vector<char32_t> &found = lost.characters();
    QCOMPARE(std::find(found.begin(), found.end(), 0x2028) != found.end(),
             plain.contains(QChar::LineSeparator));
}

void tst_NoteTextEdit::ownCopiesKeepLoneLineFeeds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("desktopText");
    QTest::addColumn<QString>("plainPasted");
    QTest::newRow("CR LF") << u"a\r\nb"_s << u"a\nb"_s << u"a\r\nb"_s;
    // The three columns differ in this row: the note tells the lone LF from the line end, the
    // desktop text shows both as LF, and plain text pasted back can only make both CR LF.
    QTest::newRow("lone LF inside a line") << u"a\nb\r\n"_s << u"a\nb\n"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("the last line, ended") << u"x\r\ny\r\n"_s << u"x\ny\n"_s << u"x\r\ny\r\n"_s;
    QTest::newRow("the last line, unended") << u"x\r\ny"_s << u"x\ny"_s << u"x\r\ny"_s;
    QTest::newRow("separators, a no-break space")
        << u"c\u2028\u00A0\u2029"_s << u"c\u2028\u00A0\u2029"_s << u"c\u2028\u00A0\u2029"_s;
}

void tst_NoteTextEdit::ownCopiesKeepLoneLineFeeds()
{
    QFETCH(QString, text);
    QFETCH(QString, desktopText);
    QFETCH(QString, plainPasted);
    // The source is a read-only box, so copying out of one has to carry the exact text too.
    NoteTextEdit from(NoteTextEdit::Mode::ReadOnly);
    from.setNoteText(text);
    press(&from, QKeySequence::SelectAll);
    press(&from, QKeySequence::Copy);
    // Another program reads the plain text with the desktop's line ends.
    QCOMPARE(QApplication::clipboard()->text(), desktopText);
    // The other of the two programs reads every character as it was.
    NoteTextEdit own(NoteTextEdit::Mode::Editable);
    // The clipboard still holds all that the first box put there, its own format included. This
    // paste has to come before the data is replaced below.
    press(&own, QKeySequence::Paste);
    QCOMPARE(own.noteText(), text);
    // Plain text alone, as another program gives it back: its LFs end lines.
    auto *plain = new QMimeData;
    // Taking over the text alone drops the box's own format, so the last paste has nothing but the
    // LFs to go by. The old text is read before setMimeData() replaces the data.
    plain->setText(QApplication::clipboard()->text());
    QApplication::clipboard()->setMimeData(plain);
    NoteTextEdit other(NoteTextEdit::Mode::Editable);
    press(&other, QKeySequence::Paste);
    QCOMPARE(other.noteText(), plainPasted);
}

void tst_NoteTextEdit::pasteTakesPlainTextOnly_data()
{
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<QString>("pasted");

    QTest::newRow("markdown first, plain text too")
        << QStringList{u"text/markdown"_s, u"text/plain"_s} << u"**plain**"_s;
    // The HTML says "bold" and the plain text says "**plain**", so the result shows which of the
    // two was used.
    QTest::newRow("html and plain text")
        << QStringList{u"text/html"_s, u"text/plain"_s} << u"**plain**"_s;
    // With no plain text offered the paste must leave the box empty, not fall back on another
    // format.
    QTest::newRow("markdown alone") << QStringList{u"text/markdown"_s} << QString();
    QTest::newRow("html alone") << QStringList{u"text/html"_s} << QString();
}

void tst_NoteTextEdit::pasteTakesPlainTextOnly()
{
    QFETCH(QStringList, formats);
    QFETCH(QString, pasted);
    auto *mime = new QMimeData;
    for (const QString &format : formats)
        mime->setData(format, format == u"text/html"_s ? "<b>bold</b>" : "**plain**");
    QApplication::clipboard()->setMimeData(mime);
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    press(&edit, QKeySequence::Paste);
    QCOMPARE(edit.noteText(), pasted);
}

void tst_NoteTextEdit::dropsOfAddresses_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("readOnly");
    // The path handed on, as the file system's bytes; empty when the drop is refused.
    QTest::addColumn<QByteArray>("opened");

    const QUrl file = QUrl::fromLocalFile(u"/tmp/a note.txt"_s);
    QTest::newRow("one local file") << QList{file} << false << "/tmp/a note.txt"_ba;
    // %E9 stands for the single byte E9, which is not valid UTF-8 before ".txt". Passed on as
    // text, the byte would be replaced and the file not found, so the path is handed on as bytes.
    QTest::newRow("a name that is not UTF-8")
        << QList{QUrl::fromEncoded("file:///tmp/caf%E9.txt")} << false << "/tmp/caf\xe9.txt"_ba;
    QTest::newRow("this machine by name")
        << QList{QUrl(u"file://localhost/tmp/b.txt"_s)} << false << "/tmp/b.txt"_ba;
    // QUrl::isLocalFile() goes by the scheme and accepts this address too, so the host has to be
    // looked at as well. An empty host and localhost mean this machine.
    QTest::newRow("another machine's file")
        << QList{QUrl(u"file://elsewhere/tmp/b.txt"_s)} << false << QByteArray();
    QTest::newRow("two local files")
        << QList{file, QUrl::fromLocalFile(u"/tmp/b.txt"_s)} << false << QByteArray();
    QTest::newRow("a remote address")
        << QList{QUrl(u"https://example.org/a.txt"_s)} << false << QByteArray();
    QTest::newRow("a local file on the read-only box") << QList{file} << true << QByteArray();
}

void tst_NoteTextEdit::dropsOfAddresses()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, readOnly);
    QFETCH(QByteArray, opened);

    // GIVEN addresses with their text beside them, as a file manager or a browser drags them
    QMimeData mime;
    // The events only point to this data and do not take it over; as a local variable it outlives
    // them all.
    mime.setUrls(urls);
    // The address is offered as plain text too, which a box that accepts text drops could insert.
    // The last check, that the note is still "kept", would show that.
    mime.setText(urls.constFirst().toString());
    NoteTextEdit edit(readOnly ? NoteTextEdit::Mode::ReadOnly : NoteTextEdit::Mode::Editable);
    edit.setNoteText(u"kept\r\n"_s);
    edit.resize(300, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QSignalSpy dropped(&edit, &NoteTextEdit::fileDropped);

    // WHEN they are dragged over the box and dropped
    const QPoint at = edit.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit.viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit.viewport(), &drop);

    // THEN only one local file is taken, and only as a file to open: never as text
    QCOMPARE(enter.isAccepted(), !opened.isEmpty());
    QCOMPARE(move.isAccepted(), !opened.isEmpty());
    QCOMPARE(drop.isAccepted(), !opened.isEmpty());
    QCOMPARE(dropped.count(), opened.isEmpty() ? 0 : 1);
    // The first argument of the first signal is the path in bytes.
    if (!opened.isEmpty())
        QCOMPARE(dropped.constFirst().constFirst().toByteArray(), opened);
    QCOMPARE(edit.noteText(), u"kept\r\n"_s);
}

void tst_NoteTextEdit::changeNotifications()
{
    NoteTextEdit edit(NoteTextEdit::Mode::Editable);
    QSignalSpy changes(&edit, &NoteTextEdit::textChanged);
    edit.setNoteText(QString());
    QCOMPARE(changes.count(), 0);
    edit.setNoteText(u"a"_s);
    QCOMPARE(changes.count(), 1);
    // Setting equal text notifies again, and once only, although the old text is replaced. Empty
    // text over an empty box, above, is the case that stays silent.
    edit.setNoteText(u"a"_s);
    QCOMPARE(changes.count(), 2);
    edit.setNoteText(QString());
    QCOMPARE(changes.count(), 3);
    // One typed character gives one notification.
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
    // Something has to be there to paste, or Ctrl+V would leave any box unchanged.
    QApplication::clipboard()->setText(u"pasted"_s);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit.noteText(), text);

    // Cleared so that the text left from above cannot be mistaken for what Ctrl+C puts there.
    QApplication::clipboard()->clear();
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"read\u00A0only\nnote\n"_s);
    // The box's own format holds the note's text in UTF-8 with its CR LFs, beside the plain text,
    // where line ends are LF.
    QCOMPARE(QApplication::clipboard()->mimeData()->data(u"application/x-notice-note-text"_s),
             text.toUtf8());
    // Cutting copies but removes nothing.
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edit.noteText(), text);
}

void tst_NoteTextEdit::screenReaderReadsRanges_data()
{
    // A note file's content, and an offset of its text to read around.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("at");
    QTest::newRow("a NUL first") << "\0ab\r\ncd"_ba << 0;
    // Offset 8 is the byte 80, which code page 1252 reads as the euro sign. It takes three bytes
    // in the buffer, so offsets and buffer positions part from here on.
    QTest::newRow("a lone LF and a character beyond the BMP") << "one\ntwo \x80 three\r\n"_ba << 8;
    QByteArray lines;
    for (int i = 0; i < 20000; ++i)
        lines += "line " + QByteArray::number(i) + " of many\r\n";
    // The lines come to about 369,000 characters with one LF each, so the offset lies well inside
    // the text, with thousands of line ends before it.
    QTest::newRow("far into a note of many marks") << lines << 300000;
    // The blank at 7000 leaves one word of nearly 143,000 letters up to the NUL at 150000. The
    // offset is ten letters before that NUL, in a word and a line that run over many soft ends.
    QTest::newRow("a long line held in soft pieces")
        << QByteArray(150000, 'w').replace(7000, 1, " ") + "\0 end\r\n"_ba << 149990;
}

// A screen reader's requests are answered from the buffer at the offsets asked, with the text
// that the whole text holds there, NUL read as U+2400 SYMBOL FOR NULL.
void tst_NoteTextEdit::screenReaderReadsRanges()
{
    QFETCH(QByteArray, content);
    QFETCH(int, at);
    NoteTextEdit edit(NoteTextEdit::Mode::ReadOnly);
    edit.setNoteFile(content.toStdString());
    // Qt keeps the interface and deletes it with the box, so it is not deleted here.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&edit);
    QVERIFY(iface && iface->textInterface());
    QAccessibleTextInterface *text = iface->textInterface();
    QString whole = edit.desktopNoteText();
    // One character replaces one, so the offsets stay the same.
    whole.replace(QChar(0), QChar(0x2400));
    QCOMPARE(text->characterCount(), int(whole.size()));
    for (const int from : {0, at, at + 1, int(whole.size()) - 5}) {
        // In the short rows at + 1 or the length less 5 could fall outside the text, so the start
        // is kept within it.
        const int start = std::clamp(from, 0, int(whole.size()));
        // Near the end, start + 40 lies past the text. The answer must then be cut at the end, as
        // mid() does.
        QCOMPARE(text->text(start, start + 40), whole.mid(start, 40));
    }
    for (const auto type :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
        // Starting from -1 shows whether the call set the offsets at all.
        int start = -1, end = -1;
        const QString found = text->textAtOffset(at, type, &start, &end);
        QVERIFY2(start >= 0 && end >= start, qPrintable(u"boundary %1"_s.arg(int(type))));
        // The string returned and the span reported must agree, with no soft end in the string and
        // none counted in the offsets.
        QCOMPARE(found, whole.mid(start, end - start));
        QVERIFY(start <= at && at <= end);
        // The span before it ends where it starts, the one after it starts where it ends.
        int before = -1, beforeEnd = -1, after = -1, afterEnd = -1;
        text->textBeforeOffset(at, type, &before, &beforeEnd);
        text->textAfterOffset(at, type, &after, &afterEnd);
        // The three spans must join without gap or overlap, or a reader moving from one to the
        // next would skip or repeat text.
        QCOMPARE(beforeEnd, start);
        QCOMPARE(after, end);
    }
    int lineStart = -1, lineEnd = -1;
    const QString line = text->textAtOffset(at, QAccessible::LineBoundary, &lineStart, &lineEnd);
    // A line reaches to its LF and includes it. Together with the next check this shows that a
    // soft end does not end a line for the reader, while a lone LF does.
    QVERIFY(line.endsWith(u'\n'));
    QVERIFY(!line.chopped(1).contains(u'\n'));
    // Moving the caret there and back reads the same offset.
    text->setCursorPosition(at);
    // Setting turns the offset into a buffer position and reading turns it back, so the two
    // conversions must agree even with soft ends and longer characters before the caret.
    QCOMPARE(text->cursorPosition(), at);
}

// The tests need widgets, a clipboard and events, so the program is run with a QApplication.
QTEST_MAIN(tst_NoteTextEdit)
#include "tst_notetextedit.moc"
