#pragma once

// The board as the watch runs it: a process of its own for each showing, so that the watch
// holds no window library, one at a time, and killed with the watch however the watch ends.

#include <sys/types.h>

#include <string>

namespace noticewatch {

class BoardProcess
{
public:
    // The board program and the configuration file it is given each time.
    BoardProcess(std::string program, std::string config);
    BoardProcess(const BoardProcess &) = delete;
    BoardProcess &operator=(const BoardProcess &) = delete;
    // Ends a board that is still up, as end() does.
    ~BoardProcess();

    // Starts a board over folder: 0, or the errno for which it could not start: the program
    // cannot be run (its own start reports why), no process can be made, or a board is up
    // already (EBUSY).
    int start(const std::string &folder);
    bool isUp() const { return m_child > 0; }
    // Whether the board that was up has ended: true once for each board, which is then gone.
    bool hasEnded();
    // Ends the board that is up: SIGTERM, and SIGKILL when it has not ended within 4 s.
    void end();

private:
    std::string m_program;
    std::string m_config;
    pid_t m_child = -1;
};

} // namespace noticewatch
