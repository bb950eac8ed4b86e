#include "notefile/fileio.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace notefile;
using namespace Qt::StringLiterals;

class tst_FileIo : public QObject
{
    Q_OBJECT

private slots:
    void readToEndReadsTheWholeFile_data();
    void readToEndReadsTheWholeFile();
    void readToEndReportsTheSystemsReason();

private:
    QTemporaryDir m_dir;
};

void tst_FileIo::readToEndReadsTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // The size the file had when it was opened, where the first allocation comes from.
    QTest::addColumn<qulonglong>("sizeHint");
    // Where the descriptor stands before the read.
    QTest::addColumn<qlonglong>("offset");
    QTest::addColumn<qulonglong>("limit");
    // Whether the file is far larger than the limit and the size: the reading then stops soon
    // after the limit, with the first of its bytes, more than the limit; otherwise the whole
    // content comes back.
    QTest::addColumn<bool>("pastLimit");
    const qulonglong none = SIZE_MAX;
    const QByteArray text = QByteArray("line of a note\r\n").repeated(4096);
    const qulonglong size = qulonglong(text.size());
    QTest::newRow("empty") << QByteArray() << 0ull << 0ll << none << false;
    QTest::newRow("as large as its size") << text << size << 0ll << none << false;
    // The first allocation grows as often as the file needs.
    QTest::newRow("grown past its size") << text << 10ull << 0ll << none << false;
    QTest::newRow("shrunk below its size") << text << 4 * size << 0ll << none << false;
    QTest::newRow("from its start, wherever the descriptor stands")
        << text << size << qlonglong(size / 2) << none << false;
    QTest::newRow("at the limit") << text << 10ull << 0ll << size << false;
    QTest::newRow("past the limit") << text << 10ull << 0ll << 50ull << true;
}

void tst_FileIo::readToEndReadsTheWholeFile()
{
    QFETCH(QByteArray, content);
    QFETCH(qulonglong, sizeHint);
    QFETCH(qlonglong, offset);
    QFETCH(qulonglong, limit);
    QFETCH(bool, pastLimit);
    const QByteArray path =
        QFile::encodeName(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
    writeBytes(path, content);
    const Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    QVERIFY(fd.isOpen());
    QCOMPARE(::lseek(fd.get(), off_t(offset), SEEK_SET), off_t(offset));

    std::string bytes = "left from before";
    QVERIFY(readToEnd(fd.get(), bytes, std::size_t(sizeHint), std::size_t(limit)));
    const QByteArray read = QByteArray::fromStdString(bytes);
    if (pastLimit) {
        QVERIFY2(bytes.size() > limit && read.size() < content.size(),
                 qPrintable(QString::number(bytes.size())));
        QVERIFY(content.startsWith(read));
    } else {
        QCOMPARE(read, content);
    }
}

void tst_FileIo::readToEndReportsTheSystemsReason()
{
    const QByteArray path = QFile::encodeName(m_dir.filePath(u"written"_s));
    writeBytes(path, "text\r\n");
    const Fd fd(::open(path.constData(), O_WRONLY | O_CLOEXEC));
    QVERIFY(fd.isOpen());
    std::string bytes;
    errno = 0;
    QVERIFY(!readToEnd(fd.get(), bytes, 6));
    QCOMPARE(errno, EBADF);
}

QTEST_GUILESS_MAIN(tst_FileIo)
#include "tst_fileio.moc"
