/*
 * Decides whether a note's time and group conditions hold at a given moment. isDue tests each line
 * by itself, while shownTime narrows the time lines to one span, from which dueLater takes a start
 * still to come. Times are compared as instants from instantOf, so the process's time zone counts.
 * UserGroups gathers group ids once, at construction; isMember looks up the name's id on each
 * call.
 */
#include "boardcore/duenotes.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace boardcore {

std::time_t instantOf(const notefile::LocalMinute &minute)
{
    std::tm t{};
    t.tm_year = minute.year - 1900;
    t.tm_mon = minute.month - 1;
    t.tm_mday = minute.day;
    t.tm_hour = minute.hour;
    t.tm_min = minute.minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

bool isDue(const notefile::NoteDirectives &directives, std::time_t now, const GroupTest &isMember)
{
    for (const notefile::LocalMinute &from : directives.from) {
        if (now < instantOf(from))
            return false;
    }
    for (const notefile::LocalMinute &until : directives.until) {
        // The end is exclusive: with #UNTIL at 18:00 the note is due at 17:59:59 but not at
        // 18:00:00.
        if (now >= instantOf(until))
            return false;
    }
    for (const std::vector<std::string> &names : directives.groups) {
        // One matching name satisfies a line; a line without names fails, since none_of is true
        // for an empty range.
        if (std::none_of(names.begin(), names.end(), isMember))
            return false;
    }
    return true;
}

bool ShownTime::isEmpty() const
{
    return from && until && instantOf(*from) >= instantOf(*until);
}

ShownTime shownTime(const notefile::NoteDirectives &directives)
{
    const auto byInstant = [](const auto &a, const auto &b) { return instantOf(a) < instantOf(b); };
    ShownTime time;
    if (!directives.from.empty())
        time.from = *std::max_element(directives.from.begin(), directives.from.end(), byInstant);
    if (!directives.until.empty())
        time.until = *std::min_element(directives.until.begin(), directives.until.end(), byInstant);
    return time;
}

std::optional<std::time_t> dueLater(const notefile::NoteDirectives &directives, std::time_t now)
{
    const ShownTime time = shownTime(directives);
    if (!time.from || time.isEmpty() || instantOf(*time.from) <= now)
        return std::nullopt;
    return instantOf(*time.from);
}

UserGroups::UserGroups()
{
    const passwd *user = ::getpwuid(::getuid());
    if (user) {
        int count = 16;
        for (;;) {
            m_groups.resize(std::size_t(count));
            const int wanted = count;
            // count goes in as the room available and comes back as the number found: with 40
            // groups the call fails at 16, then succeeds at 40.
            if (::getgrouplist(user->pw_name, user->pw_gid, m_groups.data(), &count) >= 0) {
                m_groups.resize(std::size_t(count));
                return;
            }
            // count now holds the number needed.
            if (count <= wanted)
                count = wanted * 2;
        }
    }
    const int count = ::getgroups(0, nullptr);
    m_groups.resize(std::size_t(std::max(count, 0)));
    if (count > 0)
        m_groups.resize(std::size_t(std::max(::getgroups(count, m_groups.data()), 0)));
    // getgroups may leave out the primary group; a duplicate does not change what isMember finds.
    m_groups.push_back(::getgid());
}

UserGroups::UserGroups(gid_t primary, std::vector<gid_t> all) : m_groups(std::move(all))
{
    m_groups.push_back(primary);
}

bool UserGroups::isMember(const std::string &group) const
{
    const ::group *entry = ::getgrnam(group.c_str());
    return entry && std::find(m_groups.begin(), m_groups.end(), entry->gr_gid) != m_groups.end();
}

} // namespace boardcore
