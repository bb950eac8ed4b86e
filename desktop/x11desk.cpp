#include "desktop/x11desk.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace desktop::x11 {

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply> Owned<Reply> own(Reply *reply)
{
    return Owned<Reply>(reply, &std::free);
}

// X answers requests in the order they were sent, so the requests of a batch are all sent
// before the first answer is awaited: a batch costs one round trip to the server, not one a
// request. Placing a window asks the server a dozen questions, a millisecond one by one.

// Atoms of the names, in order; none for a name the server could not intern.
std::vector<xcb_atom_t> atoms(xcb_connection_t *connection,
                              std::initializer_list<std::string_view> names)
{
    std::vector<xcb_intern_atom_cookie_t> asked;
    for (const std::string_view name : names)
        asked.push_back(xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()));
    std::vector<xcb_atom_t> result;
    for (const xcb_intern_atom_cookie_t cookie : asked) {
        const auto reply = own(xcb_intern_atom_reply(connection, cookie, nullptr));
        result.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return result;
}

// A window property asked for and not yet answered; nothing is asked for a missing name.
using Asked = std::optional<xcb_get_property_cookie_t>;

Asked askValues(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                std::uint32_t max)
{
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    return xcb_get_property(connection, 0, window, name, type, 0, max);
}

// The 32-bit values of the property asked for; empty when the window or the property is
// missing.
std::vector<std::uint32_t> takeValues(xcb_connection_t *connection, const Asked &asked)
{
    std::vector<std::uint32_t> result;
    if (!asked)
        return result;
    const auto reply = own(xcb_get_property_reply(connection, *asked, nullptr));
    if (!reply || reply->format != 32)
        return result;
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    result.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    return result;
}

std::vector<std::uint32_t> valuesOf(xcb_connection_t *connection, xcb_window_t window,
                                    xcb_atom_t name, xcb_atom_t type, std::uint32_t max)
{
    return takeValues(connection, askValues(connection, window, name, type, max));
}

// The window that a window property names, or none.
xcb_window_t windowValue(const std::vector<std::uint32_t> &values)
{
    return values.empty() ? xcb_window_t(XCB_WINDOW_NONE) : values.front();
}

// The mapped top-level windows: without a window manager nothing else keeps a window off a
// panel.
std::vector<std::uint32_t> mappedWindows(xcb_connection_t *connection, xcb_window_t top)
{
    std::vector<std::uint32_t> mapped;
    const auto tree =
        own(xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr));
    if (!tree)
        return mapped;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        asked.push_back(xcb_get_window_attributes(connection, children[i]));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const auto attributes = own(xcb_get_window_attributes_reply(connection, asked[i], nullptr));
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
    const xcb_window_t wm =
        windowValue(valuesOf(connection, root(connection), check, XCB_ATOM_WINDOW, 1));
    return wm != XCB_WINDOW_NONE &&
           windowValue(valuesOf(connection, wm, check, XCB_ATOM_WINDOW, 1)) == wm;
}

QRect freeArea(xcb_connection_t *connection, const QRect &monitor)
{
    const xcb_window_t top = root(connection);
    const std::vector<xcb_atom_t> names =
        atoms(connection, {"_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST",
                           "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"});
    const xcb_atom_t check = names[1], partial = names[3], whole = names[4];
    const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(connection, top);
    const Asked desktopAsked = askValues(connection, top, names[0], XCB_ATOM_CARDINAL, 1);
    const Asked wmAsked = askValues(connection, top, check, XCB_ATOM_WINDOW, 1);
    const Asked clientsAsked = askValues(connection, top, names[2], XCB_ATOM_WINDOW, 4096);
    const std::vector<std::uint32_t> desktop = takeValues(connection, desktopAsked);
    const xcb_window_t wm = windowValue(takeValues(connection, wmAsked));
    std::vector<std::uint32_t> clients = takeValues(connection, clientsAsked);
    const auto geometry = own(xcb_get_geometry_reply(connection, geometryAsked, nullptr));

    // GNOME's window manager publishes one work area per monitor for the current desktop.
    const xcb_intern_atom_cookie_t areasNamed = [&] {
        const std::string name =
            "_GTK_WORKAREAS_D" + std::to_string(desktop.empty() ? 0 : desktop.front());
        return xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data());
    }();
    const Asked wmCheckAsked =
        wm == XCB_WINDOW_NONE ? std::nullopt : askValues(connection, wm, check, XCB_ATOM_WINDOW, 1);
    const auto areasName = own(xcb_intern_atom_reply(connection, areasNamed, nullptr));
    const bool wmRuns =
        wm != XCB_WINDOW_NONE && windowValue(takeValues(connection, wmCheckAsked)) == wm;
    const std::vector<std::uint32_t> areas =
        valuesOf(connection, top, areasName ? areasName->atom : xcb_atom_t(XCB_ATOM_NONE),
                 XCB_ATOM_CARDINAL, 4 * 64);
    for (std::size_t i = 0; i + 3 < areas.size(); i += 4) {
        const QRect area(int(areas[i]), int(areas[i + 1]), int(areas[i + 2]), int(areas[i + 3]));
        if (monitor.contains(area) && !area.isEmpty())
            return area;
    }
    if (!geometry)
        return monitor;

    // The windows whose struts count: the window manager's clients, or without one the mapped
    // top-level windows.
    if (!wmRuns)
        clients = mappedWindows(connection, top);
    std::vector<std::pair<Asked, Asked>> asked;
    for (const std::uint32_t window : clients)
        asked.emplace_back(askValues(connection, window, partial, XCB_ATOM_CARDINAL, 12),
                           askValues(connection, window, whole, XCB_ATOM_CARDINAL, 4));
    std::vector<std::vector<std::uint32_t>> struts;
    for (const auto &[partialAsked, wholeAsked] : asked) {
        std::vector<std::uint32_t> strut = takeValues(connection, partialAsked);
        std::vector<std::uint32_t> older = takeValues(connection, wholeAsked);
        if (strut.size() != 12)
            strut = std::move(older);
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
