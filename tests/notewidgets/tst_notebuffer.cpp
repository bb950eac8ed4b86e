#include "notebuffer.h"

#include <QTest>

#include <string>

using namespace Qt::StringLiterals;

class tst_NoteBuffer : public QObject
{
    Q_OBJECT

private slots:
    void splitPoints_data();
    void splitPoints();
    void desktopOffsets_data();
    void desktopOffsets();
};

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
    for (qsizetype i = 0; i < positions.size(); ++i) {
        QCOMPARE(int(notebuffer::desktopOffset(view, std::size_t(positions[i]))), offsets[i]);
        // The way back lands on the first position of that offset.
        const int back = int(notebuffer::bufferPosition(view, std::size_t(offsets[i])));
        QCOMPARE(int(notebuffer::desktopOffset(view, std::size_t(back))), offsets[i]);
        QVERIFY(back <= positions[i]);
    }
}

QTEST_APPLESS_MAIN(tst_NoteBuffer)
#include "tst_notebuffer.moc"
