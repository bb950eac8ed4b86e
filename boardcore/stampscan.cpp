#include "boardcore/stampscan.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using notefile::FileError;

namespace boardcore {

namespace {

// A 12-bit key from a line's length and its last eight bytes, where stamps differ most.
inline std::size_t lineKey(std::string_view line)
{
    std::uint64_t tail = 0;
    const std::size_t n = std::min<std::size_t>(line.size(), sizeof tail);
    if (n > 0)
        std::memcpy(&tail, line.data() + line.size() - n, n);
    return std::size_t(((tail ^ std::uint64_t(line.size())) * 0x9E3779B97F4A7C15u) >> 52);
}

} // namespace

ChunksFromEnd::ChunksFromEnd(const std::string &path, std::size_t chunkSize)
    : m_path(path), m_chunkSize(std::int64_t(chunkSize))
{
    struct stat st = {};
    m_fd = notefile::openRegularFile(path, O_RDONLY, st);
    // Lines appended after this moment are not seen, as if the scan had already passed them.
    m_start = st.st_size;
    // A small file needs no more than its own size.
    m_chunk.resize(
        std::size_t(std::min<std::int64_t>(m_chunkSize, std::max<std::int64_t>(m_start, 1))));
}

std::string_view ChunksFromEnd::previous()
{
    // Chunks start at multiples of the chunk size, so that every read but the last is whole
    // pages of the file.
    const std::int64_t size = m_chunkSize;
    const std::int64_t from = m_start > 0 ? (m_start - 1) / size * size : 0;
    std::int64_t done = 0;
    while (done < m_start - from) {
        const ssize_t n = ::pread(m_fd.get(), m_chunk.data() + done,
                                  std::size_t(m_start - from - done), off_t(from + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(m_path, errno);
        // The board only ever appends; a file that shrinks under the scan was cut by
        // someone else, and its lines can no longer be told apart.
        if (n == 0)
            throw FileError(m_path, "The file was shortened while it was read");
        done += n;
    }
    m_start = from;
    return std::string_view(m_chunk.data(), std::size_t(done));
}

ListedStamps::ListedStamps(const std::string &configFile, int first, int count,
                           const std::string &firstStamp,
                           const std::function<std::string(int note)> &stampOf,
                           std::size_t chunkSize)
    : m_first(first), m_notes(std::size_t(count - first))
{
    note(first).stamp = firstStamp;
    for (int i = first + 1; i < count; ++i) {
        try {
            note(i).stamp = stampOf(i);
        } catch (const FileError &failure) {
            note(i).failure = failure;
        }
    }

    // A line is compared only when its length is that of some stamp and its key that of some
    // stamp; then with the stamps of that key alone.
    std::size_t longest = 0;
    for (const Note &n : m_notes) {
        if (n.stamp)
            longest = std::max(longest, n.stamp->size());
    }
    // Bytes rather than std::vector<bool>, whose bit tests cost a third of the scan.
    std::vector<char> lengths(longest + 1);
    std::bitset<4096> keys;
    std::vector<std::pair<std::size_t, int>> byKey;
    for (int i = first; i < count; ++i) {
        if (const auto &stamp = note(i).stamp) {
            lengths[stamp->size()] = 1;
            keys.set(lineKey(*stamp));
            byKey.emplace_back(lineKey(*stamp), i);
        }
    }
    std::sort(byKey.begin(), byKey.end());

    int open = first;
    // Rare: a line of a stamp's length and key. Kept out of line, so that the test every line
    // goes through stays small enough to be inlined into the scan.
    const auto compare = [&](std::string_view line, std::size_t key) __attribute__((noinline))
    {
        const auto same =
            std::equal_range(byKey.begin(), byKey.end(), std::pair(key, 0),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto it = same.first; it != same.second; ++it) {
            // A line suppresses a note only when it equals the note's stamp byte for byte.
            if (*note(it->second).stamp == line)
                note(it->second).listed = true;
        }
        // The advance stops at the first note not listed; once every note up to the end or
        // up to a stamp that failed is listed, nothing further in the file can change it.
        while (open < count && note(open).listed)
            ++open;
        return open < count && !note(open).failure;
    };
    ChunksFromEnd chunks(configFile, chunkSize);
    forEachLineFromEnd(chunks, longest, [&](std::string_view line) {
        if (!lengths[line.size()])
            return true;
        const std::size_t key = lineKey(line);
        return !keys.test(key) || compare(line, key);
    });
}

bool ListedStamps::lists(int index) const
{
    return note(index).listed;
}

const std::string &ListedStamps::stamp(int index) const
{
    const Note &n = note(index);
    if (n.failure)
        throw *n.failure;
    return *n.stamp;
}

} // namespace boardcore
