#pragma once

// The note folder as the watch sees it: its inotify events, which make a look sooner, when the
// next look is due (lookschedule.h), and the look itself, a listing of the notes that the board
// would list. A folder that cannot be watched or read is looked at every interval.

#include "notefile/fileio.h"
#include "noticewatch/lookschedule.h"
#include "noticewatch/watchlog.h"

#include <set>
#include <string>
#include <vector>

namespace noticewatch {

class FolderWatch
{
public:
    // The folder NOTES/ looked at every intervalSeconds, with the time of clock; say hears
    // of the folder's trouble and of the links passed over.
    FolderWatch(std::string notes, int intervalSeconds, Clock clock, Say say);

    // Watches the folder's events from now on; a folder that cannot be watched is left
    // unwatched, and watched again at a look.
    void watch();
    // The descriptor that the folder's events make readable; -1 while it is not watched.
    int eventsFd() const { return m_inotify.get(); }
    // Takes the events that came into the schedule: an event makes a look due once the folder
    // is quiet; events lost (the queue overflowed) or the folder gone make it due at once,
    // and a folder gone is no longer watched.
    void readEvents();
    // Makes the next look due no later than ms from now.
    void lookWithin(long long ms) { m_schedule.lookBy(m_clock() + ms); }
    // When the next look is due, in the clock's time.
    long long nextLook() const { return m_schedule.next(); }
    // The milliseconds until the next look, 0 when it is due.
    int untilNextLook() const;

    // Looks at the folder now: watches it again when it is not watched, and lists the notes as
    // the board does, another user's link in a shared folder passed over and said once in the
    // session. A folder that is gone or cannot be read lists nothing; that is said once, and
    // again that it can be read once it can.
    std::vector<std::string> look();

private:
    std::string m_notes;
    int m_intervalSeconds;
    Clock m_clock;
    Say m_say;
    LookSchedule m_schedule;
    notefile::Fd m_inotify;
    bool m_troubleSaid = false;
    std::set<std::string> m_linksSaid;
};

} // namespace noticewatch
