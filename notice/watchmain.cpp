// notice-watch BOARD NOTES/ CFG INTERVAL: the board at log-on, then, for the rest of the
// session, the board again for each note created or saved in NOTES/ meanwhile. Started by the
// session launcher in the user's state folder when the site asks for it (NOTICE_WATCH=yes).
//
// One board at a time: a note that comes while a board is on screen waits for it to end. The
// board is shown the changed notes alone, through a private folder of links to them, so that
// its own rules hold unchanged: the suppression, #SHOW and the order of the names. A note shown
// in this session is not shown again until its file changes again.
//
// Idle, the watch waits on inotify and looks every INTERVAL seconds on every file system, since
// some changes send no event (lookschedule.h). It ends with the display connection, or on
// SIGTERM, SIGHUP or SIGINT, ending its board first; a board also ends when the watch is killed.
// It holds no window library: each board is a process of its own.

#include "boardfiles.h"
#include "fileio.h"
#include "lookschedule.h"
#include "notefile.h"
#include "seennotes.h"

#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int MaxNotes = 50;

void say(const std::string &line)
{
    std::fprintf(stderr, "notice-watch: %s\n", line.c_str());
    std::fflush(stderr);
}

timespec now()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

long long monotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A name for this display that a file name and the board's command line can hold.
std::string displayName()
{
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    std::string name = display && *display ? display : wayland && *wayland ? wayland : "none";
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-'))
            c = '_';
    return name;
}

// The connection whose end is the end of the session's display: to the X server, or else to
// the Wayland compositor's socket. -1 without either.
struct DisplayWatch
{
    xcb_connection_t *x = nullptr;
    int fd = -1;

    DisplayWatch() = default;
    DisplayWatch(const DisplayWatch &) = delete;
    DisplayWatch &operator=(const DisplayWatch &) = delete;
    ~DisplayWatch()
    {
        if (x)
            xcb_disconnect(x);
        else if (fd >= 0)
            ::close(fd);
    }

    bool open()
    {
        if (const char *display = std::getenv("DISPLAY"); display && *display) {
            x = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(x))
                return false;
            fd = xcb_get_file_descriptor(x);
            return true;
        }
        const char *wayland = std::getenv("WAYLAND_DISPLAY");
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!wayland || !*wayland)
            return false;
        std::string path =
            wayland[0] == '/' ? wayland : std::string(runtime ? runtime : "") + '/' + wayland;
        sockaddr_un address{};
        if (path.size() >= sizeof address.sun_path)
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd >= 0 &&
               ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }

    // Reads what the display sent; false once the connection is gone.
    bool alive()
    {
        if (x) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(x))
                std::free(event);
            return !xcb_connection_has_error(x);
        }
        char scratch[256];
        const ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
    }
};

class Watch
{
public:
    Watch(std::string board, std::string notes, std::string config, int interval)
        : m_board(std::move(board)), m_notes(std::move(notes)), m_config(std::move(config)),
          m_interval(interval), m_links("watch-" + displayName() + "/")
    {}

    int run();

private:
    bool startBoard(const std::string &folder);
    void endBoard();
    void watchFolder();
    void readEvents();
    // Sets the clock's timer to the time the next note becomes due.
    void armDueTimer();
    std::vector<std::string> listNotes();
    void showChanges();
    bool linkNotes(const std::vector<std::string> &names);

    std::string m_board;
    std::string m_notes;
    std::string m_config;
    int m_interval;
    std::string m_links;
    SeenNotes m_seen;
    LookSchedule m_schedule{m_interval * 1000LL, monotonicMilliseconds()};
    pid_t m_child = -1;
    int m_inotify = -1;
    // Wakes the watch when a note becomes due (a #FROM to come): a timer of the wall clock,
    // which also tells when the clock is set.
    notefile::Fd m_dueTimer{::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK)};
    bool m_folderTroubleSaid = false;
    // The links passed over, each said once in the session.
    std::set<std::string> m_linksSaid;
};

// Starts a board over folder; false, said, when it cannot start (the program cannot be run,
// no process can be made). The board ends with the watch, however the watch ends.
bool Watch::startBoard(const std::string &folder)
{
    std::vector<std::string> words{m_board, folder, m_config};
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The child's errno when the program cannot be run comes back on this pipe, which the
    // program's start closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        say("cannot start the board " + m_board + ": " + std::strerror(errno));
        return false;
    }
    const pid_t watch = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Killed with the watch: a watch killed outright (the out-of-memory killer) must not
        // leave a board beside the one of the next watch. A watch gone before this is seen.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != watch)
            ::_exit(127);
        ::execve(m_board.c_str(), argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = child < 0 ? errno : 0;
    if (child > 0) {
        ssize_t got = 0;
        while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (got != ssize_t(sizeof error))
            error = 0;
        else
            ::waitpid(child, nullptr, 0);
    }
    ::close(report[0]);
    if (error) {
        say("cannot start the board " + m_board + ": " + std::strerror(error) +
            "; its notes are shown at a later look");
        return false;
    }
    m_child = child;
    return true;
}

void Watch::endBoard()
{
    if (m_child <= 0)
        return;
    ::kill(m_child, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (::waitpid(m_child, nullptr, WNOHANG) == m_child) {
            m_child = -1;
            return;
        }
        ::usleep(100'000);
    }
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
    m_child = -1;
}

void Watch::watchFolder()
{
    if (m_inotify >= 0) {
        ::close(m_inotify);
        m_inotify = -1;
    }
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0 &&
        ::inotify_add_watch(m_inotify, m_notes.c_str(),
                            IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        // Looked at every interval, and watched again once it can be.
        ::close(m_inotify);
        m_inotify = -1;
    }
}

// Takes what inotify has to say into the schedule.
void Watch::readEvents()
{
    alignas(inotify_event) char events[4096];
    bool gone = false;
    bool lost = false;
    ssize_t got = 0;
    while ((got = ::read(m_inotify, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            gone = gone || (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED));
            lost = lost || (event->mask & IN_Q_OVERFLOW);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (gone) {
        ::close(m_inotify);
        m_inotify = -1;
    }
    if (lost || gone)
        m_schedule.lookBy(monotonicMilliseconds());
    else
        m_schedule.event(monotonicMilliseconds());
}

std::vector<std::string> Watch::listNotes()
{
    try {
        // A folder that is gone lists nothing to the board, but it is a trouble to say here.
        struct stat folder
        {
        };
        if (::stat(m_notes.c_str(), &folder) != 0)
            throw notefile::FileError(m_notes, errno);
        // Another user's link in a shared folder is passed over, as the board passes it over.
        std::vector<std::string> names =
            listOrdinaryFiles(m_notes, MaxNotes, [this](const notefile::FileError &link) {
                if (m_linksSaid.insert(link.path()).second)
                    say(link.message());
            });
        if (m_folderTroubleSaid) {
            m_folderTroubleSaid = false;
            say(m_notes + " can be read again");
            watchFolder();
        }
        return names;
    } catch (const notefile::FileError &error) {
        if (!m_folderTroubleSaid)
            say(error.message() + "; looked at again every " + std::to_string(m_interval) + " s");
        m_folderTroubleSaid = true;
        if (m_inotify >= 0) {
            ::close(m_inotify);
            m_inotify = -1;
        }
        return {};
    }
}

bool Watch::linkNotes(const std::vector<std::string> &names)
{
    // A private folder of links, the board's view of the changed notes: only the watch's own
    // links are ever removed from it.
    ::mkdir(m_links.c_str(), 0700);
    if (DIR *folder = ::opendir(m_links.c_str())) {
        while (const dirent *entry = ::readdir(folder)) {
            const std::string path = m_links + entry->d_name;
            struct stat status
            {
            };
            if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
                ::unlink(path.c_str());
        }
        ::closedir(folder);
    }
    bool any = false;
    for (const std::string &name : names) {
        if (::symlink((m_notes + name).c_str(), (m_links + name).c_str()) == 0)
            any = true;
        else
            say("cannot link " + m_notes + name + " in " + m_links + ": " + std::strerror(errno));
    }
    return any;
}

void Watch::armDueTimer()
{
    if (!m_dueTimer.isOpen())
        return;
    itimerspec when{};
    if (const std::optional<std::time_t> due = m_seen.nextDue(now().tv_sec))
        when.it_value.tv_sec = std::max<std::time_t>(*due, 1);
    // No wait for a time to come: the timer stays unarmed until a note has one.
    ::timerfd_settime(m_dueTimer.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when,
                      nullptr);
}

void Watch::showChanges()
{
    m_schedule.looked(monotonicMilliseconds());
    // A folder that came back gets its events again.
    if (m_inotify < 0)
        watchFolder();
    const std::vector<std::string> names = listNotes();
    const NoteChanges changes = m_seen.changes(m_notes, names, now());
    if (changes.unsettled)
        m_schedule.lookBy(monotonicMilliseconds() + LookSchedule::QuietMs);
    // Notes whose board could not be started stay due for the next look; notes whose time is
    // still to come are seen, and come up at that time.
    const std::vector<std::string> due = changes.due();
    m_seen.taken(changes, !due.empty() && linkNotes(due) && startBoard(m_links));
    armDueTimer();
}

int Watch::run()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGTERM, SIGHUP, SIGINT, SIGCHLD})
        sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    // The display first: a run without one leaves nothing behind.
    DisplayWatch display;
    if (!display.open()) {
        say("no display to watch; the notes are shown at the next log-on");
        return 1;
    }
    // One watch for a user and display: a second one (a second autostart runner, the launcher
    // run by hand) ends at once.
    const std::string lockName = "watch-" + displayName() + ".lock";
    const notefile::Fd lock(
        ::open(lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.isOpen()) {
        say("cannot open " + lockName + ": " + std::strerror(errno));
        return 1;
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        say("a watch for this display is running already");
        return 0;
    }

    // The log-on board first, over the whole folder; what it passed over counts as seen.
    // Watched from before it starts: what is saved while it is up comes after it.
    watchFolder();
    m_seen.seeAll(m_notes, listNotes());
    m_schedule.looked(monotonicMilliseconds());
    startBoard(m_notes);
    // Only then the notes' times, which may mean reading them whole.
    m_seen.findDueTimes(m_notes, now());
    armDueTimer();

    for (;;) {
        std::vector<pollfd> fds{
            {signalFd, POLLIN, 0}, {display.fd, POLLIN, 0}, {m_dueTimer.get(), POLLIN, 0}};
        if (m_inotify >= 0)
            fds.push_back({m_inotify, POLLIN, 0});
        // While a board is up, nothing is looked at: its end is a signal, and what changed
        // meanwhile is looked at then.
        const int timeout =
            m_child > 0 ? -1 : int(std::max(0LL, m_schedule.next() - monotonicMilliseconds()));
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (ready < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signalFd, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGCHLD) {
                    if (m_child > 0 && ::waitpid(m_child, nullptr, WNOHANG) == m_child) {
                        m_child = -1;
                        // What came while the board was up is looked at now.
                        showChanges();
                    }
                    continue;
                }
                endBoard();
                return 0;
            }
        }
        if (fds[1].revents && !display.alive()) {
            endBoard();
            return 0;
        }
        if (fds[2].revents & POLLIN) {
            // A note's time has come, or the clock was set (ECANCELED) and the timer must be
            // set again: either way the folder is looked at now.
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t got =
                ::read(m_dueTimer.get(), &expirations, sizeof expirations);
            m_schedule.lookBy(monotonicMilliseconds());
            armDueTimer();
        }
        if (fds.size() > 3 && (fds[3].revents & POLLIN))
            readEvents();
        if (m_child <= 0 && monotonicMilliseconds() >= m_schedule.next())
            showChanges();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        say("usage: notice-watch BOARD NOTE_DIRECTORY/ CONFIGURATION_FILE INTERVAL");
        return 2;
    }
    const int interval = std::atoi(argv[4]);
    Watch watch(argv[1], argv[2], argv[3], interval >= 5 ? interval : 60);
    return watch.run();
}
