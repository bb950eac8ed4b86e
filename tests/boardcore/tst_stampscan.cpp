/*
 * Checks that reading backwards in chunks gives the same lines as a plain forward split, and that
 * ListedStamps finds how far a run of listed stamps reaches. Each data function feeds the test of
 * the same name, and the line scans are repeated for several chunk sizes, since the result must
 * not depend on where the chunks are cut. The lines in linesFromEnd are written out by hand and
 * also compared with forwardLinesReversed, which longLinesPassedOver then uses as its measure.
 */
#include "boardcore/stampscan.h"
#include "boardfixture.h"
#include "scannedlines.h"

#include <QDir>
#include <QTest>

#include <sys/stat.h>

using namespace boardcore;
using notebytes::bytesView;
using notebytes::toByteArray;
using notefile::FileError;

namespace {

// The small sizes move the chunk boundaries to different offsets, while 1 << 20 exceeds every
// content scanned with it, so there the whole content fits in one chunk.
const std::size_t chunkSizes[] = {1, 2, 3, 4, 5, 7, 64, 1 << 20};

// The view owns nothing, so the byte array has to outlive it and whatever reads through it.
std::string_view view(const QByteArray &bytes)
{
    return bytesView(bytes);
}

} // namespace

class tst_StampScan : public QObject
{
    Q_OBJECT

private slots:
    void linesFromEnd_data();
    void linesFromEnd();
    void longLinesPassedOver_data();
    void longLinesPassedOver();
    void scanStopsEarly();
    void unreadableFiles_data();
    void unreadableFiles();
    void fileCutWhileRead();
    void advance_data();
    void advance();
    void equalStampsListedTogether();

private:
    // Shared by the tests that need a file, so each uses its own file name and a later data row
    // overwrites the file of the row before. Nothing may create the name "missing", as
    // unreadableFiles relies on its absence.
    QTemporaryDir m_dir;
};

void tst_StampScan::linesFromEnd_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    // A line end closes its line and opens no new one: this gives two lines, not a third, empty
    // one.
    QTest::newRow("CR LF ended") << QByteArray("a\r\nb\r\n") << QByteArrayList{"b", "a"};
    QTest::newRow("CR ended") << QByteArray("a\rb\r") << QByteArrayList{"b", "a"};
    QTest::newRow("unended last line") << QByteArray("a\r\nbc") << QByteArrayList{"bc", "a"};
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << QByteArrayList{"", ""};
    // The first CR ends "a"; the second pairs with the LF and ends an empty line.
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << QByteArrayList{"b", "", "a"};
    QTest::newRow("lone LF is text") << QByteArray("a\nb\n") << QByteArrayList{"a\nb\n"};
    QTest::newRow("LF first in the file") << QByteArray("\nx\r\n") << QByteArrayList{"\nx"};
    QTest::newRow("LF before CR") << QByteArray("a\n\rb") << QByteArrayList{"b", "a\n"};
    QTest::newRow("LF CR LF") << QByteArray("\n\r\n") << QByteArrayList{"\n"};
    // The CR LF ends an empty line. The second LF has no CR before it, so it is the text of an
    // unended last line.
    QTest::newRow("CR LF LF") << QByteArray("\r\n\n") << QByteArrayList{"\n", ""};
    QTest::newRow("CR LF LF CR") << QByteArray("a\r\n\nb\r") << QByteArrayList{"\nb", "a"};
    QTest::newRow("CR CR") << QByteArray("\r\r") << QByteArrayList{"", ""};
    // The lengths are given because a QByteArray made from a bare literal ends at the first NUL.
    QTest::newRow("NUL kept") << QByteArray("a\0b\r\n", 5) << QByteArrayList{QByteArray("a\0b", 3)};
    QTest::newRow("upper half") << QByteArray("\x80\xA0\r\xE9")
                                << QByteArrayList{"\xE9", "\x80\xA0"};
}

void tst_StampScan::linesFromEnd()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, lines);
    // The limit of 100 bytes is above every line in the rows, so none is passed over for its
    // length.
    QCOMPARE(byteArrays(forwardLinesReversed(view(content), 100)), lines);
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("lines")));
    writeBytes(path, content);
    // Tiny chunks put every line end, CR LF pairs included, across a chunk boundary.
    for (const std::size_t size : chunkSizes) {
        MemoryChunksFromEnd memory(view(content), size);
        QCOMPARE(byteArrays(scannedLines(memory, 100)), lines);
        ChunksFromEnd file(path.toStdString(), size);
        QCOMPARE(byteArrays(scannedLines(file, 100)), lines);
    }
}

void tst_StampScan::longLinesPassedOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("longest");

    QTest::newRow("one line too long") << QByteArray("abc\r\ndefgh\r\nij") << 3;
    QTest::newRow("exactly the longest") << QByteArray("abc\r\nabcd\r\nab\r\n") << 3;
    // Going backwards, this LF comes right after three bytes of text. It belongs to the CR LF, and
    // counting it as text would make four bytes and lose a line that fits.
    QTest::newRow("LF of a CR LF beside a full line") << QByteArray("x\r\nabc\rabc") << 3;
    // Here the second LF is text, which makes the line "\nabc" four bytes long, one over the
    // limit; only "x" is left.
    QTest::newRow("lone LF makes a line too long") << QByteArray("x\r\n\nabc\r\n") << 3;
    QTest::newRow("long first line") << QByteArray("abcdefgh\r\nab") << 2;
    QTest::newRow("long unended last line") << QByteArray("ab\r\nabcdefgh") << 2;
    // With a limit of 0 the lines "a" and "bb" are passed over and the two empty ones remain.
    QTest::newRow("only empty lines taken") << QByteArray("\r\na\r\n\rbb") << 0;
    // The stamp is exactly 17 bytes long. The 300 LFs after it have no CR, so they form one
    // unended line that is too long as well.
    QTest::newRow("a stamp after a huge line")
        << QByteArray(300, 'x') + "\r\n12/22/26 10:00:00\r\n" + QByteArray(300, '\n') << 17;
}

void tst_StampScan::longLinesPassedOver()
{
    QFETCH(QByteArray, content);
    QFETCH(int, longest);
    const auto limit = std::size_t(longest);
    // The expected lines come from the forward split under the same limit, so this test is only as
    // good as the comparison of that split in linesFromEnd.
    const QByteArrayList lines = byteArrays(forwardLinesReversed(view(content), limit));
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("long")));
    writeBytes(path, content);
    for (const std::size_t size : chunkSizes) {
        MemoryChunksFromEnd memory(view(content), size);
        QCOMPARE(byteArrays(scannedLines(memory, limit)), lines);
        ChunksFromEnd file(path.toStdString(), size);
        QCOMPARE(byteArrays(scannedLines(file, limit)), lines);
    }
}

void tst_StampScan::scanStopsEarly()
{
    const QByteArray content = "a\r\nb\r\nc\r\n";
    for (const std::size_t size : chunkSizes) {
        MemoryChunksFromEnd chunks(view(content), size);
        QByteArrayList seen;
        // Returning false ends the scan after the line just handed over: "b" is still seen, "a" is
        // not. In the largest chunk all three lines are present, so the scan has to stop inside a
        // chunk too.
        forEachLineFromEnd(chunks, 10, [&seen](std::string_view line) {
            seen.append(toByteArray(line));
            return line != "b";
        });
        QCOMPARE(seen, (QByteArrayList{"c", "b"}));
    }
}

void tst_StampScan::unreadableFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("directory") << QStringLiteral("directory");
    // A plain blocking open of a FIFO for reading waits until a writer comes, so a regression here
    // would show as a hanging test.
    QTest::newRow("FIFO without a writer") << QStringLiteral("fifo");
}

void tst_StampScan::unreadableFiles()
{
    QFETCH(QString, kind);
    const QByteArray path = QFile::encodeName(m_dir.filePath(kind));
    if (kind == u"directory")
        QVERIFY(QDir().mkdir(QFile::decodeName(path)));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    try {
        // The constructor itself has to throw; no chunk is asked for.
        ChunksFromEnd chunks(path.toStdString(), 16);
        QFAIL("the file was opened");
    } catch (const FileError &error) {
        QCOMPARE(QByteArray::fromStdString(error.path()), path);
        QVERIFY(!error.reason().empty());
    }
}

void tst_StampScan::fileCutWhileRead()
{
    // Someone else shortens the file between the chunks: its lines can no longer be told
    // apart, so the scan fails rather than join pieces that were never one line.
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("cut.cfg")));
    writeBytes(path, "aaaa\r\nbbbb\r\n");
    // The file has 12 bytes, so the first chunk is bytes 8 to 11 and the next would be bytes 4 to
    // 7. Cut to 3 bytes, the file has nothing left there.
    ChunksFromEnd chunks(path.toStdString(), 4);
    QCOMPARE(toByteArray(chunks.previous()), QByteArray("bb\r\n"));
    QCOMPARE(::truncate(path.constData(), 3), 0);
    QVERIFY_THROWS_EXCEPTION(FileError, chunks.previous());
}

void tst_StampScan::advance_data()
{
    // Notes 0 to 3 have the stamps s0 to s3, except those listed as failing. The advance
    // starts at note first; shown is the note it stops at, 4 when every one is listed, and
    // -1 when it fails.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<int>>("failing");
    QTest::addColumn<int>("shown");

    QTest::newRow("nothing listed") << QByteArray("x\r\n") << 0 << QList<int>{} << 0;
    QTest::newRow("empty file") << QByteArray() << 0 << QList<int>{} << 0;
    QTest::newRow("first listed") << QByteArray("s0\r\n") << 0 << QList<int>{} << 1;
    QTest::newRow("listed out of order")
        << QByteArray("s2\r\ns1\r\ns0\r\n") << 0 << QList<int>{} << 3;
    QTest::newRow("all listed") << QByteArray("s3\rs1\rs0\rs2") << 0 << QList<int>{} << 4;
    QTest::newRow("gap stops the advance") << QByteArray("s0\r\ns2\r\n") << 0 << QList<int>{} << 1;
    QTest::newRow("from a later note") << QByteArray("s0\r\ns2\r\n") << 2 << QList<int>{} << 3;
    QTest::newRow("earlier notes do not count") << QByteArray("s0\r\n") << 1 << QList<int>{} << 1;
    // s0 is listed, so the walk moves on to note 1 and needs its stamp, which fails.
    QTest::newRow("failing stamp reached") << QByteArray("s0\r\n") << 0 << QList<int>{1} << -1;
    // s0 is not listed, so the walk ends at note 0 and the failure of note 2 must not surface.
    QTest::newRow("failing stamp not reached") << QByteArray("s1\r\n") << 0 << QList<int>{2} << 0;
    QTest::newRow("failing stamp after a shown note")
        << QByteArray("s0\r\n") << 0 << QList<int>{2, 3} << 1;
    // A stamp counts only as a whole line, byte for byte: spaces, case, a trailing LF or a line
    // end in its middle each spoil the match.
    QTest::newRow("near misses") << QByteArray("s0 \r\n s0\r\nS0\r\ns0\n\r\ns\r\n0\r\n") << 0
                                 << QList<int>{} << 0;
    QTest::newRow("stamp as the unended last line")
        << QByteArray("x\r\ns0") << 0 << QList<int>{} << 1;
    QTest::newRow("stamp behind a lone LF") << QByteArray("x\ns0\r\n") << 0 << QList<int>{} << 0;
    QTest::newRow("stamps among long lines")
        << QByteArray(5000, 'y') + "\r\ns1\r\n" + QByteArray(5000, 'z') + "\r\ns0" << 0
        << QList<int>{} << 2;
}

void tst_StampScan::advance()
{
    QFETCH(QByteArray, config);
    QFETCH(int, first);
    QFETCH(QList<int>, failing);
    QFETCH(int, shown);
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("board.cfg")));
    writeBytes(path, config);
    // The path in the error carries the note's number, so the test can tell which note failed.
    const auto stampOf = [&](int note) {
        if (failing.contains(note))
            throw FileError("note" + std::to_string(note), ENOENT);
        return "s" + std::to_string(note);
    };
    for (const std::size_t size :
         {std::size_t(1), std::size_t(3), ListedStamps::DefaultChunkSize}) {
        // stampOf(first) runs outside the try block, so a row must not list its first note as
        // failing.
        const ListedStamps listed(path.toStdString(), first, 4, stampOf(first), stampOf, size);
        int note = first;
        try {
            // The bound is tested first, so lists() is not called for note 4, which does not
            // exist.
            while (note < 4 && listed.lists(note)) {
                ++note;
                if (note < 4)
                    QCOMPARE(listed.stamp(note), stampOf(note));
            }
        } catch (const FileError &error) {
            // The note was already advanced when its stamp failed. An error thrown too early, by
            // lists() on the note before, would name another number and fail here.
            QCOMPARE(error.path(), "note" + std::to_string(note));
            note = -1;
        }
        QCOMPARE(note, shown);
    }
}

void tst_StampScan::equalStampsListedTogether()
{
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("equal.cfg")));
    writeBytes(path, "same\r\n");
    const auto stampOf = [](int note) { return std::string(note == 2 ? "other" : "same"); };
    // The one line in the file has to serve both notes with the stamp "same"; using it up on note
    // 0 would leave note 1 unlisted.
    const ListedStamps listed(path.toStdString(), 0, 3, stampOf(0), stampOf);
    QVERIFY(listed.lists(0));
    QVERIFY(listed.lists(1));
    QVERIFY(!listed.lists(2));
}

QTEST_GUILESS_MAIN(tst_StampScan)
#include "tst_stampscan.moc"
