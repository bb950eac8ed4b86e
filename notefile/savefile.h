#pragma once

#include "notefile/fileio.h"

#include <string>
#include <string_view>

namespace notefile {

// Creates or replaces the file at path with bytes, giving the same file that writing it in
// place would give: owner, group, mode, ACL and every other extended attribute stay, hard
// links see the new content, and a file that the caller may not write is refused. On top of
// that the save is atomic where that costs nothing else: the bytes go to a hidden, locked
// temporary file that is renamed over the old one once complete. Where the rename could not
// keep all of the above (another owner or group, several links, a folder that refuses new
// files or the rename, a file that is a mount point), the file is written in place and, when
// that fails, its old content is written back. The kernel opens path as given, so that its
// protections of sticky folders decide; a symbolic link that it follows has its target
// replaced. Only a regular file is ever written: a FIFO, socket or device is refused and left
// untouched. Dead temporary files that earlier saves of the same note by the same user left
// are removed; no other file is. Throws FileError with the system's reason.
void saveFile(const std::string &path, std::string_view bytes);

// saveFile for bytes that source produces in chunks (fileio.h), written as they come, so that
// the caller never holds them whole. Where a save falls back to writing in place after the
// temporary file was written, source is called a second time and must produce the same bytes.
void saveFile(const std::string &path, const ChunkSource &source);

} // namespace notefile
