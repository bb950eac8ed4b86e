#pragma once

// Whether the process can hold a note: the text box's cost for the note, estimated before any
// text is built, against what the process may still allocate.

#include <cstdint>
#include <string>
#include <string_view>

namespace notefile {

// What the process may still allocate, in bytes: address space by its limits (RLIMIT_AS and
// RLIMIT_DATA less what is in use), and memory by its control groups (memory.max less
// memory.current in version 2, memory.limit_in_bytes less memory.usage_in_bytes in version 1,
// for each group up to the root) and by the machine's MemAvailable.
struct MemoryRoom
{
    std::uint64_t addressSpace = UINT64_MAX;
    std::uint64_t memory = UINT64_MAX;
};
MemoryRoom memoryRoom();

// What showing a note costs beyond its content: the part of the program not yet running, in
// address space and in memory.
struct HoldingAllowance
{
    std::uint64_t addressSpace = 0;
    std::uint64_t memory = 0;
};

// The bytes that the text box and the content together take while the box takes a note's
// content: the content itself, the box's UTF-8 buffer and its index of lines.
std::uint64_t holdingCost(std::string_view content);

// The reason a note of this content cannot be held with room, or empty when it can: the note's
// size, and what it needs and what is available, in MiB.
std::string holdingRefusal(std::string_view content, const HoldingAllowance &allowance,
                           const MemoryRoom &room);

// Throws FileError for a note whose content the process has no room to show.
void checkRoomToHold(const std::string &path, std::string_view content,
                     const HoldingAllowance &allowance);
// The same from the size of the note alone, before it is read: what any content of that size
// costs at least. Nothing is read, so nothing takes the room that painting the refusal needs.
void checkRoomToRead(const std::string &path, std::uint64_t size,
                     const HoldingAllowance &allowance);

} // namespace notefile
