/*
 * Holds a connection to the session's display, so that its end can be noticed, and gives the
 * display a name fit for file names. open() takes X when DISPLAY is set, else the Wayland socket.
 * fd() and isAlive() follow that choice through m_x.
 */
#include "noticewatch/displaywatch.h"

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace noticewatch {

DisplayWatch::~DisplayWatch()
{
    // A failed xcb_connect() also returns an object, which has to be released here.
    if (m_x)
        xcb_disconnect(m_x);
}

bool DisplayWatch::open()
{
    if (const char *display = std::getenv("DISPLAY"); display && *display) {
        m_x = xcb_connect(nullptr, nullptr);
        return !xcb_connection_has_error(m_x);
    }
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!wayland || !*wayland)
        return false;
    const std::string path =
        wayland[0] == '/' ? wayland : std::string(runtime ? runtime : "") + '/' + wayland;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_socket = notefile::Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return m_socket.isOpen() &&
           ::connect(m_socket.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

int DisplayWatch::fd() const
{
    return m_x ? xcb_get_file_descriptor(m_x) : m_socket.get();
}

bool DisplayWatch::isAlive()
{
    if (m_x) {
        // Events are thrown away, but polling for them is what reads the socket and notices its
        // end.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_x))
            std::free(event);
        return !xcb_connection_has_error(m_x);
    }
    char scratch[256];
    const ssize_t got = ::recv(m_socket.get(), scratch, sizeof scratch, MSG_DONTWAIT);
    // Zero bytes mean the compositor closed its end; EAGAIN only means nothing was waiting.
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
}

std::string displayName()
{
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset. A display ":0.1" becomes "_0.1".
    std::string name = display && *display ? display : wayland && *wayland ? wayland : "none";
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-'))
            c = '_';
    return name;
}

} // namespace noticewatch
