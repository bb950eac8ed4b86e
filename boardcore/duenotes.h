#pragma once

// Whether a note is due: its #FROM, #UNTIL and #GROUP lines (notefile/directives.h) all hold
// for the user at a moment. Each line is a condition of its own.

#include "notefile/directives.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace boardcore {

// The instant a minute of local time begins, in the process's time zone. A minute that the
// clock skips (a change to summer time) is taken as the instant the same time of day would be
// without the change, as mktime(3) takes it.
std::time_t instantOf(const notefile::LocalMinute &minute);

// Whether the user is a member of a group, by its name.
using GroupTest = std::function<bool(const std::string &group)>;

// Whether every condition of the note holds at now for the user that isMember tests.
bool isDue(const notefile::NoteDirectives &directives, std::time_t now, const GroupTest &isMember);

// The time a note is shown in: from its latest #FROM to its earliest #UNTIL, either one open.
struct ShownTime
{
    std::optional<notefile::LocalMinute> from;
    std::optional<notefile::LocalMinute> until;
    // The #UNTIL comes at or before the #FROM: never shown.
    bool isEmpty() const;
};
ShownTime shownTime(const notefile::NoteDirectives &directives);

// When the note becomes due by its time, if that is after now and it is still due then.
// Groups are not looked at.
std::optional<std::time_t> dueLater(const notefile::NoteDirectives &directives, std::time_t now);

// The groups of a user as the system's group database gives them: the primary group and the
// supplementary ones (getgrouplist of the user's name). A group that does not exist has no
// members.
class UserGroups
{
public:
    // The process's real user; with no entry in the user database, the process's groups.
    UserGroups();
    UserGroups(gid_t primary, std::vector<gid_t> all);

    bool isMember(const std::string &group) const;

private:
    std::vector<gid_t> m_groups;
};

} // namespace boardcore
