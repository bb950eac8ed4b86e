#pragma once

// The configuration scan: which notes' stamps the configuration file lists, read from the
// file's end, where the board appends its stamps.

#include "notefile.h"
#include "savefile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string.h>
#include <string>
#include <string_view>
#include <vector>

// A regular file read a chunk at a time from its end towards its start. Opens with
// notefile::openRegularFile, so a FIFO or a device never hangs the caller; throws
// notefile::FileError. Memory stays at one chunk, however large the file.
class ChunksFromEnd
{
public:
    ChunksFromEnd(const std::string &path, std::size_t chunkSize);

    // The chunk just before the one returned last (the file's last chunk at first); empty
    // once the start of the file is reached.
    std::string_view previous();

private:
    std::string m_path;
    notefile::Fd m_fd;
    std::int64_t m_chunkSize;
    // Where the chunk returned last begins.
    std::int64_t m_start = 0;
    std::vector<char> m_chunk;
};

// Calls visit(std::string_view line) for the lines that chunks hold, from the last line to the
// first, by the line rule of notefile::forEachLine: a line ends at CR or at CR LF, a lone LF
// is text, and a line end at the very end starts no further line. A line longer than longest
// is passed over as it streams by and never held, so memory stays at longest + 1 bytes beside
// the chunk. The view that visit gets lasts only as long as the call. The scan stops early when
// visit returns false.
template <typename Chunks, typename Visit>
void forEachLineFromEnd(Chunks &chunks, std::size_t longest, Visit visit)
{
    // The bytes of the line being read that later chunks held: the end of the line, kept at
    // the end of the buffer. One byte more than longest holds the LF of a CR LF before it.
    const std::size_t capacity = longest + 1;
    std::vector<char> carried(capacity);
    std::size_t carriedSize = 0;
    // The line being read is longer than any that visit takes.
    bool tooLong = false;
    // The line being read ends at the end of the file rather than at a line end: it is a line
    // only when it holds something.
    bool last = true;
    const auto carry = [&](const char *from, std::size_t size) {
        if (tooLong || carriedSize + size > capacity) {
            tooLong = true;
            return;
        }
        carriedSize += size;
        std::memcpy(carried.data() + (capacity - carriedSize), from, size);
    };
    // The text from just after a line end (or the start of the file) to the end of the line;
    // an LF that follows a CR belongs to that CR's line end.
    const auto finish = [&](std::string_view text, bool afterCr) {
        if (afterCr && !text.empty() && text.front() == '\n')
            text.remove_prefix(1);
        const bool take = !tooLong && (!last || !text.empty()) && text.size() <= longest;
        carriedSize = 0;
        tooLong = false;
        last = false;
        return !take || visit(text);
    };
    const auto carriedText = [&] {
        return std::string_view(carried.data() + (capacity - carriedSize), carriedSize);
    };

    for (std::string_view chunk = chunks.previous(); !chunk.empty(); chunk = chunks.previous()) {
        const char *const begin = chunk.data();
        const char *p = begin + chunk.size();
        while (p > begin) {
            const auto *cr =
                static_cast<const char *>(::memrchr(begin, '\r', std::size_t(p - begin)));
            if (!cr) {
                carry(begin, std::size_t(p - begin));
                break;
            }
            bool go;
            if (carriedSize == 0 && !tooLong) {
                go = finish(std::string_view(cr + 1, std::size_t(p - cr - 1)), true);
            } else {
                carry(cr + 1, std::size_t(p - cr - 1));
                go = finish(tooLong ? std::string_view() : carriedText(), true);
            }
            if (!go)
                return;
            p = cr;
        }
    }
    finish(tooLong ? std::string_view() : carriedText(), false);
}

// Which of the notes from first to count - 1 the configuration file lists, found in one scan
// from the file's end. The notes' stamps are taken first; a stamp that cannot be taken is
// kept as its failure and thrown only when stamp() asks for it, that is when the advance from
// note to note reaches it. The scan stops once the advance is decided: when every note from
// first on up to the end or up to a stamp that failed is listed.
class ListedStamps
{
public:
    static constexpr std::size_t DefaultChunkSize = 128 * 1024;

    // stampOf(note) takes the stamp of a note; it may throw notefile::FileError. The stamp of
    // note first is given, already taken. Throws notefile::FileError when the file cannot be
    // read.
    ListedStamps(const std::string &configFile, std::int16_t first, std::int16_t count,
                 const std::string &firstStamp,
                 const std::function<std::string(std::int16_t note)> &stampOf,
                 std::size_t chunkSize = DefaultChunkSize);

    // True when a whole line of the file equals the note's stamp exactly. Known for the notes
    // that the advance from first reaches: first, and every note after a listed one.
    bool lists(std::int16_t note) const;
    // The note's stamp; throws the failure met taking it.
    const std::string &stamp(std::int16_t note) const;

private:
    struct Note
    {
        std::optional<std::string> stamp;
        std::optional<notefile::FileError> failure;
        bool listed = false;
    };
    Note &note(std::int16_t index) { return m_notes[std::size_t(index - m_first)]; }
    const Note &note(std::int16_t index) const { return m_notes[std::size_t(index - m_first)]; }

    std::int16_t m_first;
    std::vector<Note> m_notes;
};
