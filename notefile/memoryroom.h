#pragma once

// Whether the process can hold a note: the text box's cost for the note, which its caller
// estimates before any text is built (notebuffer.h), against what the process may still
// allocate.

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

// The least room that the memory controller of control groups v1 leaves in group (its path in
// the hierarchy, as /proc/self/cgroup gives it) and the groups above it: memory.limit_in_bytes
// less memory.usage_in_bytes, in the hierarchy that mountinfo (/proc/self/mountinfo's text)
// shows mounted, where a container may see only part of it; UINT64_MAX without a limit.
std::uint64_t controlGroupV1Room(const std::string &group, std::string_view mountinfo);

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
