#pragma once

// The board's view of the notes that came up: a private folder of links to them, so that the
// board shows these alone under its own rules (the suppression, #SHOW, the order of the names).

#include "noticewatch/watchlog.h"

#include <string>
#include <vector>

namespace noticewatch {

// Makes links, a folder of the user's own (made when missing), hold a link to the note of notes
// for each of names and nothing else of the watch's: only its links are ever removed from it.
// A link that cannot be made is said. False when no link was made.
bool linkNotes(const std::string &links, const std::string &notes,
               const std::vector<std::string> &names, const Say &say);

} // namespace noticewatch
