#include "noticewatch/watch.h"

#include "noticewatch/displaywatch.h"
#include "noticewatch/notelinks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace noticewatch {

namespace {

timespec now()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

} // namespace

Watch::Watch(WatchSettings settings, Clock clock, Say say)
    : m_settings(std::move(settings)), m_say(std::move(say)),
      m_folder(m_settings.notes, m_settings.intervalSeconds, std::move(clock), m_say),
      m_board(m_settings.board, m_settings.config),
      m_dueTimer(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK))
{}

bool Watch::startBoard(const std::string &folder)
{
    if (const int error = m_board.start(folder)) {
        m_say("cannot start the board " + m_settings.board + ": " + std::strerror(error) +
              "; its notes are shown at a later look");
        return false;
    }
    return true;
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

void Watch::logOn()
{
    // Watched from before the board starts: what is saved while it is up comes after it.
    m_folder.watch();
    m_seen.seeAll(m_settings.notes, m_folder.look());
    if (!startBoard(m_settings.notes))
        m_seen = SeenNotes();
    // Only then the notes' times, which may mean reading them whole.
    m_seen.findDueTimes(m_settings.notes, now());
    armDueTimer();
}

void Watch::look()
{
    const std::vector<std::string> names = m_folder.look();
    const NoteChanges changes = m_seen.changes(m_settings.notes, names, now());
    if (changes.unsettled)
        m_folder.lookWithin(LookSchedule::QuietMs);
    // Notes whose board could not be started stay due for the next look; notes whose time is
    // still to come are seen, and come up at that time.
    const std::vector<std::string> due = changes.due();
    m_seen.taken(changes, !due.empty() &&
                              linkNotes(m_settings.links, m_settings.notes, due, m_say) &&
                              startBoard(m_settings.links));
    armDueTimer();
}

int Watch::run()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) {
        // An ignored SIGCHLD, which a parent can leave across exec, would reap the board unseen
        // and keep the watch waiting for its end for the rest of the session.
        std::signal(s, SIG_DFL);
        sigaddset(&signals, s);
    }
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const notefile::Fd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signalFd.isOpen()) {
        m_say(std::string("cannot watch for signals: ") + std::strerror(errno));
        return 1;
    }

    // The display first: a run without one leaves nothing behind.
    DisplayWatch display;
    if (!display.open()) {
        m_say("no display to watch; the notes are shown at the next log-on");
        return 1;
    }
    // One watch for a user and display: a second one (a second autostart runner, the launcher
    // run by hand) ends at once.
    const notefile::Fd lock(
        ::open(m_settings.lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.isOpen()) {
        m_say("cannot open " + m_settings.lock + ": " + std::strerror(errno));
        return 1;
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        m_say("a watch for this display is running already");
        return 0;
    }

    logOn();
    for (;;) {
        std::vector<pollfd> fds{
            {signalFd.get(), POLLIN, 0}, {display.fd(), POLLIN, 0}, {m_dueTimer.get(), POLLIN, 0}};
        if (m_folder.eventsFd() >= 0)
            fds.push_back({m_folder.eventsFd(), POLLIN, 0});
        // While a board is up, nothing is looked at: its end is a signal, and what changed
        // meanwhile is looked at then.
        const int timeout = m_board.isUp() ? -1 : m_folder.untilNextLook();
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (ready < 0 && errno != EINTR) {
            m_say(std::string("cannot wait: ") + std::strerror(errno));
            // Ended while the lock is still held, so that no other watch starts beside it.
            m_board.end();
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signalFd.get(), &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGCHLD) {
                    // What came while the board was up is looked at now.
                    if (m_board.hasEnded())
                        look();
                    continue;
                }
                m_board.end();
                return 0;
            }
        }
        if (fds[1].revents && !display.isAlive()) {
            m_board.end();
            return 0;
        }
        if (fds[2].revents & POLLIN) {
            // A note's time has come, or the clock was set (ECANCELED) and the timer must be
            // set again: either way the folder is looked at now.
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t got =
                ::read(m_dueTimer.get(), &expirations, sizeof expirations);
            m_folder.lookWithin(0);
            armDueTimer();
        }
        if (fds.size() > 3 && (fds[3].revents & POLLIN))
            m_folder.readEvents();
        if (!m_board.isUp() && m_folder.untilNextLook() == 0)
            look();
    }
}

} // namespace noticewatch
