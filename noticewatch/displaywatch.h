#pragma once

// The watch's end: the session's display. The watch holds a connection to it, to the X server
// or else to the Wayland compositor's socket, and ends when it is gone.

#include "notefile/fileio.h"

#include <string>

struct xcb_connection_t;

namespace noticewatch {

class DisplayWatch
{
public:
    DisplayWatch() = default;
    DisplayWatch(const DisplayWatch &) = delete;
    DisplayWatch &operator=(const DisplayWatch &) = delete;
    ~DisplayWatch();

    // Connects to the display that DISPLAY names, or else to the socket of WAYLAND_DISPLAY
    // (a path, or a name in XDG_RUNTIME_DIR); false without either or when it refuses.
    bool open();
    // The connection's descriptor, to wait on; -1 before a connection is open.
    int fd() const;
    // Reads what the display sent; false once the connection is gone.
    bool isAlive();

private:
    xcb_connection_t *m_x = nullptr;
    notefile::Fd m_socket;
};

// A name for this display that a file name and the board's command line can hold: DISPLAY,
// else WAYLAND_DISPLAY, else "none", with every byte but letters, digits, '.' and '-' made '_'.
std::string displayName();

} // namespace noticewatch
