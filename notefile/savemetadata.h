#pragma once

// What a save takes over from the file it replaces, and what a new file gets in its folder: owner,
// group, mode, the ACL and every other extended attribute, the umask (savefile.cpp). For the save
// alone.

#include <sys/stat.h>
#include <sys/types.h>

namespace notefile {

// Gives the complete temporary file the old file's extended attributes (the ACL is one of
// them) and mode; its owner and group it took before it was written. False when any of that
// is refused: the replacement would then not be the same file, and the caller writes in place
// instead.
bool takeOver(int tmp, int old, const struct stat &st);

// The permission bits that a file created 0666 in dir gets: those of the folder's default ACL
// where it has one (the umask then does not count), otherwise 0666 less the umask.
mode_t newFileMode(int dir);

} // namespace notefile
