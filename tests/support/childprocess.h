#pragma once

// Work done in a child process, so that the limits and identities that a test sets never touch
// the test process itself.

#include "notefile/notefile.h"

#include <sys/wait.h>
#include <unistd.h>

// Runs body in a child process and returns the errno it exited with: 0 for success, the
// FileError's errno, or 255 for a FileError without one; -1 when the child did not exit.
template <typename Body> int inChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (const notefile::FileError &error) {
            code = error.errorCode() ? error.errorCode() : 255;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
