#include "codepage.h"
#include "notefile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace notefile;
using namespace Qt::StringLiterals;

namespace {

QByteArray writeFixture(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", path.constData());
    return path;
}

QByteArray readBack(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read back %s", path.constData());
    return file.readAll();
}

QStringList strings(const NoteLines &lines)
{
    QStringList list;
    for (const QStringView line : lines)
        list.append(line.toString());
    return list;
}

QList<QStringView> views(const QStringList &lines)
{
    return QList<QStringView>(lines.cbegin(), lines.cend());
}

QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

} // namespace

class tst_NoteFile : public QObject
{
    Q_OBJECT

private slots:
    void readLines_data();
    void readLines();
    void joinLines_data();
    void joinLines();
    void writeNote_data();
    void writeNote();
    void showLine_data();
    void showLine();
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

private:
    QTemporaryDir m_dir;
};

void tst_NoteFile::readLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("CR LF only") << QByteArray("\r\n") << QStringList{u""_s};
    QTest::newRow("CR LF ended") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("last line unended") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("lone CR ends") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("lone LF is text") << QByteArray("a\nb\n") << QStringList{"a\nb\n"};
    QTest::newRow("LF before CR") << QByteArray("a\n\rb") << QStringList{"a\n", "b"};
    QTest::newRow("CR at very end") << QByteArray("a\r") << QStringList{"a"};
    QTest::newRow("CR CR") << QByteArray("\r\r") << QStringList{"", ""};
    QTest::newRow("LF CR LF") << QByteArray("\n\r\n") << QStringList{"\n"};
    QTest::newRow("NUL kept") << QByteArray("a\0b\r\n", 5) << QStringList{QString(u"a\0b"_s)};
    QTest::newRow("upper half decoded")
        << QByteArray("\x80\xA0\xE9\x9D") << QStringList{u"\u20AC\u00A0\u00E9\u009D"_s};
}

void tst_NoteFile::readLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    const QByteArray path = writeFixture(m_dir, "read.txt", content);
    QCOMPARE(strings(ReadNoteLines(path)), lines);
}

void tst_NoteFile::joinLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");

    QTest::newRow("no lines") << QStringList() << QString();
    QTest::newRow("one empty line") << QStringList{""} << u"\r\n"_s;
    QTest::newRow("two lines") << QStringList{"a", "b"} << u"a\r\nb\r\n"_s;
    QTest::newRow("lone LF inside") << QStringList{"a\nb"} << u"a\nb\r\n"_s;
}

void tst_NoteFile::joinLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    QCOMPARE(JoinNoteLines(views(lines)), text);
}

void tst_NoteFile::writeNote_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty text") << QString() << QByteArray("\r\n");
    QTest::newRow("one line") << u"a"_s << QByteArray("a\r\n");
    QTest::newRow("ends in CR LF") << u"a\r\n"_s << QByteArray("a\r\n\r\n");
    QTest::newRow("nothing trimmed") << u"  a\t\r\n b \n"_s << QByteArray("  a\t\r\n b \n\r\n");
    QTest::newRow("code page") << u"\u20AC\u00FF\u0178"_s << QByteArray("\x80\xFF\x9F\r\n");
    QTest::newRow("no mapping") << u"a\u0100\U0001F600b"_s << QByteArray("a??b\r\n");
}

void tst_NoteFile::writeNote()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray path = QFile::encodeName(m_dir.filePath(u"write.txt"_s));
    WriteNote(path, text);
    QCOMPARE(readBack(path), bytes);
}

void tst_NoteFile::showLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isShow");

    QTest::newRow("upper") << u"#SHOW"_s << true;
    QTest::newRow("lower") << u"#show"_s << true;
    QTest::newRow("mixed") << u"#Show"_s << true;
    QTest::newRow("blank before") << u" #SHOW"_s << false;
    QTest::newRow("blank after") << u"#SHOW "_s << false;
    QTest::newRow("tab after") << u"#SHOW\t"_s << false;
    QTest::newRow("blank inside") << u"# SHOW"_s << false;
    QTest::newRow("more letters") << u"#SHOWN"_s << false;
    QTest::newRow("no hash") << u"SHOW"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("long s is not s") << u"#\u017FHOW"_s << false;
}

void tst_NoteFile::showLine()
{
    QFETCH(QString, line);
    QFETCH(bool, isShow);
    QCOMPARE(IsShowLine(line), isShow);
}

void tst_NoteFile::codePageRoundTrip()
{
    const QByteArray bytes = allBytes();
    const QString text = decodeCp1252(bytes);
    QCOMPARE(text.size(), 256);
    QCOMPARE(encodeCp1252(text), bytes);
    QVERIFY(unencodableCharacters(text, 10).isEmpty());
    // The unassigned bytes decode to the controls of the same value.
    for (const char16_t c : {u'\x81', u'\x8D', u'\x8F', u'\x90', u'\x9D'})
        QCOMPARE(text[c].unicode(), c);
}

void tst_NoteFile::codePageEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("euro") << u"\u20AC"_s << QByteArray("\x80");
    QTest::newRow("assigned C1 control has no byte") << u"\u0080\u009F"_s << QByteArray("??");
    QTest::newRow("surrogate pair is one character") << u"\U0001F600"_s << QByteArray("?");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    QTest::newRow("line separators") << u"\u2028\u2029"_s << QByteArray("??");
}

void tst_NoteFile::codePageEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encodeCp1252(text), bytes);
}

void tst_NoteFile::unencodable()
{
    const QString text = u"a\u0100b\u0100\U0001F600\u20AC\u3042\u3044"_s;
    QCOMPARE(unencodableCharacters(text, 10), (QList<char32_t>{0x100, 0x1F600, 0x3042, 0x3044}));
    QCOMPARE(unencodableCharacters(text, 2), (QList<char32_t>{0x100, 0x1F600}));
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
    QTest::newRow("all bytes") << allBytes()
                               << allBytes().left(13) + "\r\n" + allBytes().mid(14) + "\r\n\r\n";
    QTest::newRow("CR LF lines") << QByteArray("\x00\t\xA0\r\n\n\r\n", 7)
                                 << QByteArray("\x00\t\xA0\r\n\n\r\n\r\n", 10);
    QTest::newRow("lone CR lines") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n\r\n");
}

void tst_NoteFile::loadThenSaveKeepsEveryByte()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, saved);
    const QByteArray path = writeFixture(m_dir, "roundtrip.txt", content);
    WriteNote(path, JoinNoteLines(ReadNoteLines(path).lines()));
    QCOMPARE(readBack(path), saved);
}

void tst_NoteFile::loadSaveGrowsByOneLine()
{
    const QByteArray path = writeFixture(m_dir, "grow.txt", "\r\n");
    for (const QByteArray &expected : {QByteArray("\r\n\r\n"), QByteArray("\r\n\r\n\r\n")}) {
        WriteNote(path, JoinNoteLines(ReadNoteLines(path).lines()));
        QCOMPARE(readBack(path), expected);
    }
}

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

void tst_NoteFile::readFailures()
{
    QFETCH(QByteArray, path);
    QFETCH(int, errorCode);
    try {
        ReadNoteLines(path);
        QFAIL("read did not fail");
    } catch (const FileError &error) {
        QCOMPARE(error.errorCode(), errorCode);
        QCOMPARE(error.path(), path);
        QCOMPARE(error.reason(), QString::fromLocal8Bit(std::strerror(errorCode)));
        QVERIFY(error.message().startsWith(QFile::decodeName(path) + u": "_s));
    }
}

void tst_NoteFile::readRefusesFifoWithoutBlocking()
{
    // A FIFO with no writer would block a plain open for reading forever.
    const QByteArray fifo = QFile::encodeName(m_dir.filePath(u"fifo"_s));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QVERIFY_THROWS_EXCEPTION(FileError, ReadNoteLines(fifo));

    const QByteArray socketPath = QFile::encodeName(m_dir.filePath(u"sock"_s));
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, socketPath.constData(), sizeof addr.sun_path);
    QCOMPARE(::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    QVERIFY_THROWS_EXCEPTION(FileError, ReadNoteLines(socketPath));
    ::close(s);
}

QTEST_GUILESS_MAIN(tst_NoteFile)
#include "tst_notefile.moc"
