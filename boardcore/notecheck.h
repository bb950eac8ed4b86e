#pragma once

// What each note of a folder does, and what is wrong with the folder, as notice-check tells an
// administrator: one line for each note (shown now, or from when, until when, for which groups,
// whether #SHOW holds it) and one for each problem (a directive line that does not parse, a
// group that does not exist, a note the board would refuse or pass over).

#include <ctime>
#include <string>
#include <vector>

namespace boardcore {

struct FolderCheck
{
    std::vector<std::string> lines;
    bool problems = false;
};

// Checks the notes of folder (a trailing '/' is added where missing) at now, in the order the
// board shows them. Names are made printable.
FolderCheck checkNoteFolder(std::string folder, std::time_t now);

} // namespace boardcore
