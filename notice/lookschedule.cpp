/*
 * Gives the time of the next look: the earliest of a periodic one, a requested one and one that
 * follows a burst of events, until looked() clears the last two and restarts the period.
 */
#include "lookschedule.h"

#include <algorithm>

LookSchedule::LookSchedule(long long intervalMs, long long now)
    : m_intervalMs(intervalMs), m_periodic(now + intervalMs)
{}

void LookSchedule::event(long long now)
{
    if (m_firstEvent < 0)
        m_firstEvent = now;
    m_lastEvent = now;
}

void LookSchedule::eventsLost(long long now)
{
    event(now);
    m_lost = true;
}

void LookSchedule::lookAgainAt(long long when)
{
    m_again = m_again < 0 ? when : std::min(m_again, when);
}

void LookSchedule::looked(long long now)
{
    m_periodic = now + m_intervalMs;
    m_firstEvent = m_lastEvent = m_again = -1;
    m_lost = false;
}

long long LookSchedule::next() const
{
    long long at = m_periodic;
    if (m_again >= 0)
        at = std::min(at, m_again);
    // Lost events are due at once; others wait for QuietMs without events, at most LatestMs from
    // the first.
    if (m_lost)
        at = std::min(at, m_lastEvent);
    else if (m_firstEvent >= 0)
        at = std::min(at, std::min(m_lastEvent + QuietMs, m_firstEvent + LatestMs));
    return at;
}
