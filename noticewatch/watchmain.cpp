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

#include "noticewatch/displaywatch.h"
#include "noticewatch/watch.h"
#include "noticewatch/watchlog.h"

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 5) {
        noticewatch::sayToLog(
            "usage: notice-watch BOARD NOTE_DIRECTORY/ CONFIGURATION_FILE INTERVAL");
        return 2;
    }
    const int interval = std::atoi(argv[4]);
    // The launcher runs the watch in the user's state folder: its files are named there.
    const std::string display = noticewatch::displayName();
    noticewatch::Watch watch(
        noticewatch::WatchSettings{argv[1], argv[2], argv[3], interval >= 5 ? interval : 60,
                                   "watch-" + display + "/", "watch-" + display + ".lock"});
    return watch.run();
}
