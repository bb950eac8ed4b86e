/*
 * Samples single pixels of the icon that programIcon() returns, then looks through the process's
 * own memory map to see that drawing it brought in no image format plugin. The second test needs
 * Linux's /proc.
 */
#include "desktop/programicon.h"

#include <QFile>
#include <QImage>
#include <QTest>

using namespace desktop;
using namespace Qt::StringLiterals;

// The icon both programs' windows show.
class tst_ProgramIcon : public QObject
{
    Q_OBJECT

private slots:
    void drawing_data();
    void drawing();
    void loadsNoImagePlugin();
};

void tst_ProgramIcon::drawing_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("colour");
    // Alpha 0 sets this apart from black: QColor(QRgb) ignores the alpha bits and gives an opaque
    // colour, so 0x000000 below is solid black.
    const QColor transparent(0, 0, 0, 0);
    QTest::newRow("frame corner") << QPoint(0, 0) << QColor(QRgb(0x000000));
    QTest::newRow("band along the top") << QPoint(1, 1) << QColor(QRgb(0x000080));
    QTest::newRow("sheet") << QPoint(1, 3) << QColor(QRgb(0xffffff));
    QTest::newRow("writing") << QPoint(2, 5) << QColor(QRgb(0x808080));
    QTest::newRow("pencil's end") << QPoint(13, 4) << QColor(QRgb(0x800000));
    QTest::newRow("pencil") << QPoint(12, 6) << QColor(QRgb(0xffff00));
    QTest::newRow("pencil's point below the sheet") << QPoint(11, 13) << QColor(QRgb(0x000000));
    QTest::newRow("dot of the bottom line") << QPoint(0, 15) << QColor(QRgb(0x000000));
    QTest::newRow("gap in the bottom line") << QPoint(1, 15) << transparent;
    QTest::newRow("right of the sheet") << QPoint(15, 0) << transparent;
}

void tst_ProgramIcon::drawing()
{
    QFETCH(QPoint, pixel);
    QFETCH(QColor, colour);
    const QIcon icon = programIcon();
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
    // A fixed format with alpha makes the colours comparable whatever format the platform's pixmap
    // has.
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(16, 16));
    QCOMPARE(image.pixelColor(pixel), colour);
}

// Building the icon from a file would have Qt load every image format plugin to find the one
// that reads it; the compiled-in drawing needs none.
void tst_ProgramIcon::loadsNoImagePlugin()
{
    // Rendering comes before the map is read, since a plugin would be mapped only once something
    // had asked for it.
    QVERIFY(!programIcon().pixmap(16, 16).isNull());
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QByteArrayList plugins;
    // Each line of the map ends with the path of the mapped file, and Qt keeps these plugins in a
    // directory named imageformats.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/"))
            plugins.append(line);
    }
    QVERIFY2(plugins.isEmpty(), plugins.join('\n').constData());
}

// Pixmaps need a GUI application object, which this main creates.
QTEST_MAIN(tst_ProgramIcon)
#include "tst_programicon.moc"
