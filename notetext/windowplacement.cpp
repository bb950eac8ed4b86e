#include "windowplacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Whether the X server's RandR names a primary output. Qt makes some monitor its primary
// screen in any case, so only the server can tell that the user chose none.
bool x11HasPrimaryOutput(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return true;
    xcb_randr_get_output_primary_reply_t *reply = xcb_randr_get_output_primary_reply(
        connection, xcb_randr_get_output_primary(connection, screen->root), nullptr);
    // A server without RandR has one monitor, the primary one.
    const bool primary = !reply || reply->output != XCB_NONE;
    std::free(reply);
    return primary;
}

} // namespace

QScreen *mainScreen()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Elsewhere (Wayland, offscreen) Qt's primary screen is the only answer there is.
    if (x11 && x11->connection() && !x11HasPrimaryOutput(x11->connection())) {
        if (QScreen *underPointer = QGuiApplication::screenAt(QCursor::pos()))
            return underPointer;
    }
    return QGuiApplication::primaryScreen();
}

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
    const QRect area = screen->availableGeometry();
    const QSize size = window->size();
    window->setGeometry(QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2,
                                                      (area.height() - size.height()) / 2),
                              size));
}
