#pragma once

// The watch's loop, which joins its units: the board at log-on, then, for the rest of the
// session, the board again for each note created or saved in the folder meanwhile, one board
// at a time; it ends with the display or on SIGTERM, SIGHUP or SIGINT, ending its board first.

#include "notefile/fileio.h"
#include "noticewatch/boardprocess.h"
#include "noticewatch/folderwatch.h"
#include "noticewatch/seennotes.h"
#include "noticewatch/watchlog.h"

#include <string>

namespace noticewatch {

struct WatchSettings
{
    // The board program, the note folder NOTES/ and the configuration file the board is given.
    std::string board;
    std::string notes;
    std::string config;
    // How often the folder is looked at, events or none.
    int intervalSeconds = 60;
    // The private folder of links through which the board is shown the notes that came up,
    // and the lock file that keeps one watch for each user and display.
    std::string links;
    std::string lock;
};

class Watch
{
public:
    explicit Watch(WatchSettings settings, Clock clock = monotonicMilliseconds, Say say = sayToLog);

    // Runs the watch until the session ends: the exit status, 1 without a display or a lock,
    // 0 when another watch holds the lock.
    int run();

    // The board at log-on, over the whole folder; what it passes over counts as seen. When it
    // cannot start, the folder's notes stay due, as at any look.
    void logOn();
    // Looks at the folder and shows what came up: the notes created or saved since they were
    // seen, and those whose time has come. Notes whose board could not be started stay due.
    void look();
    BoardProcess &board() { return m_board; }

private:
    // Starts a board over folder; false, said, when it cannot start.
    bool startBoard(const std::string &folder);
    // Sets the clock's timer to the time the next note becomes due.
    void armDueTimer();

    WatchSettings m_settings;
    Say m_say;
    FolderWatch m_folder;
    SeenNotes m_seen;
    BoardProcess m_board;
    // Wakes the watch when a note becomes due (a #FROM to come): a timer of the wall clock,
    // which also tells when the clock is set.
    notefile::Fd m_dueTimer;
};

} // namespace noticewatch
