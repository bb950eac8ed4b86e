#pragma once

#include "noticewatch/seennotes.h"

#include <functional>

namespace noticewatch {

// When the watch looks at the note folder. It looks every interval on every file system:
// inotify sends no event for a note that appears in an overlay's lower folder, for changes
// made on other machines of a network or cluster file system, or once its queue overflowed.
// An event only makes a look sooner: once the folder has been quiet for a moment, so that a
// note being written is not shown half-written, but never later than a bound after the first
// event, so that a process that keeps changing a file of the folder cannot hold the notes off.
// Times are milliseconds of the monotonic clock.
class LookSchedule
{
public:
    // How long the folder must be quiet after an event before it is looked at: as long as a
    // note must be, so that one being written is not shown half-written.
    static constexpr long long QuietMs = SeenNotes::QuietNanoseconds / 1'000'000;
    // The latest look after the first event that follows a look, however many events come.
    static constexpr long long LatestMs = 2000;

    LookSchedule(long long intervalMs, long long now);

    // An event of the folder at now.
    void event(long long now);
    // The folder is looked at no later than when: at once when events were lost (the queue
    // overflowed, the folder went away) or a note's time has come; when a note that was not
    // quiet yet at the last look will be.
    void lookBy(long long when);
    // The folder was looked at now.
    void looked(long long now);

    // When the next look is due.
    long long next() const;

private:
    long long m_intervalMs;
    long long m_periodic;
    // -1 for none.
    long long m_firstEvent = -1;
    long long m_lastEvent = -1;
    long long m_by = -1;
};

// The schedule's clock, which a test replaces with one of its own.
using Clock = std::function<long long()>;
// The monotonic clock, in milliseconds.
long long monotonicMilliseconds();

} // namespace noticewatch
