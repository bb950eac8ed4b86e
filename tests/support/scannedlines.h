#pragma once

// Oracles for the configuration scan: the lines the scan from the end must give, and bytes
// in memory handed out as the file's chunks are.

#include "boardcore/stampscan.h"
#include "notefile/notefile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Bytes already in memory, handed out like ChunksFromEnd.
class MemoryChunksFromEnd
{
public:
    MemoryChunksFromEnd(std::string_view bytes, std::size_t chunkSize)
        : m_bytes(bytes), m_chunkSize(chunkSize), m_start(bytes.size())
    {}

    std::string_view previous()
    {
        const std::size_t from = m_start > 0 ? (m_start - 1) / m_chunkSize * m_chunkSize : 0;
        const std::string_view chunk = m_bytes.substr(from, m_start - from);
        m_start = from;
        return chunk;
    }

private:
    std::string_view m_bytes;
    std::size_t m_chunkSize;
    std::size_t m_start;
};

// The lines forEachLine finds, last first, leaving out those longer than longest: what the
// scan from the end must give.
inline std::vector<std::string> forwardLinesReversed(std::string_view bytes, std::size_t longest)
{
    std::vector<std::string> lines;
    notefile::forEachLine(bytes, [&](std::string_view line) {
        if (line.size() <= longest)
            lines.emplace_back(line);
    });
    return {lines.rbegin(), lines.rend()};
}

// The lines the scan from the end gives, in the order it gives them.
template <typename Chunks>
std::vector<std::string> scannedLines(Chunks &chunks, std::size_t longest)
{
    std::vector<std::string> lines;
    notefile::forEachLineFromEnd(chunks, longest, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}
