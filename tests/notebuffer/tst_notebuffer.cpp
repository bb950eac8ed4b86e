#include "notebuffer/linebreaks.h"
#include "notebuffer/notebuffer.h"

#include <QTest>

#include <algorithm>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The units of the text that the byte at i starts, as the text's definition gives them: each
// character one UTF-16 unit (two beyond the BMP), a CR LF one, a soft end (an LF alone) none.
std::size_t countedUnits(std::string_view buffer, std::size_t i)
{
    const auto b = static_cast<unsigned char>(buffer[i]);
    const bool lineEndCr = b == '\r' && i + 1 < buffer.size() && buffer[i + 1] == '\n';
    const bool softEnd = b == '\n' && (i == 0 || buffer[i - 1] != '\r');
    if ((b & 0xC0) == 0x80 || lineEndCr || softEnd)
        return 0;
    return (b & 0xF8) == 0xF0 ? 2 : 1;
}

// The offset of a position, counted from the start.
std::size_t countedOffset(std::string_view buffer, std::size_t position)
{
    std::size_t offset = 0;
    for (std::size_t i = 0; i < position; ++i)
        offset += countedUnits(buffer, i);
    return offset;
}

// The first position that starts a character and whose offset reaches offset.
std::size_t countedPosition(std::string_view buffer, std::size_t offset)
{
    std::size_t counted = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if ((static_cast<unsigned char>(buffer[i]) & 0xC0) != 0x80 && counted >= offset)
            return i;
        counted += countedUnits(buffer, i);
    }
    return buffer.size();
}

// Widths like the box's font: glyphs of 2 to 14 pixels, lines of 273.
notebuffer::TextWidths boxWidths()
{
    return notebuffer::TextWidths(273, 79.4, 3.6, [](char32_t c) { return 2.0 + double(c % 13); });
}

} // namespace

class tst_NoteBuffer : public QObject
{
    Q_OBJECT

private slots:
    void roundTrips_data();
    void roundTrips();
    void splitPoints_data();
    void splitPoints();
    void desktopOffsets_data();
    void desktopOffsets();
    void offsetIndex_data();
    void offsetIndex();
    void boundHoldsTheBuffer_data();
    void boundHoldsTheBuffer();
};

void tst_NoteBuffer::roundTrips_data()
{
    // A note file's bytes, and what saving them again unchanged writes: every byte back, each
    // line end as CR LF and one CR LF at the end.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("saved");
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += char(b);
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("one line, no end") << "abc"_ba
                                      << "abc\r\n"_ba;
    QTest::newRow("lines ended by CR LF") << "a\r\nb\r\n"_ba
                                          << "a\r\nb\r\n"_ba;
    QTest::newRow("lines ended by CR") << "a\rb\r"_ba
                                       << "a\r\nb\r\n"_ba;
    QTest::newRow("a lone LF is text") << "a\nb\n\n"_ba
                                       << "a\nb\n\n\r\n"_ba;
    QTest::newRow("a CR before CR LF") << "a\r\r\nb"_ba
                                       << "a\r\n\r\nb\r\n"_ba;
    QTest::newRow("NUL, no-break space, the unassigned bytes")
        << "\0\xa0\x81\x8d\x8f\x90\x9d"_ba
        << "\0\xa0\x81\x8d\x8f\x90\x9d\r\n"_ba;
    QTest::newRow("every byte value")
        << everyByte.repeated(3) << everyByte.repeated(3).replace("\r", "\r\n") + "\r\n";
    QTest::newRow("a line longer than the box")
        << QByteArray("All work and no play makes a dull board. ").repeated(100)
        << QByteArray("All work and no play makes a dull board. ").repeated(100) + "\r\n";
}

// A note loaded into the buffer and saved again, as it is read and as the box lays it out.
void tst_NoteBuffer::roundTrips()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, saved);
    const std::string_view bytes(content.constData(), std::size_t(content.size()));
    std::string plain;
    notebuffer::TextWidths widths = boxWidths();
    notebuffer::LineBreaker breaker(widths);
    QVERIFY(notebuffer::convertNoteFile(bytes, [&](std::string_view piece) {
        plain += piece;
        breaker.add(piece);
        return true;
    }));
    const std::string laid = breaker.release();
    for (const std::string &buffer : {plain, laid}) {
        std::string written;
        notebuffer::appendNoteFileBytes(written, buffer, nullptr);
        QCOMPARE(QByteArray::fromStdString(written), saved);
    }
}

void tst_NoteBuffer::splitPoints_data()
{
    // Pieces of a buffer are encoded apart: a cut may fall neither inside a character nor
    // between the CR and the LF of a line end, where the LF would read as a soft end.
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("want");
    QTest::addColumn<int>("cut");
    QTest::newRow("between letters") << "abcd"_ba << 2 << 2;
    QTest::newRow("inside a line end") << "ab\r\ncd"_ba << 3 << 2;
    QTest::newRow("after a line end") << "ab\r\ncd"_ba << 4 << 4;
    QTest::newRow("inside a euro sign") << "a\xe2\x82\xac"
                                           "b"_ba
                                        << 2 << 1;
    QTest::newRow("at the euro sign's last byte") << "a\xe2\x82\xac"
                                                     "b"_ba
                                                  << 3 << 1;
    QTest::newRow("after the euro sign") << "a\xe2\x82\xac"
                                            "b"_ba
                                         << 4 << 4;
    QTest::newRow("beyond the end") << "ab"_ba << 9 << 2;
    QTest::newRow("at the start") << "\r\nab"_ba << 1 << 0;
}

void tst_NoteBuffer::splitPoints()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, want);
    QFETCH(int, cut);
    const std::string_view view(buffer.constData(), std::size_t(buffer.size()));
    QCOMPARE(int(notebuffer::splitPoint(view, std::size_t(want))), cut);
}

void tst_NoteBuffer::desktopOffsets_data()
{
    // A buffer and, for each of its positions that starts a character, the offset in the text
    // that assistive technology reads (line ends as one LF, soft ends as nothing).
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QList<int>>("offsets");
    QTest::newRow("letters") << "abc"_ba << QList{0, 1, 2, 3} << QList{0, 1, 2, 3};
    QTest::newRow("a line end is one character")
        << "a\r\nb"_ba << QList{0, 1, 3, 4} << QList{0, 1, 2, 3};
    QTest::newRow("a soft end is none") << "ab\ncd"_ba << QList{0, 2, 3, 5} << QList{0, 2, 2, 4};
    QTest::newRow("a held lone LF is one") << "a\xe2\x80\xa8"
                                              "b"_ba
                                           << QList{0, 1, 4, 5} << QList{0, 1, 2, 3};
    QTest::newRow("a character beyond the BMP is two units")
        << "\xf0\x9f\x98\x80!"_ba << QList{0, 4, 5} << QList{0, 2, 3};
}

void tst_NoteBuffer::desktopOffsets()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QList<int>, positions);
    QFETCH(QList<int>, offsets);
    const std::string_view view(buffer.constData(), std::size_t(buffer.size()));
    notebuffer::OffsetIndex index;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        QCOMPARE(int(index.desktopOffset(view, std::size_t(positions[i]))), offsets[i]);
        // The way back lands on the first position of that offset.
        const int back = int(index.bufferPosition(view, std::size_t(offsets[i])));
        QCOMPARE(int(index.desktopOffset(view, std::size_t(back))), offsets[i]);
        QVERIFY(back <= positions[i]);
    }
}

void tst_NoteBuffer::offsetIndex_data()
{
    // A buffer of a few marks made of a repeated piece placed so that its bytes meet the marks
    // in every way, then a change at a position and what is put there.
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("changeAt");
    QTest::addColumn<QByteArray>("inserted");
    const int mark = int(notebuffer::OffsetIndex::MarkBytes);
    QTest::newRow("a CR LF across each mark") << "ab\r\n"_ba << 1 << mark + 1 << "x\r\n"_ba;
    QTest::newRow("a soft end at each mark") << "abc\n"_ba << 1 << 2 * mark << "\r\n"_ba;
    QTest::newRow("a character beyond the BMP across each mark")
        << "a\xf0\x9f\x98\x80"_ba << 2 << mark - 1 << "\xe2\x82\xac"_ba;
    QTest::newRow("held lone LFs and line ends")
        << "\xe2\x80\xa8\r\n"_ba << 0 << 3 * mark << "\n"_ba;
    QTest::newRow("a change at the start") << "ab\r\n"_ba << 1 << 0 << "\xc3\xa9"_ba;
}

// The index of marks gives what a count from the start gives, at every position near a mark
// and at every offset there, before and after a change of the buffer.
void tst_NoteBuffer::offsetIndex()
{
    QFETCH(QByteArray, piece);
    QFETCH(int, shift);
    QFETCH(int, changeAt);
    QFETCH(QByteArray, inserted);
    const auto markBytes = notebuffer::OffsetIndex::MarkBytes;
    QByteArray buffer = QByteArray(shift, 'z');
    while (std::size_t(buffer.size()) < 4 * markBytes + 10)
        buffer += piece;
    notebuffer::OffsetIndex index;
    const auto check = [&](const char *when) {
        const std::string_view view(buffer.constData(), std::size_t(buffer.size()));
        for (std::size_t mark = 0; mark * markBytes <= view.size(); ++mark) {
            const std::size_t from = mark * markBytes < 8 ? 0 : mark * markBytes - 8;
            for (std::size_t p = from; p <= std::min(view.size(), mark * markBytes + 8); ++p) {
                const std::size_t offset = countedOffset(view, p);
                QVERIFY2(
                    index.desktopOffset(view, p) == offset,
                    qPrintable(QStringLiteral("%1: the offset of position %2").arg(when).arg(p)));
                QVERIFY2(
                    index.bufferPosition(view, offset) == countedPosition(view, offset),
                    qPrintable(
                        QStringLiteral("%1: the position of offset %2").arg(when).arg(offset)));
            }
        }
        const std::size_t end = countedOffset(view, view.size());
        QCOMPARE(index.desktopOffset(view, view.size()), end);
        QCOMPARE(index.bufferPosition(view, end + 5), view.size());
    };
    check("before");
    if (QTest::currentTestFailed())
        return;
    // WHEN the buffer changes at a position, and the index is told
    buffer.insert(changeAt, inserted);
    index.changedAt(std::size_t(changeAt));
    // THEN it answers for the new buffer
    check("after");
}

void tst_NoteBuffer::boundHoldsTheBuffer_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += char(b);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("words")
        << QByteArray("All work and no play makes a dull notice board. ").repeated(40);
    QTest::newRow("one long word") << QByteArray(5000, 'W');
    QTest::newRow("narrow characters") << QByteArray(20000, '.');
    QTest::newRow("line ends") << QByteArray("\r\r\n\r").repeated(300);
    QTest::newRow("lone LFs") << QByteArray(3000, '\n');
    QTest::newRow("tabs") << QByteArray(3000, '\t');
    QTest::newRow("tabs between letters") << QByteArray("\tx").repeated(2000);
    QTest::newRow("bytes above ASCII") << QByteArray(3000, '\xe9');
    QTest::newRow("every byte value") << everyByte.repeated(20);
}

void tst_NoteBuffer::boundHoldsTheBuffer()
{
    QFETCH(QByteArray, content);
    const std::string_view bytes(content.constData(), std::size_t(content.size()));
    // GIVEN the buffer that a load makes of the content, laid out
    notebuffer::TextWidths widths = boxWidths();
    notebuffer::LineBreaker breaker(widths);
    std::string laid;
    QVERIFY(notebuffer::convertNoteFile(bytes, [&](std::string_view piece) {
        breaker.add(piece);
        laid += breaker.take();
        return true;
    }));
    laid += breaker.output();

    // THEN the bound holds its bytes and its lines as Scintilla counts them
    const notebuffer::BufferBound bound = notebuffer::noteFileBufferBound(bytes);
    QVERIFY2(laid.size() <= bound.bytes,
             qPrintable(u"%1 bytes, bound %2"_s.arg(laid.size()).arg(bound.bytes)));
    const std::size_t lines = std::size_t(std::count(laid.begin(), laid.end(), '\n')) + 1;
    QVERIFY2(lines <= bound.lines, qPrintable(u"%1 lines, bound %2"_s.arg(lines).arg(bound.lines)));
    // AND the cost asked before the content is read is never more than the content's own, so that
    // no note is refused from its size that its content would let be shown
    QVERIFY(notebuffer::leastNoteFileHoldingCost(bytes.size()) <=
            notebuffer::noteFileHoldingCost(bytes));
}

QTEST_APPLESS_MAIN(tst_NoteBuffer)
#include "tst_notebuffer.moc"
