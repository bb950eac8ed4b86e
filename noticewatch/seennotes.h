#pragma once

// What the watch has seen of a note folder in this session: each note as its file was when it
// was last shown or passed over, so that only a note created or saved since comes up again,
// and the time at which a note that is not due yet (a #FROM to come) comes up by itself.
// Links are followed by the rule of shared folders (notefile/sharedlinks.h), as the board
// follows them.

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace noticewatch {

// A note file's identity as a save changes it: its modification time, its inode (a save that
// renames a new file over the note) and its size.
struct NoteVersion
{
    timespec modified{};
    ino_t inode = 0;
    off_t size = 0;

    static NoteVersion of(const struct stat &status);
    bool operator==(const NoteVersion &other) const;
};

// A note as seen: its file, and when it becomes due by its time, if that is still to come.
struct SeenNote
{
    NoteVersion version;
    std::optional<std::time_t> dueAt;
};

// The notes that came up, in the folder's order, and whether others changed too recently to be
// shown yet (a save may still be writing them).
struct NoteChanges
{
    struct Note
    {
        std::string name;
        SeenNote seen;
    };
    // Each note that changed or became due; those with a dueAt are not due yet.
    std::vector<Note> notes;
    bool unsettled = false;

    // The notes to show now.
    std::vector<std::string> due() const;
};

class SeenNotes
{
public:
    // A file modified less than this long ago is not shown yet, in nanoseconds.
    static constexpr long long QuietNanoseconds = 500'000'000;

    // Takes the folder's notes as they are now as seen. Cheap: their files' status alone, so
    // that the log-on board is not kept waiting.
    void seeAll(const std::string &folder, const std::vector<std::string> &names);
    // Reads the notes that seeAll took for the times at which they become due, if still to
    // come: the notes are read whole for their directive lines.
    void findDueTimes(const std::string &folder, const timespec &now);
    // The notes among names whose files differ from what was seen and have been quiet since now
    // less the quiet time, and those whose time has come. A name whose file is gone is left out.
    // They stay due until taken().
    NoteChanges changes(const std::string &folder, const std::vector<std::string> &names,
                        const timespec &now) const;
    // Takes the notes of changes as seen: those to come always, those due now once a board
    // shows them (shown), so that notes whose board could not be started come again.
    void taken(const NoteChanges &changes, bool shown);
    // The earliest time after now at which a seen note becomes due. A note whose time has come
    // but whose board could not be started is not among them: it comes up again at the next
    // look, every interval.
    std::optional<std::time_t> nextDue(std::time_t now) const;

private:
    std::map<std::string, SeenNote> m_seen;
};

} // namespace noticewatch
