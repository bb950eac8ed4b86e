#include "desktop/windowplacement.h"

#include "desktop/x11desk.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <xcb/randr.h>

#include <cstdlib>

namespace desktop {

namespace {

// Whether the X server's RandR names a primary output. Qt makes some monitor its primary
// screen in any case, so only the server can tell that the user chose none.
bool x11HasPrimaryOutput(xcb_connection_t *connection)
{
    xcb_randr_get_output_primary_reply_t *reply = xcb_randr_get_output_primary_reply(
        connection, xcb_randr_get_output_primary(connection, x11::root(connection)), nullptr);
    // A server without RandR has one monitor, the primary one.
    const bool primary = !reply || reply->output != XCB_NONE;
    std::free(reply);
    return primary;
}

// The screen's area less panels and docks. Qt's own answer on X leaves out the panels only
// while there is one monitor, since the desk's one work area spans them all; the panels'
// reservations tell each monitor's part.
QRect availableArea(const QScreen &screen)
{
    xcb_connection_t *connection = x11::connection();
    if (!connection)
        return screen.availableGeometry();
    // X speaks in device pixels; Qt scales a screen's geometry about its top left corner.
    const QRect geometry = screen.geometry();
    const qreal ratio = screen.devicePixelRatio();
    const QRect native(geometry.topLeft(), geometry.size() * ratio);
    const QRect free = x11::freeArea(connection, native);
    const QRect area(geometry.topLeft() + (free.topLeft() - geometry.topLeft()) / ratio,
                     free.size() / ratio);
    return area & screen.availableGeometry();
}

QScreen *mainScreen()
{
    xcb_connection_t *connection = x11::connection();
    // Elsewhere (Wayland, offscreen) Qt's primary screen is the only answer there is.
    if (connection && !x11HasPrimaryOutput(connection)) {
        if (QScreen *underPointer = QGuiApplication::screenAt(QCursor::pos()))
            return underPointer;
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

void centreWindow(QWidget *window)
{
    // A window sized by its layout (the editor's, with its menu bar) gets its size only when
    // the layout first runs.
    if (QLayout *layout = window->layout())
        layout->activate();
    QScreen *screen = mainScreen();
    if (!screen)
        return;
    window->setScreen(screen);
    const QRect area = availableArea(*screen);
    const QSize size = window->size();
    window->setGeometry(QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2,
                                                      (area.height() - size.height()) / 2),
                              size));
}

namespace {

// Whether a window manager gives the focus: elsewhere than on X, the platform does.
bool focusManaged()
{
    xcb_connection_t *connection = x11::connection();
    return !connection || x11::windowManagerRuns(connection);
}

void giveFocus(QWidget *window, bool managed)
{
    window->activateWindow();
    if (managed)
        return;
    // Without a window manager the window is mapped as soon as the server reads the request
    // that Qt has just sent, which comes before this one on the same connection. Qt asks for
    // the focus itself only where no window manager ever announced its support.
    xcb_connection_t *connection = x11::connection();
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window->winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
}

} // namespace

void showFocused(QWidget *window)
{
    // Asked before the window is mapped: once it is, the server is busy with the window
    // manager's work on it, and the answer came 2 ms later, keeping the window from its first
    // paint.
    const bool managed = focusManaged();
    window->show();
    giveFocus(window, managed);
}

void takeFocus(QWidget *window)
{
    giveFocus(window, focusManaged());
}

} // namespace desktop
