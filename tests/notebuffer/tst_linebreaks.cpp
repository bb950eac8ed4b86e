#include "addresslimit.h"
#include "notebuffer/edithistory.h"
#include "notebuffer/linebreaks.h"
#include "softends.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>
#include <string>

using namespace notebuffer;
using namespace Qt::StringLiterals;

namespace {

// Widths a test can count: each ASCII character 1 pixel, W 15, z none, every other character 2;
// lines of 10 pixels, tab stops every 4.
TextWidths testWidths(double lineWidth = 10)
{
    return TextWidths(lineWidth, 4, 1, [](char32_t c) {
        return c == U'W' ? 15.0 : c == U'z' ? 0.0 : c < 0x80 ? 1.0 : 2.0;
    });
}

std::string laidOut(TextWidths &widths, std::string_view plain)
{
    LineBreaker breaker(widths);
    // In pieces, as a load gives them.
    for (std::size_t at = 0; at < plain.size();) {
        const std::size_t size = splitPoint(plain.substr(at), 7);
        breaker.add(plain.substr(at, size));
        at += size;
    }
    return breaker.output();
}

} // namespace

class tst_LineBreaks : public QObject
{
    Q_OBJECT

private slots:
    void breaksLikeWordWrap_data();
    void breaksLikeWordWrap();
    void plainPlaces_data();
    void plainPlaces();
    void relayoutMatchesAWholeLayout();
    void layOutInPiecesMatchesOneBreaker_data();
    void layOutInPiecesMatchesOneBreaker();
    void historyGivesBackEveryState();
    void typingJoinsUntilTheCaretMoves();
};

void tst_LineBreaks::breaksLikeWordWrap_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("laid");
    // Soft ends are written as | here.
    QTest::newRow("fits") << QByteArray("short") << QByteArray("short");
    QTest::newRow("the character that reaches the width breaks")
        << QByteArray("abcdefghij") << QByteArray("abcdefghi|j");
    QTest::newRow("at the last blank before a word")
        << QByteArray("aaaa bbbb cccc") << QByteArray("aaaa |bbbb cccc");
    QTest::newRow("a blank that reaches the width breaks too")
        << QByteArray("aaaaaaaaa bb") << QByteArray("aaaaaaaaa| bb");
    QTest::newRow("blanks stay at the end of their line")
        << QByteArray("aaaaaaa   bb") << QByteArray("aaaaaaa  | bb");
    QTest::newRow("a word longer than a line")
        << QByteArray("a bcdefghijklm") << QByteArray("a |bcdefghij|klm");
    QTest::newRow("a character wider than a line stays alone")
        << QByteArray("WWa") << QByteArray("W|W|a");
    QTest::newRow("a line end starts afresh")
        << QByteArray("aaaaaaaaa\r\naaaaaaaaa") << QByteArray("aaaaaaaaa\r\naaaaaaaaa");
    QTest::newRow("an empty line") << QByteArray("\r\n\r\nab") << QByteArray("\r\n\r\nab");
    QTest::newRow("tabs reach the next stop two pixels on")
        << QByteArray("a\tb\tcd") << QByteArray("a\tb\t|cd");
    QTest::newRow("a tab moved down measures from the new line's start")
        << QByteArray("aaaaaa b\tc") << QByteArray("aaaaaa |b\tc");
    QTest::newRow("two bytes a character, never split")
        << QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
        << QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9|\xc3\xa9");
    QTest::newRow("the lone LF's mark is a character of the line") << QByteArray("ab\xe2\x80\xa8"
                                                                                 "cdefghijk")
                                                                   << QByteArray("ab\xe2\x80\xa8"
                                                                                 "cdefgh|ijk");
    QTest::newRow("a byte that starts no character is one mark")
        << QByteArray("abcdefgh\xff\xffx") << QByteArray("abcdefgh\xff|\xffx");
    QTest::newRow("a surrogate's form is a mark a byte, kept whole")
        << QByteArray("abcdefgh\xed\xb0\xa8") << QByteArray("abcdefgh|\xed\xb0\xa8");
    QTest::newRow("characters that take no room still end a line at its bytes")
        << QByteArray(5000, 'z') << QByteArray(4096, 'z') + '|' + QByteArray(904, 'z');
}

void tst_LineBreaks::breaksLikeWordWrap()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, laid);
    TextWidths widths = testWidths();
    QByteArray expected = laid;
    expected.replace('|', '\n');
    QCOMPARE(QByteArray::fromStdString(laidOut(widths, plain.toStdString())), expected);
}

void tst_LineBreaks::plainPlaces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("plain");
    QTest::addColumn<int>("position");
    // A soft end at 2, a CR LF at 5 and 6, a soft end at 9.
    const QByteArray bytes("ab\ncd\r\nef\ng");
    QTest::newRow("the start") << bytes << 0 << 0;
    QTest::newRow("before a soft end") << bytes << 1 << 1;
    QTest::newRow("at a soft end: past it") << bytes << 2 << 3;
    QTest::newRow("a CR LF counts") << bytes << 5 << 6;
    QTest::newRow("past the second soft end") << bytes << 8 << 10;
    QTest::newRow("the end") << bytes << 9 << 11;
    QTest::newRow("a soft end first: past it") << QByteArray("\nab") << 0 << 1;
}

void tst_LineBreaks::plainPlaces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, plain);
    QFETCH(int, position);
    const std::string_view view(bytes.constData(), std::size_t(bytes.size()));
    QCOMPARE(positionOfPlain(view, std::size_t(plain)), std::size_t(position));
    QCOMPARE(plainLength(view.substr(0, std::size_t(position))), std::size_t(plain));
}

void tst_LineBreaks::layOutInPiecesMatchesOneBreaker_data()
{
    // Texts long enough to be cut into pieces laid out on threads of their own: lines of words,
    // lines longer than a piece, and characters that no piece has measured before; and room in
    // the address space (MiB, 0 for no limit) too small for every thread to start.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("room");
    // First, before any thread of the table's has left its stack for another to take.
    QTest::newRow("no room for every thread") << "a bb word longerword \t x"_ba << 400000 << 32;
    QTest::newRow("short lines of words") << "a bb word longerword \t x"_ba << 400000 << 0;
    QTest::newRow("lines a character over the width") << QByteArray(41, 'a') << 300000 << 0;
    QTest::newRow("one line over several pieces")
        << "word longerword "_ba.repeated(400000) << 1 << 0;
    QTest::newRow("long lines, a CR LF now and then") << "word W bb "_ba.repeated(70000) << 12 << 0;
    QTest::newRow("characters met first in a piece")
        << "caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 x "_ba.repeated(4)
        << 100000 << 0;
    QTest::newRow("lone LFs held in the lines")
        << "one\xe2\x80\xa8two three "_ba.repeated(4) << 100000 << 0;
}

void tst_LineBreaks::layOutInPiecesMatchesOneBreaker()
{
    QFETCH(QByteArray, line);
    QFETCH(int, lines);
    QFETCH(int, room);
#ifdef __SANITIZE_ADDRESS__
    if (room != 0)
        QSKIP("the sanitizer's allocator ends the process when memory runs out, where the "
              "C++ one throws");
#endif
    std::string plain;
    plain.reserve(std::size_t(lines) * std::size_t(line.size() + 2));
    for (int i = 0; i < lines; ++i) {
        plain.append(line.constData(), std::size_t(line.size()));
        plain += "\r\n";
    }
    TextWidths whole = testWidths(40);
    LineBreaker breaker(whole);
    breaker.add(plain);
    // GIVEN widths that know no character yet, as a new box's do
    TextWidths inPieces = testWidths(40);
    // WHEN the text is laid out in pieces
    std::vector<std::string> pieces;
    try {
        const std::optional<AddressSpaceLimit> limit =
            room ? std::optional<AddressSpaceLimit>(std::in_place, rlim_t(room) << 20)
                 : std::nullopt;
        QVERIFY(!limit || limit->set());
        pieces = layOut(inPieces, plain);
    } catch (const std::bad_alloc &) {
        // Under a limit, memory that runs out is this thread's to report, never an end of the
        // process from another thread.
        QVERIFY(room != 0);
        return;
    }
    // THEN the pieces joined are what one breaker makes of the whole text
    std::string joined;
    for (const std::string &piece : pieces)
        joined += piece;
    QVERIFY(joined == breaker.output());
    QVERIFY2(plain.size() < (4U << 20) || pieces.size() > 1 || lines == 1,
             "a long text is cut into pieces");
}

void tst_LineBreaks::relayoutMatchesAWholeLayout()
{
    // After any edit of laid out bytes, laying out again from the edit gives what laying out
    // the whole new text gives, however the edit falls among soft ends and line ends, and
    // wherever the pieces the buffer is read in end.
    const char *const pieces[] = {
        "a", "bb", " ", "  ", "\t", "\xc3\xa9", "W", "\r\n", "\xe2\x80\xa8", "word ", "longerword"};
    QRandomGenerator random(7);
    const auto text = [&](int count) {
        std::string plain;
        for (int i = 0; i < count; ++i)
            plain += pieces[random.bounded(int(std::size(pieces)))];
        return plain;
    };
    TextWidths widths = testWidths(12);
    for (int round = 0; round < 20000; ++round) {
        // Now and then a text longer than the pieces the buffer is read in.
        std::string buffer =
            laidOut(widths, text(round % 1000 == 999 ? 40000 : int(random.bounded(1, 60))));
        // A place between characters, never between CR and LF.
        const auto place = [&] {
            std::size_t at = random.bounded(std::uint32_t(buffer.size() + 1));
            while (at > 0 && at < buffer.size() &&
                   (((unsigned char)buffer[at] & 0xC0) == 0x80 || buffer[at - 1] == '\r'))
                --at;
            return at;
        };
        std::size_t from = place();
        std::size_t to = place();
        if (from > to)
            std::swap(from, to);
        const std::string inserted = round % 3 == 0 ? std::string() : text(int(random.bounded(4)));
        const std::string old = buffer;
        buffer.replace(from, to - from, inserted);
        const std::string expected = laidOut(widths, withoutSoftEnds(buffer));
        const Relayout laid = relayout(widths, buffer.size(), from, from + inserted.size(),
                                       [&](std::size_t at, std::size_t bytes) {
                                           return std::string_view(buffer).substr(at, bytes);
                                       });
        QVERIFY(laid.start <= from && laid.end >= from + inserted.size());
        buffer.replace(laid.start, laid.end - laid.start, laid.bytes);
        if (buffer != expected)
            QFAIL(("round " + std::to_string(round) + ": " +
                   QByteArray::fromStdString(old).toHex(' ').toStdString() + " [" +
                   std::to_string(from) + ", " + std::to_string(to) + ") by " +
                   QByteArray::fromStdString(inserted).toHex(' ').toStdString() + " gave " +
                   QByteArray::fromStdString(buffer).toHex(' ').toStdString() + ", not " +
                   QByteArray::fromStdString(expected).toHex(' ').toStdString())
                      .c_str());
    }
}

void tst_LineBreaks::historyGivesBackEveryState()
{
    // Random steps of insertions and removals, several to a step; undoing steps one by one
    // gives back each state before them, redoing them the states after.
    QRandomGenerator random(11);
    std::string buffer = "start";
    const EditHistory::Buffer access{
        [&](std::size_t at, std::size_t bytes) { return buffer.substr(at, bytes); },
        [&](std::size_t at, std::size_t bytes, std::string_view with) {
            buffer.replace(at, bytes, with);
        }};
    EditHistory history;
    std::vector<std::string> states{buffer};
    for (int step = 0; step < 300; ++step) {
        for (int change = 0; change < int(random.bounded(1, 4)); ++change) {
            const std::size_t at = random.bounded(std::uint32_t(buffer.size() + 1));
            if (random.bounded(2) == 0 || buffer.size() == at) {
                const std::string bytes(random.bounded(1U, 5U), char('a' + step % 26));
                history.inserted(at, bytes.size());
                buffer.insert(at, bytes);
            } else {
                const auto bytes =
                    std::min<std::size_t>(random.bounded(1U, 4U), buffer.size() - at);
                history.removed(at, buffer.substr(at, bytes));
                buffer.erase(at, bytes);
            }
        }
        history.endStep(EditHistory::Kind::Other, 0, std::size_t(step));
        states.push_back(buffer);
    }
    for (std::size_t undone = 1; undone < states.size(); ++undone) {
        QVERIFY(history.canUndo());
        history.undo(access);
        QCOMPARE(buffer, states[states.size() - 1 - undone]);
    }
    QVERIFY(!history.canUndo());
    for (std::size_t redone = 1; redone < states.size(); ++redone) {
        QCOMPARE(history.redo(access), redone - 1);
        QCOMPARE(buffer, states[redone]);
    }
    QVERIFY(!history.canRedo());
}

void tst_LineBreaks::typingJoinsUntilTheCaretMoves()
{
    std::string buffer;
    const EditHistory::Buffer access{
        [&](std::size_t at, std::size_t bytes) { return buffer.substr(at, bytes); },
        [&](std::size_t at, std::size_t bytes, std::string_view with) {
            buffer.replace(at, bytes, with);
        }};
    EditHistory history;
    const auto type = [&](std::size_t at, char c, EditHistory::Kind kind) {
        history.inserted(at, 1);
        buffer.insert(at, 1, c);
        history.endStep(kind, at, at + 1);
    };
    using Kind = EditHistory::Kind;
    type(0, 'a', Kind::Typing);
    type(1, 'b', Kind::Typing);
    type(2, 'c', Kind::Typing);
    // The caret moved back before typing again.
    type(1, 'x', Kind::Typing);
    type(2, 'y', Kind::Typing);
    history.close();
    type(3, 'z', Kind::Typing);
    // Not typing: a step of its own.
    type(4, '!', Kind::Other);
    QCOMPARE(buffer, std::string("axyz!bc"));
    const std::string steps[] = {"axyzbc", "axybc", "abc", ""};
    for (const std::string &state : steps) {
        history.undo(access);
        QCOMPARE(buffer, state);
    }
    QVERIFY(!history.canUndo());
}

QTEST_APPLESS_MAIN(tst_LineBreaks)
#include "tst_linebreaks.moc"
