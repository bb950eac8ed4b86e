// Times how long a window stays frozen after keys: presses each KEY (xdotool's names: ctrl+End,
// Page_Down, x, ctrl+shift+z; "mouseup" releases the first mouse button, which ends a drag
// where the pointer is, and with --ended FILE waits until the drag's source has written a line
// "ended" to FILE: the target has then taken the drop) on the focused window through XTEST, as
// a keyboard would, then
// sends it the window manager's ping (_NET_WM_PING) and waits for the answer, then pings once
// more. A program answers a ping from its event loop, after the work of the keys before it, and
// the second after the painting that the key's work left queued, so the time from the key to
// the second answer is how long the window did not answer. Prints one line per key: KEY
// MILLISECONDS, or KEY timeout after --timeout seconds (60 by default). Usage: key_answer
// [--timeout S] [--ended FILE] WINDOW KEY...     (WINDOW: the window's id, as xdotool gives)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The key codes of KEY's modifiers and of its key, in order, or empty for a name unknown.
std::vector<KeyCode> keyCodes(Display *display, const std::string &key)
{
    std::vector<KeyCode> codes;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = key.find('+', start);
        std::string part = key.substr(start, plus == std::string::npos ? plus : plus - start);
        if (part == "ctrl")
            part = "Control_L";
        else if (part == "shift")
            part = "Shift_L";
        else if (part == "alt")
            part = "Alt_L";
        const KeySym symbol = XStringToKeysym(part.c_str());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0)
            return {};
        codes.push_back(code);
        if (plus == std::string::npos)
            return codes;
        start = plus + 1;
    }
}

// Sends the ping and waits for its answer, or until deadline; whether it came.
bool pinged(Display *display, Window window, Atom protocols, Atom ping, Clock::time_point deadline)
{
    static long serial = 1;
    const long stamp = ++serial;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    const Window root = DefaultRootWindow(display);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent answer;
            XNextEvent(display, &answer);
            // The answer goes to the root window, with the window's own id in it.
            if (answer.type == ClientMessage && answer.xclient.window == root &&
                Atom(answer.xclient.data.l[0]) == ping && answer.xclient.data.l[1] == stamp)
                return true;
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, 5);
    }
    return false;
}

// Whether the file holds a line "ended".
bool saysEnded(const char *path)
{
    std::FILE *file = std::fopen(path, "r");
    if (!file)
        return false;
    char line[256];
    bool ended = false;
    while (!ended && std::fgets(line, sizeof line, file))
        ended = std::strcmp(line, "ended\n") == 0;
    std::fclose(file);
    return ended;
}

} // namespace

int main(int argc, char **argv)
{
    int arg = 1;
    double timeout = 60;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--timeout") == 0) {
        timeout = std::atof(argv[arg + 1]);
        arg += 2;
    }
    const char *ended = nullptr;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--ended") == 0) {
        ended = argv[arg + 1];
        arg += 2;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr, "usage: key_answer [--timeout S] [--ended FILE] WINDOW KEY...\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "key_answer: no display\n");
        return 2;
    }
    const auto window = Window(std::strtoul(argv[arg], nullptr, 0));
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // Answers go to the root window, to the clients that watch its structure (Qt's) or its
    // substructure (the EWMH's own words): both are watched.
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask | SubstructureNotifyMask);
    // A program that does not take part in pings cannot be timed this way.
    if (!pinged(display, window, protocols, ping, Clock::now() + std::chrono::seconds(10))) {
        std::fprintf(stderr, "key_answer: the window answers no ping\n");
        return 1;
    }
    for (int k = arg + 1; k < argc; ++k) {
        const bool release = std::strcmp(argv[k], "mouseup") == 0;
        const std::vector<KeyCode> codes =
            release ? std::vector<KeyCode>() : keyCodes(display, argv[k]);
        if (codes.empty() && !release) {
            std::fprintf(stderr, "key_answer: no key '%s'\n", argv[k]);
            return 2;
        }
        const Clock::time_point start = Clock::now();
        for (const KeyCode code : codes)
            XTestFakeKeyEvent(display, code, True, CurrentTime);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            XTestFakeKeyEvent(display, *code, False, CurrentTime);
        if (release)
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(timeout));
        while (release && ended && !saysEnded(ended) && Clock::now() < deadline)
            poll(nullptr, 0, 2);
        if (!pinged(display, window, protocols, ping, deadline) ||
            !pinged(display, window, protocols, ping, deadline)) {
            std::printf("%s timeout\n", argv[k]);
            return 1;
        }
        std::printf("%s %.1f\n", argv[k],
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
