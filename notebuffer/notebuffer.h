#pragma once

// The text box's buffer: a note's text as the UTF-8 bytes that Scintilla holds, and the way
// back to the note's characters and to a note file's bytes. Each rule of the mapping is here.
//
// - A line ends with CR LF, the only line end in the buffer.
// - A lone LF of the note is text inside its line: it is held as U+2028, which Scintilla keeps
//   inside the line and draws as a mark (Scintilla itself ends a line at every LF and CR).
// - A note's own U+2028 (it can only come from outside: no byte decodes to it) is held as the
//   UTF-8 form of the lone surrogate U+DC28, which no text from a file, the keyboard or the
//   clipboard holds; a lone surrogate is held in that form too, so that every character of a
//   text comes back.
// - A buffer line is one line on screen: wherever word wrap breaks a line of the note, the box
//   puts a soft end, a lone LF (linebreaks.h). A soft end is no character of the note: every
//   read drops it. It never follows a CR (so it never makes a CR LF) and never splits a
//   character. A buffer line is at most SoftLineBytes long.

#include "notefile/codepage.h"
#include "notefile/lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace notebuffer {

// The longest buffer line before a soft end, in bytes.
inline constexpr std::size_t SoftLineBytes = 4096;

// Whether the LF at pos of a buffer is a soft end rather than half of a line end.
inline bool isSoftEnd(std::string_view buffer, std::size_t pos)
{
    return buffer[pos] == '\n' && (pos == 0 || buffer[pos - 1] != '\r');
}

// At most what the buffer holds for a note file's content, each of its lines followed by CR LF:
// its bytes, and its lines as Scintilla counts them, one more than its CR LFs and soft ends.
// Cheap, so that the buffer can be allocated once, and the room for the note asked, before the
// content is converted.
struct BufferBound
{
    std::size_t bytes = 0;
    std::size_t lines = 0;
};
BufferBound noteFileBufferBound(std::string_view content);

// What the text box and the content together take while the box takes a note file's content,
// in bytes: the buffer as noteFileBufferBound bounds it and what comes with it. The least of it
// for any content of size bytes, known from the size alone, before the content is read.
std::uint64_t noteFileHoldingCost(std::string_view content);
std::uint64_t leastNoteFileHoldingCost(std::uint64_t size);

// Converts a note file's content, each line followed by CR LF, a chunk of about a megabyte at a
// time: put(std::string_view) is called with the buffer bytes in order, whole characters and
// no soft ends yet, and returns false to stop. Returns false when put did.
template <typename Put> bool convertNoteFile(std::string_view content, Put put);

// How a lone LF of a text is read: as text of its line, or as a line end (text from other
// programs, where LF, CR LF and CR all end lines).
enum class LineFeed { Text, LineEnd };

// The buffer bytes of a text of characters, whose lines end by CR or CR LF; no soft ends yet.
std::string fromText(std::u16string_view text, LineFeed lineFeed);

// The characters of buffer bytes into out, which has room for buffer.size() characters; the
// number written. Lines are separated by CR LF.
std::size_t toText(std::string_view buffer, char16_t *out);

// Appends the note file bytes of buffer bytes to out: lone LFs and CR LFs as they stand, a
// character the code page lacks as '?', noted in lost when given. A buffer given in pieces must
// be split where splitPoint says.
void appendNoteFileBytes(std::string &out, std::string_view buffer, notefile::LostCharacters *lost);

// Notes in lost the characters of buffer bytes that a note file cannot hold.
void findLostCharacters(std::string_view buffer, notefile::LostCharacters &lost);

// A place near want where a buffer may be cut into pieces that convert on their own: not inside
// a character and not after a CR.
std::size_t splitPoint(std::string_view buffer, std::size_t want);

// Offsets in the text that assistive technology reads (the note's characters in UTF-16 units,
// each line end one LF, soft ends none) and buffer positions, both ways: desktopOffset() of a
// position, and bufferPosition(), the first position whose offset is the one asked. Found
// from marks of the offset every MarkBytes bytes of the buffer, so that assistive
// technology is answered at once however large the note: once the marks are made (one pass
// that counts the buffer's bytes by kind), an offset costs a pass over at most MarkBytes bytes.
// changedAt() drops the marks that a change of the buffer from a position on makes wrong.
class OffsetIndex
{
public:
    static constexpr std::size_t MarkBytes = std::size_t(1) << 16;

    std::size_t desktopOffset(std::string_view buffer, std::size_t position);
    std::size_t bufferPosition(std::string_view buffer, std::size_t offset);
    void changedAt(std::size_t position);

private:
    // Makes the marks up to the one at mark * MarkBytes, or to the buffer's end.
    void markUpTo(std::string_view buffer, std::size_t mark);

    // m_marks[k] is the offset of position k * MarkBytes; m_marks[0] is 0.
    std::vector<std::size_t> m_marks{0};
};

namespace detail {

// The UTF-8 form of each byte of the code page, a lone LF already held as U+2028.
struct ByteForm
{
    char bytes[3];
    unsigned char size;
};
const ByteForm *byteForms();

} // namespace detail

template <typename Put> bool convertNoteFile(std::string_view content, Put put)
{
    // A chunk of at most a megabyte, no larger than a short note needs, and not cleared first:
    // clearing a megabyte costs half a millisecond of the board's time to its window. Room
    // beside it for the line that ends it; each form is written three bytes wide.
    const std::size_t chunkBytes = std::min<std::size_t>(std::size_t(1) << 20, content.size() + 2);
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkBytes + 8);
    char *const begin = chunk.get();
    char *o = begin;
    bool going = true;
    const auto flush = [&] {
        going = put(std::string_view(begin, std::size_t(o - begin)));
        o = begin;
    };
    const detail::ByteForm *const forms = detail::byteForms();
    notefile::forEachLine(content, [&](std::string_view line) {
        for (std::size_t i = 0; i < line.size() && going;) {
            // ASCII other than LF stands as it is: copied a run at a time.
            std::size_t ascii = i;
            const std::size_t room = i + (chunkBytes - std::size_t(o - begin));
            while (ascii < std::min(line.size(), room) &&
                   static_cast<unsigned char>(line[ascii]) < 0x80 && line[ascii] != '\n')
                ++ascii;
            if (ascii > i) {
                std::memcpy(o, line.data() + i, ascii - i);
                o += ascii - i;
                i = ascii;
            } else {
                const detail::ByteForm &form = forms[static_cast<unsigned char>(line[i++])];
                o[0] = form.bytes[0];
                o[1] = form.bytes[1];
                o[2] = form.bytes[2];
                o += form.size;
            }
            if (std::size_t(o - begin) >= chunkBytes)
                flush();
        }
        if (!going)
            return;
        *o++ = '\r';
        *o++ = '\n';
        if (std::size_t(o - begin) >= chunkBytes)
            flush();
    });
    if (going && o != begin)
        flush();
    return going;
}

} // namespace notebuffer
