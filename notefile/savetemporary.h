#pragma once

// The save's temporary file (savefile.cpp): its names and marks, an unnamed one where the file
// system offers O_TMPFILE, the name it takes in the end, and the removal of the ones that dead
// saves left. For the save alone.

#include "notefile/fileio.h"

#include <string>

namespace notefile {

// The file that a save writes before it replaces the old one. Its name, while it has one, is
// removed when the save gives up, and always before the lock goes with the descriptor.
struct TempFile
{
    int dir = -1;
    Fd fd;
    std::string name;

    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile();
};

// A new temporary file for the note base in dir, locked and marked: unnamed where the file
// system offers O_TMPFILE, so that a crash leaves nothing behind; otherwise under a hidden name
// of its own, made 0600 (and marked) so that no one else can open it while it is written. A
// name that is taken, or a new file that someone else holds locked, is left for another name:
// the save never waits. False with errno set on failure; EEXIST when no name could be had.
bool openTemporary(TempFile &tmp, int dir, const std::string &base, mode_t unnamedMode);

// Gives an unnamed temporary file its hidden name, just before it replaces the old file.
bool nameTemporary(TempFile &tmp, const std::string &base);

// Gives the complete temporary file the name base, unless a file of that name appeared
// meanwhile; false with errno set.
bool publish(TempFile &tmp, const std::string &base);

// After the rename: the file is the note now and loses the mark; the rename itself is made
// durable (the content is whole either way). Closed only now: the lock must last until the
// temporary name is gone. The content is synced, so the close has nothing left to lose.
void finish(TempFile &tmp);

// Removes the temporary files that dead saves of the note base left in dir: names of its
// temporary pattern that carry the mark, are the saving user's, have one link and that no live
// save holds locked. Links are never followed, and no other file is ever touched.
void removeDeadTemporaries(int dir, const std::string &base);

} // namespace notefile
