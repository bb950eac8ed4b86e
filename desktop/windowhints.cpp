/*
 * Supplies a fixed font and adjusts how a window appears to the window manager and to assistive
 * technology. The Motif hints go straight to the X server over the application's connection. The
 * dialog role takes two steps: a property marks the widget, and a factory that Qt calls later
 * reads the mark.
 */
#include "desktop/windowhints.h"

#include "desktop/x11desk.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QWidget>

#include <cstdint>

namespace desktop {

QFont windowFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points, so the text does not grow with the screen's DPI.
    font.setPixelSize(10);
    return font;
}

namespace {

// Null leaves the object to Qt's other factories.
QAccessibleInterface *dialogAccessible(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    return widget && widget->isWindow() && widget->property("announcedAsDialog").toBool()
               ? new QAccessibleWidget(widget, QAccessible::Dialog)
               : nullptr;
}

} // namespace

void pinWindow(QWidget *window)
{
    xcb_connection_t *connection = x11::connection();
    if (!connection)
        return;
    const xcb_atom_t hintsAtom = x11::atom(connection, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE)
        return;
    // flags, functions, decorations, input mode, status: functions and decorations are given;
    // no function at all, and a border with a title.
    enum : std::uint32_t { Functions = 1, Decorations = 2, Border = 2, Title = 8 };
    // Here flags are 1 | 2 = 3 and decorations 8 | 2 = 10; the 0 between them counts as "no
    // functions" only because the Functions flag is set.
    const std::uint32_t hints[5] = {Functions | Decorations, 0, Border | Title, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), hintsAtom,
                        hintsAtom, 32, 5, hints);
    xcb_flush(connection);
}

void announceAsDialog(QWidget *window)
{
    // A static initialiser runs once, so further windows do not install the factory again.
    static const bool installed = (QAccessible::installFactory(dialogAccessible), true);
    Q_UNUSED(installed);
    window->setProperty("announcedAsDialog", true);
}

} // namespace desktop
