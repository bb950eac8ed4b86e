// Loaded into a program with LD_PRELOAD: as the program ends, through _Exit or through exit,
// copies its memory map (/proc/self/maps) to the file that NOTICE_MAPS_FILE names. Everything
// the program ever loaded is mapped at that moment, since nothing is unloaded before it ends.
#include <cstdlib>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void copyMaps()
{
    static bool copied = false;
    const char *target = std::getenv("NOTICE_MAPS_FILE");
    if (copied || !target)
        return;
    copied = true;
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    const int out = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buffer[4096];
    ssize_t n = 0;
    while (in >= 0 && out >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0) {
        if (::write(out, buffer, std::size_t(n)) != n)
            break;
    }
    ::close(in);
    ::close(out);
}

__attribute__((destructor)) void atExit()
{
    copyMaps();
}

} // namespace

extern "C" void _Exit(int status) noexcept
{
    copyMaps();
    ::syscall(SYS_exit_group, status);
    __builtin_unreachable();
}
