// Starts a command and prints "MILLISECONDS KILOBYTES CPU": the time from the start to the moment
// a top-level window titled TITLE first becomes visible on screen, and the command's peak
// resident memory and processor time (milliseconds, all threads) then. The command is then ended. X
// events give the moment to a fraction of a millisecond, where polling for the window would add its
// own interval. Usage:
//   window_shown [--contains] [--answer | --idle MS [--timeout S]] TITLE COMMAND [ARGS...]
//
// --answer: the moment is the window's answer to the window manager's ping (_NET_WM_PING), sent
// as soon as it is shown, and then to a second one: a program answers from its event loop, the
// second time after the painting that the first left queued, so this is when the window first
// answers a user, not only when it is on screen.
// --contains: a window counts when its title contains TITLE (an editor names its window after
// the file it shows, with words of its own around the name).
// --idle MS: the moment is the later of the window being shown and the command going idle: the
// processor time of the command and of its child processes (utime + stime of /proc/PID/stat,
// all threads, in clock ticks) is read every 20 ms from the moment the window is shown, and the
// moment is the last read that found it changed (grown, or less by a child that ended), once MS
// milliseconds pass without change (the window's moment itself when none changed). A title set
// or changed while the window is already visible counts from the change. Prints one line:
//   shown MILLISECONDS KILOBYTES CPU MAPPED WINDOWS
//   timeout SECONDS KILOBYTES CPU MAPPED WINDOWS    (not shown and idle within --timeout, 120 s)
//   ended STATUS                                     (the command ended before; 128 + n by signal
//   n)
// KILOBYTES is the sum of the peak resident memory (VmHWM) of the command and its children, read
// at the end; CPU their processor time then, in milliseconds; MAPPED the milliseconds to the
// window alone (-1 when it never showed); WINDOWS how many top-level windows of the command or
// its children are mapped at the end (a second one is a box or a dialog). The command and its
// children are then ended, with SIGKILL after 5 s of SIGTERM.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The process and its descendants, through each thread's list of children.
std::vector<pid_t> tree(pid_t pid)
{
    std::vector<pid_t> all{pid};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto tasks = std::filesystem::path("/proc") / std::to_string(all[i]) / "task";
        std::error_code error;
        for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream children(task.path() / "children");
            for (long child; children >> child;)
                all.push_back(pid_t(child));
        }
    }
    return all;
}

// utime + stime of the whole process (all its threads), in clock ticks.
long ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // The fields after the command name, which is in parentheses and may hold anything.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::strtol(field.c_str(), nullptr, 10);
        else if (i == 15) {
            stime = std::strtol(field.c_str(), nullptr, 10);
            break;
        }
    }
    return utime + stime;
}

long treeTicks(pid_t pid)
{
    long total = 0;
    for (const pid_t p : tree(pid))
        total += ticks(p);
    return total;
}

long treePeakKilobytes(pid_t pid)
{
    long total = 0;
    for (const pid_t p : tree(pid))
        total += std::max(0L, peakKilobytes(p));
    return total;
}

double treeCpuMilliseconds(pid_t pid)
{
    double total = 0;
    for (const pid_t p : tree(pid))
        total += cpuMilliseconds(p);
    return total;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The _NET_WM_PID of a window, or 0.
pid_t windowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t netWmPid)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return 0;
    return pid_t(*static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get())));
}

// Ends the process and its children: SIGTERM, then SIGKILL to what still runs after 5 s.
// Returns the process's wait status.
// Pings the window as a window manager does and waits for its answer, which comes to the root
// window (watched for it); whether it came within 10 s.
bool pinged(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t protocols,
            xcb_atom_t ping)
{
    static std::uint32_t serial = 0;
    const std::uint32_t stamp = ++serial;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const int fd = xcb_get_file_descriptor(c);
    while (std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const auto *answer = reinterpret_cast<xcb_client_message_event_t *>(event);
            const bool answered = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                                  answer->window == root && answer->data.data32[0] == ping &&
                                  answer->data.data32[1] == stamp;
            std::free(event);
            if (answered)
                return true;
        }
        if (xcb_connection_has_error(c))
            return false;
        pollfd wait = {fd, POLLIN, 0};
        poll(&wait, 1, 5);
    }
    return false;
}

int endTree(pid_t pid)
{
    const std::vector<pid_t> all = tree(pid);
    for (const pid_t p : all)
        kill(p, SIGTERM);
    int status = 0;
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (i == 249) {
            for (const pid_t p : all)
                kill(p, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    for (const pid_t p : all)
        if (p != pid)
            kill(p, SIGKILL);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    bool contains = false;
    bool answer = false;
    double idle = -1;
    double timeout = 120;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const std::string option = argv[first];
        if (option == "--contains")
            contains = true;
        else if (option == "--answer")
            answer = true;
        else if (option == "--idle" && first + 1 < argc)
            idle = std::strtod(argv[++first], nullptr);
        else if (option == "--timeout" && first + 1 < argc)
            timeout = std::strtod(argv[++first], nullptr);
        else
            break;
    }
    if (argc - first < 2 || (first < argc && std::strncmp(argv[first], "--", 2) == 0) ||
        (answer && idle >= 0)) {
        std::fprintf(stderr,
                     "usage: window_shown [--contains] [--answer | --idle MS [--timeout S]] "
                     "TITLE COMMAND [ARGS...]\n");
        return 2;
    }
    const std::string wanted = argv[first];
    char **command = argv + first + 1;
    const auto matches = [&](const std::string &name) {
        return contains ? name.find(wanted) != std::string::npos : name == wanted;
    };
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window_shown: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Answers to a ping go to the root window, to the clients that watch its structure (Qt's
    // choice) or its substructure (the EWMH's words).
    const std::uint32_t rootMask =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | (answer ? XCB_EVENT_MASK_STRUCTURE_NOTIFY : 0);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    const xcb_atom_t netWmPid = idle >= 0 ? atom(c, "_NET_WM_PID") : xcb_atom_t(XCB_ATOM_NONE);
    const xcb_atom_t protocols = answer ? atom(c, "WM_PROTOCOLS") : xcb_atom_t(XCB_ATOM_NONE);
    const xcb_atom_t ping = answer ? atom(c, "_NET_WM_PING") : xcb_atom_t(XCB_ATOM_NONE);
    // A round trip, so that the server watches the root before the command starts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    pid_t pid;
    if (posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ) != 0) {
        std::perror(command[0]);
        return 1;
    }
    const int fd = xcb_get_file_descriptor(c);
    double shown = -1;
    xcb_window_t shownWindow = XCB_WINDOW_NONE;
    int status = 0;
    bool ended = false;
    // With --idle, the top-level windows visible now, whose title may be set or changed after
    // they have become visible.
    std::set<xcb_window_t> visible;
    while (shown < 0) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            if (idle >= 0 && elapsed() >= timeout * 1000)
                break;
            pollfd wait = {fd, POLLIN, 0};
            if (poll(&wait, 1, idle >= 0 ? 20 : 10000) == 0 && idle < 0)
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
            const std::uint32_t mask = idle >= 0 ? XCB_EVENT_MASK_VISIBILITY_CHANGE |
                                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                       XCB_EVENT_MASK_PROPERTY_CHANGE
                                                 : XCB_EVENT_MASK_VISIBILITY_CHANGE;
            xcb_change_window_attributes(c, create->window, XCB_CW_EVENT_MASK, &mask);
            // Mapped before the watch began, it was shown before this moment: count it so.
            const Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, create->window),
                                                nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                visible.insert(create->window);
                if (matches(title(c, create->window))) {
                    shown = elapsed();
                    shownWindow = create->window;
                }
            }
        } else if (type == XCB_VISIBILITY_NOTIFY) {
            const auto *visibility = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
            if (visibility->state != XCB_VISIBILITY_FULLY_OBSCURED) {
                visible.insert(visibility->window);
                if (matches(title(c, visibility->window))) {
                    shown = now;
                    shownWindow = visibility->window;
                }
            } else {
                visible.erase(visibility->window);
            }
        } else if (type == XCB_UNMAP_NOTIFY) {
            visible.erase(reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (property->atom == XCB_ATOM_WM_NAME && visible.count(property->window) &&
                matches(title(c, property->window))) {
                shown = now;
                shownWindow = property->window;
            }
        }
        std::free(event);
    }
    if (idle < 0) {
        const bool answered =
            !answer || (shown >= 0 && pinged(c, root, shownWindow, protocols, ping) &&
                        pinged(c, root, shownWindow, protocols, ping));
        if (answer && answered)
            shown = elapsed();
        const long peak = peakKilobytes(pid);
        const double cpu = cpuMilliseconds(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        xcb_disconnect(c);
        if (shown < 0) {
            std::fprintf(stderr, "window_shown: no window titled \"%s\" was shown\n",
                         wanted.c_str());
            return 1;
        }
        if (!answered) {
            std::fprintf(stderr, "window_shown: the window titled \"%s\" answers no ping\n",
                         wanted.c_str());
            return 1;
        }
        std::printf("%.1f %ld %.1f\n", shown, peak, cpu);
        return 0;
    }

    if (ended) {
        xcb_disconnect(c);
        std::printf("ended %d\n",
                    WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        return 1;
    }
    // The window is up: wait for the command to go quiet.
    double moment = shown;
    bool quiet = false;
    if (shown >= 0) {
        long last = treeTicks(pid);
        double now = elapsed();
        while (now - moment < idle && now < timeout * 1000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (xcb_generic_event_t *event = xcb_poll_for_event(c))
                std::free(event);
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            now = elapsed();
            const long current = treeTicks(pid);
            // A child that ends takes its share away: any change is activity.
            if (current != last) {
                last = current;
                moment = now;
            }
        }
        quiet = !ended && now - moment >= idle;
    }
    if (ended) {
        xcb_disconnect(c);
        std::printf("ended %d\n",
                    WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        return 1;
    }
    const long peak = treePeakKilobytes(pid);
    const double cpu = treeCpuMilliseconds(pid);
    // The windows mapped now, the top-level ones and those the window manager has put in frames.
    const std::vector<pid_t> processes = tree(pid);
    int windows = 0;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_event(c))
        std::free(event);
    const auto children = [c](xcb_window_t parent) {
        std::vector<xcb_window_t> list;
        const Reply<xcb_query_tree_reply_t> reply(
            xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
        if (reply) {
            const xcb_window_t *begin = xcb_query_tree_children(reply.get());
            list.assign(begin, begin + xcb_query_tree_children_length(reply.get()));
        }
        return list;
    };
    for (const xcb_window_t top : children(root)) {
        std::vector<xcb_window_t> candidates = children(top);
        candidates.push_back(top);
        for (const xcb_window_t window : candidates) {
            const Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const pid_t owner = windowPid(c, window, netWmPid);
            windows += std::find(processes.begin(), processes.end(), owner) != processes.end();
        }
    }
    endTree(pid);
    xcb_disconnect(c);
    if (quiet)
        std::printf("shown %.1f %ld %.1f %.1f %d\n", moment, peak, cpu, shown, windows);
    else
        std::printf("timeout %g %ld %.1f %.1f %d\n", timeout, peak, cpu, shown, windows);
    return quiet ? 0 : 3;
}
