// Starts a command and prints "MILLISECONDS KILOBYTES CPU": the time from the start to the moment
// a top-level window titled TITLE first becomes visible on screen, and the command's peak
// resident memory and processor time (milliseconds, all threads) then. The command is then ended. X
// events give the moment to a fraction of a millisecond, where polling for the window would add its
// own interval. Usage: window_shown TITLE COMMAND [ARGS...]
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

extern char **environ;

namespace {

struct Free
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

std::string title(xcb_connection_t *c, xcb_window_t window)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!reply)
        return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       std::size_t(xcb_get_property_value_length(reply.get())));
}

long peakKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The processor time of all the process's threads so far, in milliseconds.
double cpuMilliseconds(pid_t pid)
{
    double total = 0;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds)
            total += nanoseconds / 1e6;
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_shown TITLE COMMAND [ARGS...]\n");
        return 2;
    }
    const std::string wanted = argv[1];
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window_shown: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    // A round trip, so that the server watches the root before the command starts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    pid_t pid;
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    const int fd = xcb_get_file_descriptor(c);
    double shown = -1;
    while (shown < 0) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c) || waitpid(pid, nullptr, WNOHANG) == pid)
                break;
            pollfd wait = {fd, POLLIN, 0};
            if (poll(&wait, 1, 10000) == 0)
                break;
            continue;
        }
        const double now = elapsed();
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            // Every new top-level window: watch it for the moment it becomes visible. Its
            // visibility counts its own area, whatever child windows cover it (as the ones of
            // X toolkit programs do, so that their top-level window never sees an exposure).
            const auto *create = reinterpret_cast<xcb_create_notify_event_t *>(event);
            const std::uint32_t mask = XCB_EVENT_MASK_VISIBILITY_CHANGE;
            xcb_change_window_attributes(c, create->window, XCB_CW_EVENT_MASK, &mask);
            // Mapped before the watch began, it was shown before this moment: count it so.
            const Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, create->window),
                                                nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                title(c, create->window) == wanted)
                shown = elapsed();
        } else if (type == XCB_VISIBILITY_NOTIFY) {
            const auto *visibility = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
            if (visibility->state != XCB_VISIBILITY_FULLY_OBSCURED &&
                title(c, visibility->window) == wanted)
                shown = now;
        }
        std::free(event);
    }
    const long peak = peakKilobytes(pid);
    const double cpu = cpuMilliseconds(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(c);
    if (shown < 0) {
        std::fprintf(stderr, "window_shown: no window titled \"%s\" was shown\n", wanted.c_str());
        return 1;
    }
    std::printf("%.1f %ld %.1f\n", shown, peak, cpu);
    return 0;
}
