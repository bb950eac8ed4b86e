#pragma once

// Whether the process can hold a note: the text box's cost for the note, which its caller
// estimates before any text is built (notebuffer.h), against what the process may still
// allocate.

#include <cstdint>
#include <string>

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

// The reason a note of size bytes, whose showing costs cost bytes, cannot be held with room, or
// empty when it can: the note's size, and what it needs and what is available, in MiB.
std::string holdingRefusal(std::uint64_t size, std::uint64_t cost,
                           const HoldingAllowance &allowance, const MemoryRoom &room);

// Throws FileError for a note of size bytes, whose showing costs cost bytes, that the process
// has no room to show.
void checkRoomToHold(const std::string &path, std::uint64_t size, std::uint64_t cost,
                     const HoldingAllowance &allowance);

} // namespace notefile
