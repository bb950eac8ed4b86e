#pragma once

// What the watch has seen of a note folder in this session: each note as its file was when it
// was last shown or passed over, so that only a note created or saved since comes up again.
// Links are followed by the rule of shared folders (notefile/sharedlinks.h), as the board
// follows them.

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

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

// The notes to show now, in the folder's order, and whether others changed too recently to be
// shown yet (a save may still be writing them).
struct NoteChanges
{
    std::vector<std::string> ready;
    // The files of ready as they were found, in the same order.
    std::vector<NoteVersion> versions;
    bool unsettled = false;
};

class SeenNotes
{
public:
    // A file modified less than this long ago is not shown yet, in nanoseconds.
    static constexpr long long QuietNanoseconds = 500'000'000;

    // Takes the folder's notes as they are now as seen.
    void seeAll(const std::string &folder, const std::vector<std::string> &names);
    // The notes among names whose files differ from what was seen; those quiet since now less
    // the quiet time are ready. A name whose file is gone is left out. They stay due until
    // shown() takes them as seen, so that notes whose board could not be started come again.
    NoteChanges changes(const std::string &folder, const std::vector<std::string> &names,
                        const timespec &now) const;
    // Takes the ready notes of changes as seen: a board shows them.
    void shown(const NoteChanges &changes);

private:
    std::map<std::string, NoteVersion> m_seen;
};
