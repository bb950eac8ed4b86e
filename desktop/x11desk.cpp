#include "x11desk.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace desktop::x11 {

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply> Owned<Reply> own(Reply *reply)
{
    return Owned<Reply>(reply, &std::free);
}

std::vector<std::uint32_t> valuesOf(xcb_connection_t *connection, xcb_window_t window,
                                    xcb_atom_t name, xcb_atom_t type, std::uint32_t max)
{
    std::vector<std::uint32_t> result;
    if (name == XCB_ATOM_NONE)
        return result;
    const auto reply = own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, max), nullptr));
    if (!reply || reply->format != 32)
        return result;
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    result.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    return result;
}

// The 32-bit values of a window property of the given type, at most max of them; empty when
// the window or the property is missing.
std::vector<std::uint32_t> values(xcb_connection_t *connection, xcb_window_t window,
                                  std::string_view name, xcb_atom_t type, std::uint32_t max)
{
    return valuesOf(connection, window, atom(connection, name), type, max);
}

// The window that a window property names, or none.
xcb_window_t windowValue(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    const std::vector<std::uint32_t> found = valuesOf(connection, window, name, XCB_ATOM_WINDOW, 1);
    return found.empty() ? xcb_window_t(XCB_WINDOW_NONE) : found.front();
}

// The windows whose struts count: the window manager's clients, or without a window manager
// the mapped top-level windows, since nothing else keeps a window off a panel then.
std::vector<std::uint32_t> strutWindows(xcb_connection_t *connection)
{
    const xcb_window_t top = root(connection);
    if (windowManagerRuns(connection))
        return values(connection, top, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, 4096);
    std::vector<std::uint32_t> mapped;
    const auto tree =
        own(xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr));
    if (!tree)
        return mapped;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = own(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            mapped.push_back(children[i]);
    }
    return mapped;
}

} // namespace

xcb_connection_t *connection()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_atom_t atom(xcb_connection_t *connection, std::string_view name)
{
    const auto reply = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool windowManagerRuns(xcb_connection_t *connection)
{
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t wm = windowValue(connection, root(connection), check);
    return wm != XCB_WINDOW_NONE && windowValue(connection, wm, check) == wm;
}

QRect freeArea(xcb_connection_t *connection, const QRect &monitor)
{
    const xcb_window_t top = root(connection);
    // GNOME's window manager publishes one work area per monitor for the current desktop.
    const std::vector<std::uint32_t> desktop =
        values(connection, top, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, 1);
    const std::vector<std::uint32_t> areas = values(
        connection, top, "_GTK_WORKAREAS_D" + std::to_string(desktop.empty() ? 0 : desktop.front()),
        XCB_ATOM_CARDINAL, 4 * 64);
    for (std::size_t i = 0; i + 3 < areas.size(); i += 4) {
        const QRect area(int(areas[i]), int(areas[i + 1]), int(areas[i + 2]), int(areas[i + 3]));
        if (monitor.contains(area) && !area.isEmpty())
            return area;
    }

    const xcb_atom_t partial = atom(connection, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t whole = atom(connection, "_NET_WM_STRUT");
    const auto geometry =
        own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, top), nullptr));
    if (!geometry)
        return monitor;
    std::vector<std::vector<std::uint32_t>> struts;
    for (const std::uint32_t window : strutWindows(connection)) {
        std::vector<std::uint32_t> strut =
            valuesOf(connection, window, partial, XCB_ATOM_CARDINAL, 12);
        if (strut.size() != 12)
            strut = valuesOf(connection, window, whole, XCB_ATOM_CARDINAL, 4);
        if (strut.size() == 12 || strut.size() == 4)
            struts.push_back(std::move(strut));
    }
    return freeOfStruts(monitor, QSize(geometry->width, geometry->height), struts);
}

QRect freeOfStruts(const QRect &monitor, const QSize &desk,
                   const std::vector<std::vector<std::uint32_t>> &struts)
{
    const int deskWidth = desk.width();
    const int deskHeight = desk.height();
    int left = monitor.left(), right = monitor.right(), upper = monitor.top(),
        lower = monitor.bottom();
    for (std::vector<std::uint32_t> strut : struts) {
        // The older form reserves whole edges.
        if (strut.size() == 4) {
            const auto down = std::uint32_t(deskHeight - 1), across = std::uint32_t(deskWidth - 1);
            strut.insert(strut.end(), {0, down, 0, down, 0, across, 0, across});
        }
        if (strut.size() != 12)
            continue;
        // No X coordinate goes beyond 16 bits; larger numbers are nonsense, kept from overflow.
        const auto at = [&strut](std::size_t i) { return int(std::min(strut[i], 0xFFFFu)); };
        // Each strut reserves a band along an edge of the whole desk, over a span of that
        // edge; a band counts for the monitors it reaches into.
        const QRect bands[4] = {
            QRect(QPoint(0, at(4)), QPoint(at(0) - 1, at(5))),
            QRect(QPoint(deskWidth - at(1), at(6)), QPoint(deskWidth - 1, at(7))),
            QRect(QPoint(at(8), 0), QPoint(at(9), at(2) - 1)),
            QRect(QPoint(at(10), deskHeight - at(3)), QPoint(at(11), deskHeight - 1)),
        };
        if (at(0) && bands[0].intersects(monitor))
            left = std::max(left, bands[0].right() + 1);
        if (at(1) && bands[1].intersects(monitor))
            right = std::min(right, bands[1].left() - 1);
        if (at(2) && bands[2].intersects(monitor))
            upper = std::max(upper, bands[2].bottom() + 1);
        if (at(3) && bands[3].intersects(monitor))
            lower = std::min(lower, bands[3].top() - 1);
    }
    const QRect free(QPoint(left, upper), QPoint(right, lower));
    // Panels that would leave nothing are not believed.
    return free.isEmpty() ? monitor : free;
}

} // namespace desktop::x11
