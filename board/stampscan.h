#pragma once

// The configuration scan: which notes' stamps the configuration file lists, read from the
// file's end, where the board appends its stamps.

#include "notefile.h"
#include "savefile.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <functional>
#include <optional>
#include <string.h>
#include <vector>

// A regular file read a chunk at a time from its end towards its start. Opens with
// notefile::openRegularFile, so a FIFO or a device never hangs the caller; throws
// notefile::FileError. Memory stays at one chunk, however large the file.
class ChunksFromEnd
{
public:
    ChunksFromEnd(const QByteArray &path, qsizetype chunkSize);

    // The chunk just before the one returned last (the file's last chunk at first); empty
    // once the start of the file is reached.
    QByteArrayView previous();

private:
    QByteArray m_path;
    notefile::Fd m_fd;
    qsizetype m_chunkSize;
    // Where the chunk returned last begins.
    qint64 m_start = 0;
    QByteArray m_chunk;
};

// Bytes already in memory, handed out like ChunksFromEnd.
class MemoryChunksFromEnd
{
public:
    MemoryChunksFromEnd(QByteArrayView bytes, qsizetype chunkSize)
        : m_bytes(bytes), m_chunkSize(chunkSize), m_start(bytes.size())
    {}

    QByteArrayView previous()
    {
        const qsizetype from = m_start > 0 ? (m_start - 1) / m_chunkSize * m_chunkSize : 0;
        const QByteArrayView chunk = m_bytes.sliced(from, m_start - from);
        m_start = from;
        return chunk;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_chunkSize;
    qsizetype m_start;
};

// Calls visit(QByteArrayView line) for the lines that chunks hold, from the last line to the
// first, by the line rule of notefile::forEachLine: a line ends at CR or at CR LF, a lone LF
// is text, and a line end at the very end starts no further line. A line longer than longest
// is passed over as it streams by and never held, so memory stays at longest + 1 bytes beside
// the chunk. The view that visit gets lasts only as long as the call. The scan stops early when
// visit returns false.
template <typename Chunks, typename Visit>
void forEachLineFromEnd(Chunks &chunks, qsizetype longest, Visit visit)
{
    // The bytes of the line being read that later chunks held: the end of the line, kept at
    // the end of the buffer. One byte more than longest holds the LF of a CR LF before it.
    const qsizetype capacity = longest + 1;
    std::vector<char> carried(static_cast<std::size_t>(capacity));
    qsizetype carriedSize = 0;
    // The line being read is longer than any that visit takes.
    bool tooLong = false;
    // The line being read ends at the end of the file rather than at a line end: it is a line
    // only when it holds something.
    bool last = true;
    const auto carry = [&](const char *from, qsizetype size) {
        if (tooLong || carriedSize + size > capacity) {
            tooLong = true;
            return;
        }
        carriedSize += size;
        std::memcpy(carried.data() + (capacity - carriedSize), from, std::size_t(size));
    };
    // The text from just after a line end (or the start of the file) to the end of the line;
    // an LF that follows a CR belongs to that CR's line end.
    const auto finish = [&](QByteArrayView text, bool afterCr) {
        if (afterCr && !text.isEmpty() && text.front() == '\n')
            text = text.sliced(1);
        const bool take = !tooLong && (!last || !text.isEmpty()) && text.size() <= longest;
        carriedSize = 0;
        tooLong = false;
        last = false;
        return !take || visit(text);
    };
    const auto carriedText = [&] {
        return QByteArrayView(carried.data() + (capacity - carriedSize), carriedSize);
    };

    for (QByteArrayView chunk = chunks.previous(); !chunk.isEmpty(); chunk = chunks.previous()) {
        const char *const begin = chunk.data();
        const char *p = begin + chunk.size();
        while (p > begin) {
            const auto *cr =
                static_cast<const char *>(::memrchr(begin, '\r', std::size_t(p - begin)));
            if (!cr) {
                carry(begin, p - begin);
                break;
            }
            bool go;
            if (carriedSize == 0 && !tooLong) {
                go = finish(QByteArrayView(cr + 1, p - cr - 1), true);
            } else {
                carry(cr + 1, p - cr - 1);
                go = finish(tooLong ? QByteArrayView() : carriedText(), true);
            }
            if (!go)
                return;
            p = cr;
        }
    }
    finish(tooLong ? QByteArrayView() : carriedText(), false);
}

// Which of the notes from first to count - 1 the configuration file lists, found in one scan
// from the file's end. The notes' stamps are taken first; a stamp that cannot be taken is
// kept as its failure and thrown only when stamp() asks for it, that is when the advance from
// note to note reaches it. The scan stops once the advance is decided: when every note from
// first on up to the end or up to a stamp that failed is listed.
class ListedStamps
{
public:
    static constexpr qsizetype DefaultChunkSize = 128 * 1024;

    // stampOf(note) takes the stamp of a note; it may throw notefile::FileError. The stamp of
    // note first is given, already taken. Throws notefile::FileError when the file cannot be
    // read.
    ListedStamps(const QByteArray &configFile, qint16 first, qint16 count,
                 const QByteArray &firstStamp,
                 const std::function<QByteArray(qint16 note)> &stampOf,
                 qsizetype chunkSize = DefaultChunkSize);

    // True when a whole line of the file equals the note's stamp exactly. Known for the notes
    // that the advance from first reaches: first, and every note after a listed one.
    bool lists(qint16 note) const;
    // The note's stamp; throws the failure met taking it.
    const QByteArray &stamp(qint16 note) const;

private:
    struct Note
    {
        std::optional<QByteArray> stamp;
        std::optional<notefile::FileError> failure;
        bool listed = false;
    };
    Note &note(qint16 index) { return m_notes[std::size_t(index - m_first)]; }
    const Note &note(qint16 index) const { return m_notes[std::size_t(index - m_first)]; }

    qint16 m_first;
    std::vector<Note> m_notes;
};
