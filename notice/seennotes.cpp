/*
 * Finds the notes of a folder that are new or changed, by comparing each file's present version
 * with the one kept for its name. seeAll() and shown() write that map, while changes() only reads
 * it. A note therefore keeps coming up until shown() is given the result of changes().
 */
#include "seennotes.h"

#include "sharedlinks.h"

namespace {

long long nanoseconds(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

NoteVersion NoteVersion::of(const struct stat &status)
{
    return NoteVersion{status.st_mtim, status.st_ino, status.st_size};
}

bool NoteVersion::operator==(const NoteVersion &other) const
{
    return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           inode == other.inode && size == other.size;
}

void SeenNotes::seeAll(const std::string &folder, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        struct stat status
        {
        };
        if (notefile::statFollowingLinks(folder + name, status))
            m_seen[name] = NoteVersion::of(status);
    }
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
        if (seen != m_seen.end() && seen->second == version)
            continue;
        // A save 200 ms ago gives 200'000'000, under the limit, so the note waits. A modification
        // time ahead of now gives a negative difference and waits too.
        if (nanoseconds(now) - nanoseconds(status.st_mtim) < QuietNanoseconds) {
            changes.unsettled = true;
            continue;
        }
        changes.ready.push_back(name);
        changes.versions.push_back(version);
    }
    return changes;
}

void SeenNotes::shown(const NoteChanges &changes)
{
    // Keeps the version changes() found rather than a fresh one, so a save made in between still
    // differs.
    for (std::size_t i = 0; i < changes.ready.size(); ++i)
        m_seen[changes.ready[i]] = changes.versions[i];
}
