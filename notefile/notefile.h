#pragma once

#include "notefile/directives.h"
#include "notefile/fileio.h"
#include "notefile/lines.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace notefile {

// The number of lines that forEachLine finds.
std::size_t countLines(std::string_view bytes);

constexpr std::int64_t NoSizeLimit = std::numeric_limits<std::int64_t>::max();
// The largest note that the notice board shows; the editor writes larger ones, and says so.
constexpr std::int64_t LargestShownNote = std::int64_t(128) << 20;

// The whole content of a regular file. The file is opened without blocking and checked to be a
// regular file first, so a FIFO or a device can never hang the caller. Throws FileError: also
// for a file larger than sizeLimit bytes, for one whose text could not be held in this
// machine's memory, and when memory runs out while it is read. sized, when given, is called
// with the file's size before anything is allocated for its content, and may throw.
std::string readFile(const std::string &path, std::int64_t sizeLimit = NoSizeLimit,
                     const std::function<void(std::int64_t)> &sized = {});

// The lines of one note file, in file order, line ends removed, as bytes of the code page. The
// views point into the content that this object owns.
class NoteLines
{
public:
    NoteLines() = default;
    explicit NoteLines(std::string content);

    std::size_t size() const { return m_lines.size(); }
    std::string_view operator[](std::size_t i) const
    {
        return std::string_view(m_content).substr(m_lines[i].first, m_lines[i].second);
    }
    // Views of every line, valid as long as this object is and is not moved from.
    std::vector<std::string_view> lines() const;

private:
    friend std::string JoinNoteLines(NoteLines &&lines);

    std::string m_content;
    // Offset and size of each line in the content.
    std::vector<std::pair<std::size_t, std::size_t>> m_lines;
    bool m_endsInCrLf = true;
};

// The lines of a note file, in one pass over the file. Throws FileError as readFile does.
NoteLines ReadNoteLines(const std::string &path, std::int64_t sizeLimit = NoSizeLimit);

// The display text of lines: each line followed by CR LF; empty for no lines. Bytes of the
// code page; decodeCp1252 gives the characters.
std::string JoinNoteLines(const std::vector<std::string_view> &lines);
// The same for all the lines of a note, taking the note's content without a copy when it is
// already in that form.
std::string JoinNoteLines(NoteLines &&lines);

// True for a line that is "#SHOW" in any letter case, with nothing trimmed.
bool IsShowLine(std::string_view line);

// The directive lines of a note file (directives.h), read in chunks and never held whole; a
// file larger than sizeLimit is not read at all, and none come back. Throws FileError.
NoteDirectives readDirectives(const std::string &path, std::int64_t sizeLimit = NoSizeLimit);

// A note as the board shows it: the display text of its lines that are not directive lines,
// and what those lines say.
struct ShownNote
{
    std::string text;
    NoteDirectives directives;
};
// Takes a note file's content; a content already in that form becomes the text without a copy.
ShownNote shownNote(std::string content);

// Creates or replaces the note file with text followed by CR LF, encoded to the code page, as
// saveFile does. Throws FileError; on failure the former content is whole.
void WriteNote(const std::string &path, std::u16string_view text);

} // namespace notefile
