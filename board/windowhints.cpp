#include "windowhints.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

QFont windowFont()
{
    // The style hint guides the choice of another font when Arial is not installed.
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    return font;
}

namespace {

xcb_connection_t *x11Connection()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Other platforms (offscreen, Wayland) answer with no X connection.
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, std::string_view name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The window that a window property names, or none.
xcb_window_t windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = XCB_WINDOW_NONE;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// A window manager that runs names a window of its own on the root window, and that window
// names itself; one that ended leaves a name behind that no longer answers so.
bool windowManagerRuns(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    const xcb_window_t wm = windowProperty(connection, root, check);
    return wm != XCB_WINDOW_NONE && windowProperty(connection, wm, check) == wm;
}

QAccessibleInterface *dialogAccessible(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // An unmarked widget has no such property, which reads as false, so Qt describes it as usual.
    return widget && widget->isWindow() && widget->property("announcedAsDialog").toBool()
               ? new QAccessibleWidget(widget, QAccessible::Dialog)
               : nullptr;
}

} // namespace

void pinWindow(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_atom_t hintsAtom = atom(connection, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE)
        return;
    // flags, functions, decorations, input mode, status: functions and decorations are given;
    // no function at all, and a border with a title.
    enum : std::uint32_t { Functions = 1, Decorations = 2, Border = 2, Title = 8 };
    const std::uint32_t hints[5] = {Functions | Decorations, 0, Border | Title, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), hintsAtom,
                        hintsAtom, 32, 5, hints);
    xcb_flush(connection);
}

void takeFocus(QWidget *window)
{
    window->activateWindow();
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen || windowManagerRuns(connection, screen->root))
        return;
    // Without a window manager the window is mapped as soon as the server reads the request
    // that Qt has just sent, which comes before this one on the same connection. Qt asks for
    // the focus itself only where no window manager ever announced its support.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window->winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
}

void announceAsDialog(QWidget *window)
{
    static const bool installed = (QAccessible::installFactory(dialogAccessible), true);
    Q_UNUSED(installed);
    // Qt keeps a description once it is made, so the mark must be set before the window's is first
    // asked for.
    window->setProperty("announcedAsDialog", true);
}
