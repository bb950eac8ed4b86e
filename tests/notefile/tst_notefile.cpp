/*
 * Checks a note's way between disk, memory and screen: bytes split into lines at CR or CR LF,
 * lines joined and saved with CR LF, and bytes turned into Windows-1252 text and back. Further
 * tests cover the refusals: paths that cannot be read, files over a size limit, and notes too
 * large for the memory left. Most tests are a table and a function that Qt Test calls once per
 * row. Fixtures are real files in one temporary folder, each test using file names of its own.
 */
#include "addresslimit.h"
#include "notebuffer/notebuffer.h"
#include "notebytes/notebytes.h"
#include "notefile/codepage.h"
#include "notefile/memoryroom.h"
#include "notefile/notefile.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace notebytes;
using namespace notefile;
using namespace Qt::StringLiterals;

namespace {

// Opening for writing empties a file that is already there, so the rows of a test can reuse one
// name. A failure ends the whole run, since a helper that returns a value cannot use QVERIFY. The
// path comes back encoded as the file system wants it.
QByteArray writeFixture(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", path.constData());
    return path;
}

// Decodes the lines, so that a failing comparison prints readable text and a table can give its
// lines as strings.
QStringList strings(const NoteLines &lines)
{
    QStringList list;
    for (std::size_t i = 0; i < lines.size(); ++i)
        list.append(decodeNote(lines[i]));
    return list;
}

// The views own no bytes: the list passed in must outlive the result and stay unchanged meanwhile.
std::vector<std::string_view> views(const QByteArrayList &lines)
{
    std::vector<std::string_view> list;
    for (const QByteArray &line : lines)
        list.push_back(bytesView(line));
    return list;
}

// Takes the lines by value and gives them up to the join, so the caller's own copy stays whole and
// can be joined a second way for comparison.
QByteArray joined(NoteLines lines)
{
    return QByteArray::fromStdString(JoinNoteLines(std::move(lines)));
}

// The lines that a splitter fed chunks gives, its parts joined, and whether a line end follows
// the last of them. Every part must be a view into the chunk it came from.
std::pair<QByteArrayList, bool> splitLines(const std::vector<std::string_view> &chunks)
{
    LineSplitter<char> splitter;
    QByteArrayList lines;
    QByteArray line;
    // Whether the last part seen still waits for its line end. It starts as false, so input
    // without any part counts as ended: no lines, and true.
    bool open = false;
    for (const std::string_view chunk : chunks) {
        splitter.feed(chunk, [&](std::string_view part, bool ended) {
            if (part.data() < chunk.data() ||
                part.data() + part.size() > chunk.data() + chunk.size())
                qFatal("a part outside its chunk");
            // A line cut by a chunk's end arrives in several parts, which are gathered here until
            // one comes with its end.
            line += QByteArray(part.data(), qsizetype(part.size()));
            open = !ended;
            if (ended) {
                lines.append(line);
                line.clear();
            }
        });
    }
    // Text after the last line end is a line too: "ab\r\ncd" gives "ab" and "cd", with false for
    // the missing end.
    if (open)
        lines.append(line);
    return {lines, !open};
}

// The bytes 0 to 255 in order, so that a byte's index is its value; tests rely on this to cut out
// CR at index 13.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

} // namespace

// Qt Test runs the private slots as tests, in the order of their declaration, and takes the rows
// for a test from the slot of the same name ending in "_data".
class tst_NoteFile : public QObject
{
    Q_OBJECT

private slots:
    void readLines_data();
    void readLines();
    void splitInChunks_data();
    void splitInChunks();
    void endsWithLineEnd_data();
    void endsWithLineEnd();
    void joinLines_data();
    void joinLines();
    void writeNote_data();
    void writeNote();
    void showLine_data();
    void showLine();
    void showLineInFile_data();
    void showLineInFile();
    void codePageRoundTrip();
    void codePageEncoding_data();
    void codePageEncoding();
    void unencodable();
    void loadThenSaveKeepsEveryByte_data();
    void loadThenSaveKeepsEveryByte();
    void loadSaveGrowsByOneLine();
    void readFailures_data();
    void readFailures();
    void readRefusesFifoWithoutBlocking();
    void readRefusesWhatCannotBeHeld_data();
    void readRefusesWhatCannotBeHeld();
    void holdingFollowsRoom_data();
    void holdingFollowsRoom();
    void memoryRoomFollowsLimits_data();
    void memoryRoomFollowsLimits();
    void controlGroupV1Room_data();
    void controlGroupV1Room();
    void printablePath_data();
    void printablePath();

private:
    // Shared by the tests and removed with its content when the object goes. No test may create
    // the name "missing" in it, which readFailures expects to be absent.
    QTemporaryDir m_dir;
};

// A line ends at CR, with an LF right after it belonging to the same end. An LF anywhere else is
// text, and an end after the last line does not open another, empty one.
void tst_NoteFile::readLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("CR LF only") << QByteArray("\r\n") << QStringList{u""_s};
    QTest::newRow("CR LF ended") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("last line unended") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("lone CR ends") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    // The first CR ends "a"; the second takes the LF with it and ends an empty line, so there are
    // three lines and not four.
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("lone LF is text") << QByteArray("a\nb\n") << QStringList{"a\nb\n"};
    QTest::newRow("LF before CR") << QByteArray("a\n\rb") << QStringList{"a\n", "b"};
    QTest::newRow("CR at very end") << QByteArray("a\r") << QStringList{"a"};
    QTest::newRow("CR CR") << QByteArray("\r\r") << QStringList{"", ""};
    QTest::newRow("LF CR LF") << QByteArray("\n\r\n") << QStringList{"\n"};
    // The length is passed because a plain literal would end at its NUL; the row expects the NUL
    // as a character of the line.
    QTest::newRow("NUL kept") << QByteArray("a\0b\r\n", 5) << QStringList{QString(u"a\0b"_s)};
    QTest::newRow("upper half decoded")
        << QByteArray("\x80\xA0\xE9\x9D") << QStringList{u"\u20AC\u00A0\u00E9\u009D"_s};
    // The file is read in pieces of 64 KiB; line ends where two pieces meet.
    const QByteArray piece(65535, 'a');
    // The piece is one byte short of 64 KiB, so the CR is the last byte of the first read and the
    // LF the first byte of the second. Taken apart, the pair would leave an LF at the start of
    // "b".
    QTest::newRow("CR LF split between reads")
        << piece + "\r\nb" << QStringList{QString::fromLatin1(piece), u"b"_s};
    QTest::newRow("CR ending a read, CR after")
        << piece + "\r\rb" << QStringList{QString::fromLatin1(piece), u""_s, u"b"_s};
    // One more letter fills the first read, so the LF starts the second with no CR before it and
    // has to stay text.
    QTest::newRow("LF starting a read is text")
        << piece + "a\nb" << QStringList{QString::fromLatin1(piece) + u"a\nb"_s};
    QTest::newRow("CR ending the last read")
        << piece + "\r" << QStringList{QString::fromLatin1(piece)};
    QTest::newRow("line over several reads")
        << QByteArray(200000, 'x') + "\r\ny" << QStringList{QString(200000, u'x'), u"y"_s};
}

// Holds several ways to the same lines against one expected list: read from the file, split from a
// string in memory, counted, and split after decoding. A change to the line rule in one of them
// alone fails here.
void tst_NoteFile::readLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    const QByteArray path = writeFixture(m_dir, "read.txt", content);
    const NoteLines read = ReadNoteLines(path.toStdString());
    QCOMPARE(strings(read), lines);
    QCOMPARE(strings(NoteLines(content.toStdString())), lines);
    // Whether or not the file is already in display form, both joins agree.
    QCOMPARE(joined(read), QByteArray::fromStdString(JoinNoteLines(read.lines())));
    QCOMPARE(countLines(bytesView(content)), std::size_t(lines.size()));
    // The characters of the note split where its bytes do.
    QStringList characterLines;
    const QString text = decodeNote(bytesView(content));
    forEachLine(textView(text), [&characterLines](std::u16string_view line) {
        characterLines.append(QString::fromUtf16(line.data(), qsizetype(line.size())));
    });
    QCOMPARE(characterLines, lines);
}

// Unlike the table of readLines, this one also tells whether the last line was ended, which the
// list of lines cannot show: "a" and "a\r" both give one line. Empty content counts as ended.
void tst_NoteFile::splitInChunks_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("lastEnded");

    QTest::newRow("empty") << QByteArray() << QByteArrayList() << true;
    QTest::newRow("CR LF") << "a\r\nb\r\n"_ba << QByteArrayList{"a", "b"} << true;
    QTest::newRow("CR CR LF") << "a\r\r\nb"_ba << QByteArrayList{"a", "", "b"} << false;
    QTest::newRow("lone LF is text") << "a\nb\n"_ba << QByteArrayList{"a\nb\n"} << false;
    // A line end takes one LF at most, so the second LF belongs to the next line.
    QTest::newRow("LF after CR LF is text") << "a\r\n\nb"_ba << QByteArrayList{"a", "\nb"} << false;
    QTest::newRow("LF CR LF") << "\n\r\n"_ba << QByteArrayList{"\n"} << true;
    QTest::newRow("lone CRs") << "\r\ra\r"_ba << QByteArrayList{"", "", "a"} << true;
    QTest::newRow("no final line end") << "ab\r\ncd"_ba << QByteArrayList{"ab", "cd"} << false;
}

// Fed whole, in two or three chunks at every split point (empty chunks among them), or a byte
// at a time, the splitter gives the same lines.
void tst_NoteFile::splitInChunks()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, lastEnded);
    const std::string_view bytes = bytesView(content);
    const std::pair expected(lines, lastEnded);

    // The whole content first, through forEachLine. The flag starts as true because empty content
    // has no line to report, which the table counts as ended.
    QByteArrayList whole;
    bool wholeLastEnded = true;
    forEachLine(bytes, [&](std::string_view line, bool ended) {
        whole.append(QByteArray(line.data(), qsizetype(line.size())));
        wholeLastEnded = ended;
    });
    QCOMPARE(std::pair(whole, wholeLastEnded), expected);

    // With i equal to j the middle chunk is empty, and at the ends of the range the first or last
    // one is. The 6 bytes of "a\r\nb\r\n" are cut in 28 ways, among them between CR and LF, where
    // the splitter has to remember the CR until the next chunk.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        for (std::size_t j = i; j <= bytes.size(); ++j) {
            const std::vector<std::string_view> chunks{bytes.substr(0, i), bytes.substr(i, j - i),
                                                       bytes.substr(j)};
            // Compared by hand rather than with QCOMPARE, so that the message names the two split
            // points.
            if (splitLines(chunks) != expected)
                QFAIL(qPrintable(u"chunks end at %1 and %2"_s.arg(i).arg(j)));
        }
    }
    // One byte per chunk parts every CR from its LF, and a line of several letters comes in as
    // many parts.
    std::vector<std::string_view> single;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        single.push_back(bytes.substr(i, 1));
    QCOMPARE(splitLines(single), expected);
}

// The last byte alone does not decide: an LF ends a line only with a CR right before it. "\r\n" is
// ended, while in "\r\n\n" the last LF is text of a new line.
void tst_NoteFile::endsWithLineEnd_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ended");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("unended line") << "a\r\nb"_ba << false;
    QTest::newRow("CR") << "a\r"_ba << true;
    QTest::newRow("CR LF") << "a\r\n"_ba << true;
    QTest::newRow("lone LF") << "a\n"_ba << false;
    QTest::newRow("LF alone") << "\n"_ba << false;
    QTest::newRow("LF after CR LF") << "\r\n\n"_ba << false;
    QTest::newRow("CR after LF") << "\n\r"_ba << true;
}

void tst_NoteFile::endsWithLineEnd()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ended);
    // The namespace is needed, since inside the class the plain name means the test slot itself.
    QCOMPARE(notefile::endsWithLineEnd(bytesView(text)), ended);
}

// Each line gets a CR LF after it, the last one included. That keeps no lines, which give no
// bytes, apart from one empty line, which gives "\r\n".
void tst_NoteFile::joinLines_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("no lines") << QByteArrayList() << QByteArray();
    QTest::newRow("one empty line") << QByteArrayList{""} << "\r\n"_ba;
    QTest::newRow("two lines") << QByteArrayList{"a", "b"} << "a\r\nb\r\n"_ba;
    QTest::newRow("lone LF inside") << QByteArrayList{"a\nb"} << "a\nb\r\n"_ba;
}

void tst_NoteFile::joinLines()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(JoinNoteLines(views(lines))), text);
}

// A save adds one CR LF to the text, whether or not it already ends in one, and changes nothing
// else but characters without a byte, which become "?".
void tst_NoteFile::writeNote_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty text") << QString() << QByteArray("\r\n");
    QTest::newRow("one line") << u"a"_s << QByteArray("a\r\n");
    QTest::newRow("ends in CR LF") << u"a\r\n"_s << QByteArray("a\r\n\r\n");
    QTest::newRow("nothing trimmed") << u"  a\t\r\n b \n"_s << QByteArray("  a\t\r\n b \n\r\n");
    QTest::newRow("code page") << u"\u20AC\u00FF\u0178"_s << QByteArray("\x80\xFF\x9F\r\n");
    // Two characters are lost and two question marks written: the second is a surrogate pair in
    // UTF-16, yet counts once.
    QTest::newRow("no mapping") << u"a\u0100\U0001F600b"_s << QByteArray("a??b\r\n");
}

// The rows write to the same file, some of them less than the row before, so bytes left over from
// a longer note would show up in the comparison.
void tst_NoteFile::writeNote()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray path = QFile::encodeName(m_dir.filePath(u"write.txt"_s));
    WriteNote(path.toStdString(), textView(text));
    QCOMPARE(readBytes(path), bytes);
}

// A match is the five bytes of the word in any ASCII case and nothing around them; blanks are not
// trimmed.
void tst_NoteFile::showLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isShow");

    QTest::newRow("upper") << "#SHOW"_ba << true;
    QTest::newRow("lower") << "#show"_ba << true;
    QTest::newRow("mixed") << "#Show"_ba << true;
    QTest::newRow("blank before") << " #SHOW"_ba << false;
    QTest::newRow("blank after") << "#SHOW "_ba << false;
    QTest::newRow("tab after") << "#SHOW\t"_ba << false;
    QTest::newRow("blank inside") << "# SHOW"_ba << false;
    QTest::newRow("more letters") << "#SHOWN"_ba << false;
    QTest::newRow("no hash") << "SHOW"_ba << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Letters of the upper half do not fold to ASCII ones: \xD3 is O with an acute accent.
    QTest::newRow("accented letter") << "#SH\xD3W"_ba << false;
    // As long as the word itself, so neither a check of the length nor a comparison that stops at
    // the NUL would be enough to tell them apart.
    QTest::newRow("NUL inside") << QByteArray("#SH\0W", 5) << false;
}

void tst_NoteFile::showLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, isShow);
    QCOMPARE(IsShowLine(bytesView(line)), isShow);
}

void tst_NoteFile::showLineInFile_data()
{
    QTest::addColumn<QByteArray>("content");

    // The file is read in pieces of 256 KiB; lines that meet where two pieces do.
    const QByteArray piece((256 << 10) - 3, 'a');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only the line") << "#show"_ba;
    QTest::newRow("first line") << "#SHOW\r\nb\r\n"_ba;
    QTest::newRow("after a lone LF it is text") << "a\n#SHOW\r\n"_ba;
    QTest::newRow("near misses") << " #SHOW\r\n#SHOWN\r#SHO\r\n#SHOW \r"_ba;
    // The 3 bytes left in the first read take CR, LF and "#", so "SHOW" begins the second read and
    // the match has to carry over.
    QTest::newRow("line split between reads") << piece + "\r\n#SHOW\r\n";
    // Here "xx" and CR fill the first read. The LF that starts the second belongs to that line
    // end; taken as text, it would hide the line after it.
    QTest::newRow("CR ends a read, LF starts the next") << piece + "xx\r\n#SHOW";
    // Cut at the same place as above, but one letter too long: the word found across the seam must
    // not count before its line has ended.
    QTest::newRow("longer line split between reads") << piece + "\r\n#SHOWN\r\n";
    // The word stands at the end of a line that began some reads earlier, so the search has to
    // remember that the line had other text before it.
    QTest::newRow("long line ending in the word") << QByteArray(800000, 'x') + "#SHOW\r\n";
    QTest::newRow("last of many reads") << QByteArray(800000, 'x') + "\r#Show";
}

// The file is searched for the line in pieces, never held whole: the same answer as the lines
// of the whole content give.
void tst_NoteFile::showLineInFile()
{
    QFETCH(QByteArray, content);
    const QByteArray path = writeFixture(m_dir, "show.txt", content);
    // The table has no column for the answer. It is worked out from the split lines with
    // IsShowLine, which showLine checks on its own.
    bool expected = false;
    const NoteLines lines(content.toStdString());
    for (std::size_t i = 0; i < lines.size(); ++i)
        expected = expected || IsShowLine(lines[i]);
    QCOMPARE(readDirectives(path.toStdString()).show, expected);
    QCOMPARE(shownNote(content.toStdString()).directives.show, expected);
}

// Each byte has a character of its own, so 256 bytes give 256 characters and come back unchanged
// with nothing reported as lost.
void tst_NoteFile::codePageRoundTrip()
{
    const QByteArray bytes = allBytes();
    const std::u16string text = decodeCp1252(bytesView(bytes));
    QCOMPARE(text.size(), std::size_t(256));
    QCOMPARE(decodeNote(bytesView(bytes)), QString::fromStdU16String(text));
    LostCharacters lost(10);
    QCOMPARE(toByteArray(encodeCp1252(text, &lost)), bytes);
    QVERIFY(lost.characters().empty());
    // The unassigned bytes decode to the controls of the same value.
    for (const char16_t c : {u'\x81', u'\x8D', u'\x8F', u'\x90', u'\x9D'})
        QCOMPARE(text[c], c);
}

void tst_NoteFile::codePageEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("euro") << u"\u20AC"_s << QByteArray("\x80");
    // The bytes 0x80 and 0x9F stand for the euro sign and U+0178, so the controls of these values
    // have nowhere to go. This differs from 0x81 and the other unassigned bytes, whose controls
    // survive the round trip.
    QTest::newRow("assigned C1 control has no byte") << u"\u0080\u009F"_s << QByteArray("??");
    QTest::newRow("surrogate pair is one character") << u"\U0001F600"_s << QByteArray("?");
    // Built from a QChar because a string literal cannot name a lone surrogate.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    // Separators count as characters without a byte; they are not turned into line ends.
    QTest::newRow("line separators") << u"\u2028\u2029"_s << QByteArray("??");
}

void tst_NoteFile::codePageEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toByteArray(encodeCp1252(textView(text))), bytes);
}

// Lost characters are listed once, in the order of their first appearance, while the bytes get a
// "?" for each occurrence: U+0100 stands twice in the text and once in the list.
void tst_NoteFile::unencodable()
{
    const std::u16string text = u"a\u0100b\u0100\U0001F600\u20AC\u3042\u3044";
    LostCharacters all(10);
    QCOMPARE(toByteArray(encodeCp1252(text, &all)), QByteArray("a?b??\x80??"));
    QCOMPARE(all.characters(), (std::vector<char32_t>{0x100, 0x1F600, 0x3042, 0x3044}));
    // The number caps the list and not the encoding: the two characters met first are kept and
    // later ones are dropped.
    LostCharacters first(2);
    encodeCp1252(text, &first);
    QCOMPARE(first.characters(), (std::vector<char32_t>{0x100, 0x1F600}));
    QCOMPARE(unencodableCharacters(text, 3), (std::vector<char32_t>{0x100, 0x1F600, 0x3042}));
    QVERIFY(unencodableCharacters(u"\u20AC\u00A0", 1).empty());
}

void tst_NoteFile::loadThenSaveKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("saved");

    // Every byte but CR, with the lone LF (0x0A) among them; the unended last line gets its
    // CR LF, and the save adds one more.
    QByteArray noCr = allBytes();
    noCr.remove(13, 1);
    QTest::newRow("all bytes but CR") << noCr << noCr + "\r\n\r\n";
    // The lone CR at index 13 is a line end and is saved as CR LF. That is the one place where the
    // bytes differ, apart from the two line ends added after the last line.
    QTest::newRow("all bytes") << allBytes()
                               << allBytes().left(13) + "\r\n" + allBytes().mid(14) + "\r\n\r\n";
    // The lengths are passed because the bytes start with a NUL, where a plain literal would end.
    QTest::newRow("CR LF lines") << QByteArray("\x00\t\xA0\r\n\n\r\n", 7)
                                 << QByteArray("\x00\t\xA0\r\n\n\r\n\r\n", 10);
    QTest::newRow("lone CR lines") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n\r\n");
}

// Runs the whole way of a note: read, joined, decoded, then encoded and written to the same path.
// The text is kept but line ends are not, as each of them becomes CR LF and the save adds another.
void tst_NoteFile::loadThenSaveKeepsEveryByte()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, saved);
    const std::string path = writeFixture(m_dir, "roundtrip.txt", content).toStdString();
    WriteNote(path, decodeCp1252(JoinNoteLines(ReadNoteLines(path))));
    QCOMPARE(readBytes(QByteArray::fromStdString(path)), saved);
}

// The save's extra CR LF is read back as an empty line, so a note grows with each round. The file
// starts with one line end and has two, then three; the second round works on what the first one
// wrote.
void tst_NoteFile::loadSaveGrowsByOneLine()
{
    const std::string path = writeFixture(m_dir, "grow.txt", "\r\n").toStdString();
    for (const QByteArray &expected : {QByteArray("\r\n\r\n"), QByteArray("\r\n\r\n\r\n")}) {
        WriteNote(path, decodeCp1252(JoinNoteLines(ReadNoteLines(path))));
        QCOMPARE(readBytes(QByteArray::fromStdString(path)), expected);
    }
}

// Pairs a path with the errno its reading has to report. The regular file made here serves as a
// folder in "path through a file", which the system answers with ENOTDIR.
void tst_NoteFile::readFailures_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("errorCode");

    const QByteArray file = writeFixture(m_dir, "plain.txt", "x");
    QTest::newRow("missing file") << QFile::encodeName(m_dir.filePath(u"missing"_s)) << ENOENT;
    QTest::newRow("directory") << QFile::encodeName(m_dir.path()) << EISDIR;
    QTest::newRow("path through a file") << file + "/x" << ENOTDIR;
    QTest::newRow("empty path") << QByteArray() << ENOENT;
}

// The error has to carry the number, the path as it was passed and the system's own words for the
// number. Of the message only the beginning is compared, the path and a colon.
void tst_NoteFile::readFailures()
{
    QFETCH(QByteArray, path);
    QFETCH(int, errorCode);
    try {
        ReadNoteLines(path.toStdString());
        QFAIL("read did not fail");
    } catch (const FileError &error) {
        QCOMPARE(error.errorCode(), errorCode);
        QCOMPARE(QByteArray::fromStdString(error.path()), path);
        QCOMPARE(QString::fromStdString(error.reason()),
                 QString::fromLocal8Bit(std::strerror(errorCode)));
        QVERIFY(
            QString::fromStdString(error.message()).startsWith(QFile::decodeName(path) + u": "_s));
    }
}

void tst_NoteFile::readRefusesFifoWithoutBlocking()
{
    // A FIFO with no writer would block a plain open for reading forever.
    const QByteArray fifo = QFile::encodeName(m_dir.filePath(u"fifo"_s));
    // The owner may read and write the FIFO, so it is not its permissions that make the read fail.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QVERIFY_THROWS_EXCEPTION(FileError, ReadNoteLines(fifo.toStdString()));

    // A socket in the file system is refused as well. For both, the test asks for a FileError and
    // leaves the reason open.
    const QByteArray socketPath = QFile::encodeName(m_dir.filePath(u"sock"_s));
    makeSocket(socketPath);
    QVERIFY_THROWS_EXCEPTION(FileError, ReadNoteLines(socketPath.toStdString()));
}

// A size equal to the limit is still accepted. An empty reason means that the read has to succeed;
// the others also fix how the limit is worded, in bytes or in MiB.
void tst_NoteFile::readRefusesWhatCannotBeHeld_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<QString>("reason");

    const qint64 none = std::numeric_limits<qint64>::max();
    QTest::newRow("at the limit") << qint64(1000) << qint64(1000) << QString();
    QTest::newRow("a byte over the limit")
        << qint64(1001) << qint64(1000) << u"File too large (the limit is 1000 bytes)"_s;
    QTest::newRow("over a limit in MiB")
        << qint64(17 << 20) << qint64(16 << 20) << u"File too large (the limit is 16 MiB)"_s;
    // Sparse: it takes no room on the disk, but could never be held in memory.
    QTest::newRow("1 TiB") << (qint64(1) << 40) << none << u"File too large to hold in memory"_s;
    // Over the limit and too large for memory at once: the limit is the reason given.
    QTest::newRow("1 TiB over a limit")
        << (qint64(1) << 40) << qint64(16 << 20) << u"File too large (the limit is 16 MiB)"_s;
}

void tst_NoteFile::readRefusesWhatCannotBeHeld()
{
    QFETCH(qint64, size);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, reason);
    // Three bytes are written and the file is then stretched to its size, which fills the rest
    // with NULs. At 1000 bytes the lines are "a" and one of 997 NULs, as the sizes below expect.
    const QByteArray path = writeFixture(m_dir, "large", "a\r\n");
    QCOMPARE(::truncate(path.constData(), off_t(size)), 0);
    try {
        const NoteLines lines = ReadNoteLines(path.toStdString(), sizeLimit);
        QVERIFY2(reason.isEmpty(), "the read did not fail");
        QCOMPARE(lines.size(), std::size_t(2));
        QCOMPARE(lines[1].size(), std::size_t(size - 3));
    } catch (const FileError &error) {
        QCOMPARE(QString::fromStdString(error.reason()), reason);
        QCOMPARE(QByteArray::fromStdString(error.path()), path);
    }
}

// The rows give the room left in address space and in memory, and either can cause the refusal.
// The test's allowance keeps 64 MiB of each, so a limit of 164 MiB leaves 100 MiB for the note.
void tst_NoteFile::holdingFollowsRoom_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<quint64>("addressSpace");
    QTest::addColumn<quint64>("memory");
    // The reason given, or empty when the note is held.
    QTest::addColumn<QString>("refusal");
    constexpr quint64 MiB = 1 << 20;
    constexpr quint64 none = ~quint64(0);
    const QByteArray letters(16 << 20, 'x');
    QTest::newRow("no limits") << letters << none << none << QString();
    QTest::newRow("room to spare") << letters << 1024 * MiB << 1024 * MiB << QString();
    // Less room than the allowance keeps must come out as 0 MiB available and not wrap around to a
    // huge unsigned number.
    QTest::newRow("no room at all")
        << letters << 0 * MiB << none
        << u"File too large to show (the note's 16 MiB need about 72 MiB of memory; 0 MiB are "
           "available)"_s;
    // Beside the 64 MiB that the allowance keeps for the window.
    QTest::newRow("letters in 100 MiB") << letters << 164 * MiB << none << QString();
    QTest::newRow("letters in 100 MiB of memory") << letters << none << 164 * MiB << QString();
    // A line costs the box's index more than its bytes; a byte above ASCII two bytes more, and
    // so does a lone LF, which is text of its line.
    QTest::newRow("line ends in 100 MiB")
        << QByteArray(16 << 20, '\r') << 164 * MiB << none
        << u"File too large to show (the note's 16 MiB need about 360 MiB of memory; 100 MiB "
           "are available)"_s;
    // Lone LFs take 104 MiB where letters take about 72: 32 MiB more for 16 Mi bytes, or 2 bytes
    // for each LF.
    QTest::newRow("lone LFs in 100 MiB of memory")
        << QByteArray(16 << 20, '\n') << none << 164 * MiB
        << u"File too large to show (the note's 16 MiB need about 104 MiB of memory; 100 MiB "
           "are available)"_s;
    QTest::newRow("letters above ASCII in 72 MiB")
        << QByteArray(16 << 20, '\xe9') << 136 * MiB << 136 * MiB
        << u"File too large to show (the note's 16 MiB need about 104 MiB of memory; 72 MiB are "
           "available)"_s;
    // The letters need 71.7 MiB.
    QTest::newRow("letters in 72 MiB") << letters << 136 * MiB << 136 * MiB << QString();
    // The need is rounded up in the message: 71.7 MiB do not fit into 71, and telling the reader
    // "71" for both would make no sense of the refusal.
    QTest::newRow("letters in 71 MiB")
        << letters << 135 * MiB << 135 * MiB
        << u"File too large to show (the note's 16 MiB need about 72 MiB of memory; 71 MiB are "
           "available)"_s;
}

// The cost is worked out from the content, while the allowance and the room are passed in, so the
// result does not depend on the memory of the machine that runs the test.
void tst_NoteFile::holdingFollowsRoom()
{
    QFETCH(QByteArray, content);
    QFETCH(quint64, addressSpace);
    QFETCH(quint64, memory);
    QFETCH(QString, refusal);
    const HoldingAllowance allowance{64 << 20, 64 << 20};
    const std::string_view bytes = bytesView(content);
    QCOMPARE(
        QString::fromStdString(holdingRefusal(bytes.size(), notebuffer::noteFileHoldingCost(bytes),
                                              allowance, MemoryRoom{addressSpace, memory})),
        refusal);
}

// The constants are cast to int because glibc makes them values of an enumeration, which has no
// column type here.
void tst_NoteFile::memoryRoomFollowsLimits_data()
{
    QTest::addColumn<int>("resource");
    QTest::newRow("address space") << int(RLIMIT_AS);
    QTest::newRow("data") << int(RLIMIT_DATA);
}

void tst_NoteFile::memoryRoomFollowsLimits()
{
    QFETCH(int, resource);
    // UINT64_MAX stands for no limit. A run that starts under one could not tell it from the limit
    // set below, so the test is skipped.
    if (memoryRoom().addressSpace != UINT64_MAX)
        QSKIP("the tests run under an address-space or data limit already");
    constexpr std::uint64_t room = 200 << 20;
    std::uint64_t seen = 0;
    {
        // The limit lasts as long as this object. The value is stored inside the block and
        // compared after it, when the comparison can allocate freely again and the limit should be
        // gone.
        const AddressSpaceLimit limit(room, resource);
        QVERIFY(limit.set());
        seen = memoryRoom().addressSpace;
    }
    // The room left, less what the process used meanwhile.
    QVERIFY2(seen <= room && seen > room - (16 << 20), qPrintable(QString::number(seen)));
    QCOMPARE(memoryRoom().addressSpace, UINT64_MAX);
}

void tst_NoteFile::controlGroupV1Room_data()
{
    // The process's group, the root and mount point of the memory hierarchy as mountinfo writes
    // them (MOUNT for the test's folder), and the room expected: the hierarchy's top holds a
    // limit of 5000 with 100 in use, its folder "app" a limit of LIMIT with 400 in use.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QByteArray>("limit");
    QTest::addColumn<quint64>("room");
    // The room is the least that any folder on the group's path leaves: 5000 - 100 = 4900 at the
    // top and 1000 - 400 = 600 in "app", so 600.
    QTest::newRow("the whole hierarchy")
        << u"/app"_s << u"/"_s << u"MOUNT"_s << "1000\n"_ba << quint64(600);
    // The mount shows the hierarchy from "/docker/ab" down. That root is taken off the group's
    // path, and "/app" is left to look up under the mount point.
    QTest::newRow("a container's part of it")
        << u"/docker/ab/app"_s << u"/docker/ab"_s << u"MOUNT"_s << "1000\n"_ba << quint64(600);
    // With nothing left after the root, the top folder alone counts, and "app" with its smaller
    // room is not looked at.
    QTest::newRow("the group at the part's root")
        << u"/docker/ab"_s << u"/docker/ab"_s << u"MOUNT"_s << "1000\n"_ba << quint64(4900);
    // The root must match whole path components: "/docker/abc" is not inside "/docker/ab". Without
    // a match there is no limit to report, hence the largest number.
    QTest::newRow("a group whose name only starts like the root")
        << u"/docker/abc"_s << u"/docker/ab"_s << u"MOUNT"_s << "1000\n"_ba << ~quint64(0);
    QTest::newRow("a group that is no path")
        << u"app"_s << u"/"_s << u"MOUNT"_s << "1000\n"_ba << ~quint64(0);
    // Blanks would split the fields of mountinfo, so the kernel writes them as an octal escape,
    // which has to be undone before the folder is opened.
    QTest::newRow("a mount point with a blank, escaped")
        << u"/app"_s << u"/"_s << u"MOUNT/my\\040cgroups"_s << "1000\n"_ba << quint64(600);
    // The number is 2 to the 64th, one more than 64 bits hold. It counts as no limit for "app",
    // which leaves the 4900 of the top.
    QTest::newRow("a limit past any number")
        << u"/app"_s << u"/"_s << u"MOUNT"_s << "18446744073709551616\n"_ba << quint64(4900);
}

void tst_NoteFile::controlGroupV1Room()
{
    QFETCH(QString, group);
    QFETCH(QString, root);
    QFETCH(QString, mount);
    QFETCH(QByteArray, limit);
    QFETCH(quint64, room);
    // A new folder per row, so that no files of an earlier hierarchy are found.
    QTemporaryDir dir;
    // The hierarchy where the mount point names it, blanks and all.
    const QString top = QString(mount).replace(u"MOUNT"_s, dir.path()).replace(u"\\040"_s, u" "_s);
    QVERIFY(QDir().mkpath(top + u"/app"_s));
    writeBytes(top + u"/memory.limit_in_bytes"_s, "5000\n");
    writeBytes(top + u"/memory.usage_in_bytes"_s, "100\n");
    writeBytes(top + u"/app/memory.limit_in_bytes"_s, limit);
    writeBytes(top + u"/app/memory.usage_in_bytes"_s, "400\n");
    // The sysfs line comes first, so the search has to pass over mounts of other kinds. The mount
    // point goes in with its blank still escaped, while the folder made above has a real one.
    const QString mountinfo = u"25 1 0:23 / /sys rw - sysfs sysfs rw\n"
                              "36 25 0:31 %1 %2 rw,nosuid,nodev - cgroup cgroup rw,memory\n"_s.arg(
                                  root, QString(mount).replace(u"MOUNT"_s, dir.path()));
    QCOMPARE(quint64(notefile::controlGroupV1Room(group.toStdString(), mountinfo.toStdString())),
             room);
}

void tst_NoteFile::printablePath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "/srv/notes/a.txt"_ba << u"/srv/notes/a.txt"_s;
    QTest::newRow("letters of other scripts")
        << "/n/\xC3\xA9t\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x93\x8C"_ba
        << u"/n/\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001f4cc"_s;
    QTest::newRow("terminal escape")
        << "/n/\x1b[2J\x1b]0;x\x07"_ba << u"/n/\\x1b[2J\\x1b]0;x\\x07"_s;
    QTest::newRow("line ends, tab and DEL") << "a\rb\nc\td\x7f"_ba << u"a\\x0db\\x0ac\\x09d\\x7f"_s;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << u"a\\x00b"_s;
    QTest::newRow("C1 controls") << "a\xC2\x80\xC2\x9B\xC2\x9F"_ba << u"a\\u0080\\u009b\\u009f"_s;
    QTest::newRow("right-to-left override")
        << "/n/\xE2\x80\xAEtxt.exe"_ba << u"/n/\\u202etxt.exe"_s;
    QTest::newRow("every bidirectional control")
        << "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD"
           "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9"_ba
        << u"\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069"_s;
    QTest::newRow("line and paragraph separators")
        << "a\xE2\x80\xA8\xE2\x80\xA9"_ba << u"a\\u2028\\u2029"_s;
    // These characters lie just outside the escaped ranges, such as U+200D before U+200E and
    // U+202F after U+202E, and catch a range that is one too wide.
    QTest::newRow("neighbours of the controls kept")
        << "\x20~\xC2\xA0\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"_ba
        << u" ~\u00a0\u200d\u202f\u2065\u206a"_s;
    // A backslash is doubled, so a name that spells out \x1b cannot be taken for one that holds
    // the escape byte.
    QTest::newRow("backslash") << "a\\x1b"_ba << u"a\\\\x1b"_s;
    QTest::newRow("bytes that are not UTF-8") << "bad\xff\xfe\x80"_ba << u"bad\\xff\\xfe\\x80"_s;
    QTest::newRow("sequence cut short") << "a\xE2\x80"_ba << u"a\\xe2\\x80"_s;
    // A lax decoder would read both sequences as "/". They are not valid UTF-8, so their bytes are
    // escaped one by one.
    QTest::newRow("overlong slash") << "\xC0\xAF\xE0\x80\xAF"_ba << u"\\xc0\\xaf\\xe0\\x80\\xaf"_s;
    QTest::newRow("surrogate") << "\xED\xA0\x80"_ba << u"\\xed\\xa0\\x80"_s;
    QTest::newRow("beyond U+10FFFF") << "\xF4\x90\x80\x80"_ba << u"\\xf4\\x90\\x80\\x80"_s;
    // 0xC3 needs a continuation byte and "(" is none. The lone byte is escaped, and decoding goes
    // on at "(", which is kept along with the valid letter after it.
    QTest::newRow("bad byte before a good one") << "\xC3(\xC3\xA9"_ba << u"\\xc3(\u00e9"_s;
}

void tst_NoteFile::printablePath()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(notefile::printablePath(path.toStdString())), shown);
    // The reason always follows the printable path.
    QCOMPARE(QString::fromStdString(FileError(path.toStdString(), EACCES).message()),
             shown + u": "_s + QString::fromLocal8Bit(std::strerror(EACCES)));
}

// Runs the tests with a QCoreApplication, so no display is needed. The include below brings in
// what moc generates for the class, since it is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_NoteFile)
#include "tst_notefile.moc"
