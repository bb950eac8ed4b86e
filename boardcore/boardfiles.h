#pragma once

#include "notefile/notefile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace boardcore {

// Told of each symbolic link that a listing passes over because it belongs to another user in
// a folder that others may write.
using PassedOver = std::function<void(const notefile::FileError &link)>;

// The first limit names that a pattern selects, in ascending byte order: for a pattern ending
// in '/', the ordinary files of that directory; for a pattern naming an ordinary file, its own
// name; otherwise none. An ordinary file is a regular file after following links, whose name
// does not begin with '.'; a link is followed only where the rule of shared folders lets it
// (notefile/sharedlinks.h), and passedOver hears of each one that it does not. The names are
// kept while the directory is read, limit at most, so a large directory costs no sort of all
// its names. A directory that does not exist selects nothing; a directory that cannot be read
// throws notefile::FileError.
std::vector<std::string> listOrdinaryFiles(const std::string &pattern, std::size_t limit,
                                           const PassedOver &passedOver = {});

// The file's last-modification time in local time, to the second, encoded to the note code
// page: formatted as "%x %X" under LC_TIME where that text is faithful, otherwise as
// "%Y-%m-%d %H:%M:%S". A link is followed by the rule of shared folders. Throws
// notefile::FileError.
std::string modificationStamp(const std::string &path);

// Whether LC_TIME's "%x %X" is faithful: it encodes to the note code page without loss, is one
// line, and tells apart instants one second, minute, hour, twelve hours, day, month and year
// apart. Tested once for each time locale.
bool stampFormatFaithful();

// Appends stamp and CR LF to the configuration file, creating it when missing, with a single
// write so that boards appending at once never tear or merge lines. When the file does not end
// with a line end, CR LF goes first. Throws notefile::FileError; the file is then as it was:
// a write cut short (a full disk) is undone.
void appendStamp(const std::string &path, std::string_view stamp);

} // namespace boardcore
