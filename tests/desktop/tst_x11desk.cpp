/*
 * Feeds freeOfStruts() with a monitor, the desk's size and made-up panel reservations, and
 * compares the rectangle left over. The function gets plain values, so the rows need no X server.
 */
#include "desktop/x11desk.h"

#include <QTest>

#include <cstdint>
#include <vector>

using Struts = std::vector<std::vector<std::uint32_t>>;
// Lets QTest store the type in a data column and fetch it again.
Q_DECLARE_METATYPE(Struts)

// A monitor's area that panels leave free, on a desk of two monitors of different heights:
// 1024 x 768 at 0,0 and 1280 x 1024 at 1024,0, as X reports them.
class tst_X11Desk : public QObject
{
    Q_OBJECT

private slots:
    void freeOfStruts_data();
    void freeOfStruts();
};

namespace {

// As wide as both monitors together, 1024 + 1280, and as high as the taller one.
const QSize desk(2304, 1024);
const QRect leftMonitor(0, 0, 1024, 768);
const QRect rightMonitor(1024, 0, 1280, 1024);

} // namespace

void tst_X11Desk::freeOfStruts_data()
{
    QTest::addColumn<QRect>("monitor");
    QTest::addColumn<Struts>("struts");
    QTest::addColumn<QRect>("free");
    // left, right, top, bottom, then the spans: left and right in y, top and bottom in x.
    QTest::newRow("no panel") << leftMonitor << Struts{} << leftMonitor;
    QTest::newRow("top panel on this monitor")
        << leftMonitor << Struts{{0, 0, 30, 0, 0, 0, 0, 0, 0, 1023, 0, 0}}
        << QRect(0, 30, 1024, 738);
    // Spans include both ends: this one begins at 1024, just past the left monitor's last column,
    // 1023.
    QTest::newRow("top panel on the other monitor")
        << leftMonitor << Struts{{0, 0, 30, 0, 0, 0, 0, 0, 1024, 2303, 0, 0}} << leftMonitor;
    QTest::newRow("top panel on the right monitor")
        << rightMonitor << Struts{{0, 0, 40, 0, 0, 0, 0, 0, 1024, 2303, 0, 0}}
        << QRect(1024, 40, 1280, 984);
    QTest::newRow("left dock") << leftMonitor << Struts{{48, 0, 0, 0, 0, 767, 0, 0, 0, 0, 0, 0}}
                               << QRect(48, 0, 976, 768);
    // Counted from the desk's right edge: 2304 - 48 = 2256, which leaves 2256 - 1024 = 1232
    // columns.
    QTest::newRow("right dock on the right monitor")
        << rightMonitor << Struts{{0, 48, 0, 0, 0, 0, 0, 1023, 0, 0, 0, 0}}
        << QRect(1024, 0, 1232, 1024);
    // The bottom edge is the desk's: the shorter monitor's panel reserves the rows below it.
    QTest::newRow("bottom panel on the shorter monitor")
        << leftMonitor << Struts{{0, 0, 0, 256 + 30, 0, 0, 0, 0, 0, 0, 0, 1023}}
        << QRect(0, 0, 1024, 738);
    QTest::newRow("that panel, seen from the other monitor")
        << rightMonitor << Struts{{0, 0, 0, 256 + 30, 0, 0, 0, 0, 0, 0, 0, 1023}} << rightMonitor;
    // Four numbers carry no spans, so the strut holds along the whole edge.
    QTest::newRow("whole top edge, older form")
        << rightMonitor << Struts{{0, 0, 25, 0}} << QRect(1024, 25, 1280, 999);
    // The top struts do not add up: 50 wins over 30, though its span covers only part of the
    // width. The bottom one leaves 1024 - 276 = 748 rows, and 748 - 50 = 698.
    QTest::newRow("two panels, the larger counts")
        << leftMonitor
        << Struts{{0, 0, 30, 0, 0, 0, 0, 0, 0, 1023, 0, 0},
                  {0, 0, 50, 0, 0, 0, 0, 0, 0, 500, 0, 0},
                  {0, 0, 0, 256 + 20, 0, 0, 0, 0, 0, 0, 0, 1023}}
        << QRect(0, 50, 1024, 698);
    // 1024 rows from the top would leave nothing of a monitor 768 high, so the whole monitor is
    // expected back.
    QTest::newRow("a panel over the whole monitor is not believed")
        << leftMonitor << Struts{{0, 0, 1024, 0, 0, 0, 0, 0, 0, 1023, 0, 0}} << leftMonitor;
    // These do not fit a signed 32-bit int; converted directly, 0xFFFFFFFF would become -1 and
    // could enlarge the area instead of shrinking it.
    QTest::newRow("numbers beyond any screen")
        << leftMonitor
        << Struts{{0xFFFFFFFF, 0x80000000, 0x80000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0,
                   0xFFFFFFFF, 0, 0xFFFFFFFF}}
        << leftMonitor;
    // Six numbers are neither the form with four nor the one with twelve, so the 30 at the top
    // must not count.
    QTest::newRow("a strut of the wrong length is ignored")
        << leftMonitor << Struts{{0, 0, 30, 0, 0, 0}} << leftMonitor;
}

void tst_X11Desk::freeOfStruts()
{
    QFETCH(QRect, monitor);
    QFETCH(Struts, struts);
    QFETCH(QRect, free);
    QCOMPARE(desktop::x11::freeOfStruts(monitor, desk, struts), free);
}

// No application object is created, as rectangles and sizes work without one.
QTEST_APPLESS_MAIN(tst_X11Desk)
#include "tst_x11desk.moc"
