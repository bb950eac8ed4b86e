/*
 * Compares each note's file status with the one remembered under its name, and picks those that
 * are new, changed or due by their time. changes() alters nothing; its result goes back through
 * taken(), which records it depending on whether a board was shown. A note that is not recorded
 * differs again at the next look, and so comes up again.
 */
#include "noticewatch/seennotes.h"

#include "boardcore/duenotes.h"
#include "notefile/notefile.h"
#include "notefile/sharedlinks.h"

namespace noticewatch {

namespace {

long long nanoseconds(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// When the note at path becomes due by its time, if that is to come.
std::optional<std::time_t> dueAtOf(const std::string &path, const timespec &now)
{
    try {
        // The limit on the note's size bounds what is read for its directives.
        return boardcore::dueLater(notefile::readDirectives(path, notefile::LargestShownNote),
                                   now.tv_sec);
    } catch (const notefile::FileError &) {
        // The board reports it.
        return std::nullopt;
    }
}

} // namespace

NoteVersion NoteVersion::of(const struct stat &status)
{
    return NoteVersion{status.st_mtim, status.st_ino, status.st_size};
}

bool NoteVersion::operator==(const NoteVersion &other) const
{
    // Mode and owner are not compared, so a chmod alone does not bring a note up again.
    return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           inode == other.inode && size == other.size;
}

std::vector<std::string> NoteChanges::due() const
{
    std::vector<std::string> names;
    for (const Note &note : notes) {
        // A dueAt still set means the note's time is to come: it is recorded by taken() but not
        // shown.
        if (!note.seen.dueAt)
            names.push_back(note.name);
    }
    return names;
}

void SeenNotes::seeAll(const std::string &folder, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        struct stat status
        {
        };
        if (notefile::statFollowingLinks(folder + name, status))
            m_seen[name] = SeenNote{NoteVersion::of(status), std::nullopt};
    }
}

void SeenNotes::findDueTimes(const std::string &folder, const timespec &now)
{
    for (auto &[name, seen] : m_seen)
        seen.dueAt = dueAtOf(folder + name, now);
}

NoteChanges SeenNotes::changes(const std::string &folder, const std::vector<std::string> &names,
                               const timespec &now) const
{
    NoteChanges changes;
    for (const std::string &name : names) {
        struct stat status
        {
        };
        if (!notefile::statFollowingLinks(folder + name, status))
            continue;
        const NoteVersion version = NoteVersion::of(status);
        const auto seen = m_seen.find(name);
        // The entry is pushed without its dueAt, so due() lists it, and once taken it does not
        // come up a second time.
        if (seen != m_seen.end() && seen->second.version == version) {
            // Its time has come.
            if (seen->second.dueAt && *seen->second.dueAt <= now.tv_sec)
                changes.notes.push_back({name, SeenNote{version, std::nullopt}});
            continue;
        }
        // A time ahead of the clock (a copy that kept another machine's time, a fellow writer's
        // touch) is no save in progress: the note would wait for that date, looked at twice a
        // second meanwhile.
        const auto age = nanoseconds(now) - nanoseconds(status.st_mtim);
        // Saved 200 ms ago, a note waits; at exactly 500 ms it is taken.
        if (age >= 0 && age < QuietNanoseconds) {
            changes.unsettled = true;
            continue;
        }
        // The version was read before the note's text: a save in between leaves the older version
        // recorded, and the next look finds a difference.
        changes.notes.push_back({name, SeenNote{version, dueAtOf(folder + name, now)}});
    }
    return changes;
}

void SeenNotes::taken(const NoteChanges &changes, bool shown)
{
    for (const NoteChanges::Note &note : changes.notes) {
        if (shown || note.seen.dueAt)
            m_seen[note.name] = note.seen;
    }
}

std::optional<std::time_t> SeenNotes::nextDue(std::time_t now) const
{
    std::optional<std::time_t> next;
    for (const auto &[name, seen] : m_seen) {
        // Strictly later than now, where changes() takes times up to now: a time of this very
        // second belongs to changes() alone.
        if (seen.dueAt && *seen.dueAt > now && (!next || *seen.dueAt < *next))
            next = seen.dueAt;
    }
    return next;
}

} // namespace noticewatch
