#include "quillet/endsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace quillet {

namespace {

constexpr int endingSignals[] = {SIGTERM, SIGHUP, SIGINT};

int pipeEnds[2] = {-1, -1};
// Atomic, not a plain flag: the toolkit's threads take signals too, so two signals may be
// handled at once in two threads, and only one of them may be the first.
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Only what is safe in a signal handler: a lock-free exchange, write, and for a second signal
// the default action.
extern "C" void onEndingSignal(int signal)
{
    if (pending.exchange(signal) != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char number = 0;
        if (::read(pipeEnds[0], &number, 1) == 1)
            emit received(number);
    });
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endingSignals) {
        // A signal that the program was started to ignore (nohup) stays ignored.
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

EndSignals::~EndSignals()
{
    for (const int signal : endingSignals) {
        struct sigaction now = {};
        if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == onEndingSignal)
            std::signal(signal, SIG_DFL);
    }
    delete m_notifier;
    for (int &end : pipeEnds)
        if (end >= 0)
            ::close(std::exchange(end, -1));
}

void EndSignals::endBy(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // A signal that the program's parent made it ignore or block.
    std::_Exit(128 + signal);
}

} // namespace quillet
