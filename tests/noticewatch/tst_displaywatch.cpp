/*
 * Sets the display variables of its own process and checks how a DisplayWatch and the name derived
 * from the display respond to them. Each test calls setDisplay() before it opens the watch or asks
 * for the name, since both go by the environment. The Wayland test plays the compositor itself: it
 * listens on a socket in a temporary folder, lets the watch connect, then ends the connection. The
 * environment is shared by the whole process, so it is emptied again after each row.
 */
#include "noticewatch/displaywatch.h"

#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace noticewatch;

using namespace Qt::StringLiterals;

namespace {

// The variables that name the session's display, as a row sets them; a null one is unset.
void setDisplay(const QByteArray &display, const QByteArray &wayland, const QByteArray &runtime)
{
    // Null and empty differ here: a null value removes the variable, while an empty one leaves it
    // set to nothing.
    const auto set = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", wayland);
    set("XDG_RUNTIME_DIR", runtime);
}

// A compositor's socket at path that takes connections: a listening socket.
notefile::Fd listenAt(const QByteArray &path)
{
    notefile::Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A longer path would be cut short to fit, so the caller checks the length first.
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    if (!listening.isOpen() ||
        ::bind(listening.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listening.get(), 1) != 0)
        qFatal("cannot listen at %s", path.constData());
    return listening;
}

} // namespace

class tst_DisplayWatch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot after every row, also a failed or skipped one, so no row inherits
    // another's display.
    void cleanup();
    void waylandEnds_data();
    void waylandEnds();
    void noDisplay_data();
    void noDisplay();
    void displayName_data();
    void displayName();
};

void tst_DisplayWatch::cleanup()
{
    setDisplay(QByteArray(), QByteArray(), QByteArray());
}

void tst_DisplayWatch::waylandEnds_data()
{
    // How WAYLAND_DISPLAY names the compositor's socket "wayland-0" of the test's folder.
    QTest::addColumn<bool>("absolute");
    QTest::newRow("a path") << true;
    QTest::newRow("a name in the runtime folder") << false;
}

// On Wayland alone, the watch holds a connection to the compositor's socket: alive while the
// compositor is, gone once it closes the connection.
void tst_DisplayWatch::waylandEnds()
{
    QFETCH(bool, absolute);
    QTemporaryDir dir;
    const QByteArray runtime = QFile::encodeName(dir.path());
    const QByteArray socket = runtime + "/wayland-0";
    // A path as long as the field is refused too, as its closing null byte needs a place.
    if (std::size_t(socket.size()) >= sizeof(sockaddr_un::sun_path))
        QSKIP("the temporary folder's path is too long for a socket's address");
    // The socket must be listening before the watch opens, or there is nothing to connect to.
    const notefile::Fd listening = listenAt(socket);
    setDisplay(QByteArray(), absolute ? socket : "wayland-0"_ba, runtime);

    DisplayWatch display;
    QVERIFY(display.open());
    QVERIFY(display.fd() >= 0);
    // The kernel queues the connection until it is accepted, so one thread can play both ends.
    const notefile::Fd compositor(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    QVERIFY(compositor.isOpen());
    // Bytes from the compositor make the descriptor readable just as a close does; the watch must
    // not take them for the end, however often it is asked.
    QVERIFY(::write(compositor.get(), "hello", 5) == 5);
    QVERIFY(display.isAlive());
    QVERIFY(display.isAlive());

    ::shutdown(compositor.get(), SHUT_RDWR);
    // The end of a stream also counts as readable, so this descriptor can wake a poll loop.
    pollfd ready{display.fd(), POLLIN, 0};
    QCOMPARE(::poll(&ready, 1, 2000), 1);
    QVERIFY(!display.isAlive());
}

void tst_DisplayWatch::noDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::newRow("neither X nor Wayland") << QByteArray() << QByteArray();
    QTest::newRow("both empty") << ""_ba
                                << ""_ba;
    QTest::newRow("an X display with no server") << ":987"_ba << QByteArray();
    QTest::newRow("a Wayland socket that is not there") << QByteArray() << "wayland-987"_ba;
    // That is 201 bytes with the slash, more than a socket address holds.
    QTest::newRow("a Wayland path too long for a socket")
        << QByteArray() << "/" + QByteArray(200, 'w');
}

// Without a display to watch, the watch does not start.
void tst_DisplayWatch::noDisplay()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QTemporaryDir runtime;
    // The fresh, empty folder keeps a relative name from reaching a socket of the real session.
    setDisplay(display, wayland, QFile::encodeName(runtime.path()));
    DisplayWatch watch;
    QVERIFY(!watch.open());
}

void tst_DisplayWatch::displayName_data()
{
    // The name in the watch's lock and folder of links: watch-NAME.lock.
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QString>("name");
    // With both set, the X display gives the name.
    QTest::newRow("X") << ":0"_ba
                       << "wayland-0"_ba << u"_0"_s;
    QTest::newRow("X on another host")
        << "lab-3.example:10.0"_ba << QByteArray() << u"lab-3.example_10.0"_s;
    QTest::newRow("Wayland alone") << ""_ba
                                   << "wayland-1"_ba << u"wayland-1"_s;
    QTest::newRow("a Wayland path")
        << QByteArray() << "/run/user/1000/wayland-0"_ba << u"_run_user_1000_wayland-0"_s;
    QTest::newRow("no display") << QByteArray() << QByteArray() << u"none"_s;
    // Replacement goes byte by byte: the colon, both slashes and the space become one underscore
    // each, the two bytes of the accented letter become two, and the dots stay.
    QTest::newRow("bytes of a file name's trouble")
        << ":0/../x y\xc3\xa9"_ba << QByteArray() << u"_0_.._x_y__"_s;
}

void tst_DisplayWatch::displayName()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QString, name);
    setDisplay(display, wayland, QByteArray());
    // The leading colons are needed: inside this class the bare name means the test slot.
    QCOMPARE(QString::fromStdString(::displayName()), name);
}

// Without a GUI application, the test itself needs no display to run.
QTEST_GUILESS_MAIN(tst_DisplayWatch)
#include "tst_displaywatch.moc"
