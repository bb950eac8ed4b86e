#include "noticewatch/boardprocess.h"

#include "notefile/fileio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char **environ;

namespace noticewatch {

BoardProcess::BoardProcess(std::string program, std::string config)
    : m_program(std::move(program)), m_config(std::move(config))
{}

BoardProcess::~BoardProcess()
{
    end();
}

int BoardProcess::start(const std::string &folder)
{
    if (isUp())
        return EBUSY;
    std::vector<std::string> words{m_program, folder, m_config};
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The child's errno when the program cannot be run comes back on this pipe, which the
    // program's start closes.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    notefile::Fd report(ends[0]);
    notefile::Fd reportWrite(ends[1]);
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
        ::execve(m_program.c_str(), argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(reportWrite.get(), &error, sizeof error);
        ::_exit(127);
    }
    if (child < 0)
        return errno;
    // Only the child's copy is left open: the read ends when the program starts or fails.
    reportWrite.close();
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != ssize_t(sizeof error))
        error = 0;
    if (error) {
        ::waitpid(child, nullptr, 0);
        return error;
    }
    m_child = child;
    return 0;
}

bool BoardProcess::hasEnded()
{
    if (!isUp() || ::waitpid(m_child, nullptr, WNOHANG) != m_child)
        return false;
    m_child = -1;
    return true;
}

void BoardProcess::end()
{
    if (!isUp())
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

} // namespace noticewatch
