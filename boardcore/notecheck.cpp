#include "notecheck.h"

#include "boardfiles.h"
#include "duenotes.h"
#include "lines.h"
#include "noticeboard.h"
#include "sharedlinks.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <grp.h>

using notefile::FileError;

namespace {

std::string textOf(const notefile::LocalMinute &m)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", m.year, m.month, m.day, m.hour,
                  m.minute);
    return text;
}

// The latest minute of a list, by the instant it begins, or the earliest.
const notefile::LocalMinute *extreme(const std::vector<notefile::LocalMinute> &minutes, bool latest)
{
    const auto it =
        std::minmax_element(minutes.begin(), minutes.end(), [](const auto &a, const auto &b) {
            return instantOf(a) < instantOf(b);
        });
    if (minutes.empty())
        return nullptr;
    return latest ? &*it.second : &*it.first;
}

// Every name of the folder that is not hidden, in byte order.
std::vector<std::string> namesOf(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        throw FileError(folder, errno);
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class Checker
{
public:
    Checker(std::string folder, std::time_t now) : m_folder(std::move(folder)), m_now(now) {}

    void checkNote(const std::string &name, std::size_t index);
    FolderCheck result;

private:
    void problem(const std::string &where, const std::string &what)
    {
        result.lines.push_back(notefile::printablePath(where) + ": problem: " + what);
        result.problems = true;
    }
    void describe(const std::string &name, const notefile::NoteDirectives &directives);

    std::string m_folder;
    std::time_t m_now;
};

void Checker::checkNote(const std::string &name, std::size_t index)
{
    const std::string path = m_folder + name;
    struct stat st = {};
    try {
        const notefile::LinkEnd end = notefile::followLinks(path);
        if (!end.exists)
            return problem(name, "a link to nothing; the board passes it over");
        st = end.status;
    } catch (const FileError &error) {
        return problem(name, error.reason() + "; the board passes it over");
    }
    if (!S_ISREG(st.st_mode))
        return problem(name, "not a regular file; the board passes it over");
    if (index >= std::size_t(NoticeBoard::MaxNotes))
        return problem(name, "past the " + std::to_string(NoticeBoard::MaxNotes) +
                                 "th note; the board does not show it");
    std::string content;
    try {
        content = notefile::readFile(path, NoticeBoard::MaxNoteSize);
    } catch (const FileError &error) {
        return problem(name, error.reason() + "; the board reports it at every log-on");
    }
    std::size_t number = 0;
    notefile::forEachLine(std::string_view(content), [&](std::string_view line) {
        ++number;
        if (notefile::looksLikeDirective(line) && !notefile::parseDirective(line))
            problem(name + ':' + std::to_string(number),
                    "\"" + notefile::printablePath(line) +
                        "\" is not a directive line; the board shows it as text");
    });
    const notefile::ShownNote note = notefile::shownNote(std::move(content));
    for (const std::vector<std::string> &names : note.directives.groups) {
        for (const std::string &group : names) {
            if (!::getgrnam(group.c_str()))
                problem(name, "group \"" + notefile::printablePath(group) +
                                  "\" does not exist; it has no members");
        }
    }
    describe(name, note.directives);
}

void Checker::describe(const std::string &name, const notefile::NoteDirectives &d)
{
    const notefile::LocalMinute *from = extreme(d.from, true);
    const notefile::LocalMinute *until = extreme(d.until, false);
    std::string line = notefile::printablePath(name) + ": ";
    if (from && until && instantOf(*from) >= instantOf(*until))
        line += "never shown: it ends before it begins";
    else if (until && m_now >= instantOf(*until))
        line += "no longer shown: ended " + textOf(*until);
    else if (from && m_now < instantOf(*from))
        line += "shown from " + textOf(*from);
    else
        line += "shown now";
    if (until && m_now < instantOf(*until) && !(from && instantOf(*from) >= instantOf(*until)))
        line += " until " + textOf(*until);
    for (const std::vector<std::string> &names : d.groups) {
        std::string joined;
        for (const std::string &group : names)
            joined += (joined.empty() ? "" : " ") + notefile::printablePath(group);
        line += ", to members of " + joined;
    }
    if (d.show)
        line += ", #SHOW: it cannot be hidden";
    result.lines.push_back(line);
}

} // namespace

FolderCheck checkNoteFolder(std::string folder, std::time_t now)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    Checker checker(folder, now);
    try {
        std::size_t regular = 0;
        for (const std::string &name : namesOf(folder)) {
            struct stat st = {};
            const bool note =
                notefile::statFollowingLinks(folder + name, st) && S_ISREG(st.st_mode);
            checker.checkNote(name, note ? regular++ : 0);
        }
    } catch (const FileError &error) {
        checker.result.lines.push_back(error.message());
        checker.result.problems = true;
    }
    return checker.result;
}
