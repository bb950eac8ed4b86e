// The board decides with the note core alone. Only when there is something to show does it
// open its window part, a module in the board's private library folder, and hand it the
// decision; a log-on with nothing to show never loads the toolkit.
#include "boardcore/handoverconvert.h"
#include "boardcore/noticeboard.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>

using boardcore::BoardStart;
using boardcore::BoardStep;
using boardcore::ProcessSystem;
using boardcore::StatusDone;
using boardcore::StatusFailed;

namespace {

// Ends the program with the one line that says why no window can be shown, and the failure
// that start-up found, if any, which a box would have shown.
[[noreturn]] void endWithoutWindows(ProcessSystem &system, const BoardStart &start,
                                    const std::string &why)
{
    std::fprintf(stderr, "notice: %s\n", why.c_str());
    if (start.step.failure)
        std::fprintf(stderr, "%s\n", start.step.failure->message().c_str());
    system.ProcessSystem::end(StatusFailed);
}

// The folder of the running program, as the kernel knows it: the window part lies at a fixed
// place beside it, so an install under any prefix, and the build tree, find it without a
// search path. Without /proc (a chroot, a hardened container) the path the program was
// started by stands in, but only an absolute one: a relative one would be taken from the
// current folder, which another user may control, and load that user's module. Empty when
// neither is known.
std::string programFolder()
{
    char path[PATH_MAX];
    std::string program;
    if (const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1); n > 0) {
        program.assign(path, std::size_t(n));
    } else if (const auto *name = reinterpret_cast<const char *>(::getauxval(AT_EXECFN));
               name && name[0] == '/' && ::realpath(name, path)) {
        program = path;
    }
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

} // namespace

int main(int argc, char *argv[])
{
    // A write past the file-size limit fails with EFBIG and is reported like any failed write,
    // so that an append is undone whole, rather than ending the program half-way through it.
    std::signal(SIGXFSZ, SIG_IGN);
    // Stamps follow the user's regional settings.
    std::setlocale(LC_ALL, "");
    ProcessSystem system(boardcore::joinArguments(argc, argv));
    BoardStart start = boardcore::decideStart(system);
    if (start.step.show == BoardStep::Show::Nothing)
        system.end(StatusDone);

    const std::string folder = programFolder();
    if (folder.empty())
        endWithoutWindows(system, start,
                          "cannot find the window part: the program's own path is unknown");
    const std::string module = folder + "/" NOTICE_WINDOWS_DIR "/" NOTICE_WINDOWS_FILE;
    // Bound as called: the text box's library has thousands of functions the board never calls,
    // and binding them all at once added about a twentieth to the time to the window.
    void *windows = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!windows)
        endWithoutWindows(system, start, std::string("cannot open its windows: ") + ::dlerror());
    // A module of another release has no entry of this name: it would misread the handover.
    const auto entry =
        reinterpret_cast<NoticeShowWindowsEntry>(::dlsym(windows, NOTICE_SHOW_WINDOWS_NAME));
    if (!entry)
        endWithoutWindows(system, start,
                          "cannot show its windows: " + notefile::printablePath(module) +
                              " is of another release (it has no " NOTICE_SHOW_WINDOWS_NAME ")");
    try {
        NoticeHandover handover = boardcore::handOver(start);
        system.end(entry(&handover, &argc, argv));
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s\n",
                     notefile::FileError(start.state.currentNoteFile(), ENOMEM).message().c_str());
        system.end(StatusFailed);
    }
}
