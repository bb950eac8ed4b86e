#pragma once

#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <string_view>
#include <vector>

// What the programs read of an X desk through the application's own X connection.
namespace desktop::x11 {

// The application's X connection, or null on other platforms (Wayland, offscreen).
xcb_connection_t *connection();
xcb_window_t root(xcb_connection_t *connection);
xcb_atom_t atom(xcb_connection_t *connection, std::string_view name);

// A window manager that runs names a window of its own on the root window, and that window
// names itself; one that ended leaves a name behind that no longer answers so.
bool windowManagerRuns(xcb_connection_t *connection);

// The part of a monitor (given in the server's pixels) that panels and docks leave free: the
// desktop's own per-monitor work area where it publishes one, else the monitor less the edges
// that the panels' struts reserve.
QRect freeArea(xcb_connection_t *connection, const QRect &monitor);

// The part of a monitor that the given struts leave free on a desk of the given size: each
// strut is the twelve numbers of _NET_WM_STRUT_PARTIAL, or the four of _NET_WM_STRUT.
QRect freeOfStruts(const QRect &monitor, const QSize &desk,
                   const std::vector<std::vector<std::uint32_t>> &struts);

} // namespace desktop::x11
