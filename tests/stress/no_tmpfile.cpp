// Loaded with LD_PRELOAD: refuses O_TMPFILE as a file system without unnamed files does, so
// that saves take their fallback of a hidden named temporary file. The save code opens its
// files with openat(2) relative to a folder and others with open(2); both are wrapped here.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

// The real openat, unless an unnamed file is asked for. open(path) is openat(AT_FDCWD, path).
int openOrRefuse(int dir, const char *path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    using OpenAt = int (*)(int, const char *, int, ...);
    static const auto next = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
    return next(dir, path, flags, mode);
}

} // namespace

// The mode argument is there only when a file may be made. A macro, since va_start must run in
// the variadic function itself.
#define NOTICE_MODE_ARGUMENT(flags)                                                                \
    mode_t mode = 0;                                                                               \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                                   \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        mode = mode_t(va_arg(args, int));                                                          \
        va_end(args);                                                                              \
    }

extern "C" int open(const char *path, int flags, ...)
{
    NOTICE_MODE_ARGUMENT(flags)
    return openOrRefuse(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int dir, const char *path, int flags, ...)
{
    NOTICE_MODE_ARGUMENT(flags)
    return openOrRefuse(dir, path, flags, mode);
}
