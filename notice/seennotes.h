#pragma once

// What the watch has seen of a note folder in this session: each note as its file was when it
// was last shown or passed over, so that only a note created or saved since comes up again.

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
    // the quiet time are ready and are taken as seen from now on. A name whose file is gone is
    // left out.
    NoteChanges changes(const std::string &folder, const std::vector<std::string> &names,
                        const timespec &now);

private:
    std::map<std::string, NoteVersion> m_seen;
};
