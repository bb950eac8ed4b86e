#pragma once

// The configuration scan: which notes' stamps the configuration file lists, read from the
// file's end, where the board appends its stamps.

#include "notefile/fileio.h"
#include "notefile/lines.h"
#include "notefile/notefile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boardcore {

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

// The configuration file's lines, from the last to the first, by the note library's rule.
using notefile::forEachLineFromEnd;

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
    ListedStamps(const std::string &configFile, int first, int count, const std::string &firstStamp,
                 const std::function<std::string(int note)> &stampOf,
                 std::size_t chunkSize = DefaultChunkSize);

    // True when a whole line of the file equals the note's stamp exactly. Known for the notes
    // that the advance from first reaches: first, and every note after a listed one.
    bool lists(int note) const;
    // The note's stamp; throws the failure met taking it.
    const std::string &stamp(int note) const;

private:
    struct Note
    {
        std::optional<std::string> stamp;
        std::optional<notefile::FileError> failure;
        bool listed = false;
    };
    Note &note(int index) { return m_notes[std::size_t(index - m_first)]; }
    const Note &note(int index) const { return m_notes[std::size_t(index - m_first)]; }

    int m_first;
    std::vector<Note> m_notes;
};

} // namespace boardcore
