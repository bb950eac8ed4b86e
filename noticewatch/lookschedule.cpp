/*
 * Keeps up to three deadlines, the interval's, a requested one and that of the events, and gives
 * the earliest; looked() clears the last two.
 */
#include "noticewatch/lookschedule.h"

#include <algorithm>
#include <chrono>

namespace noticewatch {

LookSchedule::LookSchedule(long long intervalMs, long long now)
    : m_intervalMs(intervalMs), m_periodic(now + intervalMs)
{}

void LookSchedule::event(long long now)
{
    if (m_firstEvent < 0)
        m_firstEvent = now;
    m_lastEvent = now;
}

void LookSchedule::lookBy(long long when)
{
    m_by = m_by < 0 ? when : std::min(m_by, when);
}

void LookSchedule::looked(long long now)
{
    m_periodic = now + m_intervalMs;
    m_firstEvent = m_lastEvent = m_by = -1;
}

long long LookSchedule::next() const
{
    long long at = m_periodic;
    if (m_by >= 0)
        at = std::min(at, m_by);
    // First event at 1000 and last at 1300: due at 1800. Were events still coming at 2900, it
    // would be due at 3000, not 3400.
    if (m_firstEvent >= 0)
        at = std::min(at, std::min(m_lastEvent + QuietMs, m_firstEvent + LatestMs));
    return at;
}

long long monotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace noticewatch
