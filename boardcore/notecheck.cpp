/*
 * Builds a text report on a folder of notes: checkNoteFolder passes the sorted names one by one to
 * a single Checker, which adds lines to a shared result. The count of regular files, held by
 * checkNoteFolder and advanced in checkNote, decides which notes fall past the board's limit, so
 * the order of names matters. A name that the board would pass over, leave out or fail to read
 * gets one problem line and nothing else. Any other note has its directive lines and groups
 * checked and ends with a line from describe, so one note can give several lines.
 */
#include "boardcore/notecheck.h"

#include "boardcore/boardfiles.h"
#include "boardcore/duenotes.h"
#include "boardcore/noticeboard.h"
#include "notefile/lines.h"
#include "notefile/sharedlinks.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <grp.h>

using notefile::FileError;

namespace boardcore {

namespace {

std::string textOf(const notefile::LocalMinute &m)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", m.year, m.month, m.day, m.hour,
                  m.minute);
    return text;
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
    // readdir promises no order, and the order decides which notes fall within the limit. Capitals
    // sort before small letters, so "Z" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

class Checker
{
public:
    Checker(std::string folder, std::time_t now) : m_folder(std::move(folder)), m_now(now) {}

    // The entry name of the folder, which may be a note: the index it would have among the
    // folder's notes is index.
    void checkNote(const std::string &name, std::size_t &index);
    FolderCheck result;

private:
    void problem(const std::string &where, const std::string &what)
    {
        // Only where is made printable here; a caller that puts text from a note into what must do
        // so itself.
        result.lines.push_back(notefile::printablePath(where) + ": problem: " + what);
        result.problems = true;
    }
    void describe(const std::string &name, const notefile::NoteDirectives &directives);

    std::string m_folder;
    // One moment for the whole report, so that all notes are judged against the same time.
    std::time_t m_now;
};

void Checker::checkNote(const std::string &name, std::size_t &index)
{
    const std::string path = m_folder + name;
    // Followed once, by the rule the board follows links by.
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
    // A note that cannot be read below has still used up its place. With a limit of 50, the
    // fiftieth regular file comes with index 49 and goes on; the next comes with 50 and is
    // refused.
    if (index++ >= std::size_t(NoticeBoard::MaxNotes))
        return problem(name, "past the " + std::to_string(NoticeBoard::MaxNotes) +
                                 "th note; the board does not show it");
    std::string content;
    try {
        content = notefile::readFile(path, NoticeBoard::MaxNoteSize);
    } catch (const FileError &error) {
        return problem(name, error.reason() + "; the board reports it at every log-on");
    }
    // This pass needs content whole, so it comes before the move into shownNote. Lines count from
    // 1: a bad third line of "a" is reported under "a:3".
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
    const ShownTime time = shownTime(d);
    std::string line = notefile::printablePath(name) + ": ";
    // The empty span is tested first, since its ends would otherwise match a later case. The start
    // is inclusive and the end exclusive: from 08:00 until 09:00, a note is "shown now" at 08:00
    // sharp and "ended" at 09:00 sharp.
    if (time.isEmpty())
        line += "never shown: it ends before it begins";
    else if (time.until && m_now >= instantOf(*time.until))
        line += "no longer shown: ended " + textOf(*time.until);
    else if (time.from && m_now < instantOf(*time.from))
        line += "shown from " + textOf(*time.from);
    else
        line += "shown now";
    // Completes both "shown from" and "shown now"; the two other cases are kept out by the
    // conditions.
    if (time.until && !time.isEmpty() && m_now < instantOf(*time.until))
        line += " until " + textOf(*time.until);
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
    // Note paths are made by appending the name directly, so "notes" must become "notes/". The
    // empty test comes first because back() on an empty string is undefined.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    Checker checker(folder, now);
    try {
        std::size_t notes = 0;
        for (const std::string &name : namesOf(folder))
            checker.checkNote(name, notes);
    } catch (const FileError &error) {
        // Reached when the folder cannot be opened: the message stands without a note's name
        // before it.
        checker.result.lines.push_back(error.message());
        checker.result.problems = true;
    }
    return checker.result;
}

} // namespace boardcore
