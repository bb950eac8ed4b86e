#include "memoryroom.h"

#include "notefile.h"

#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace notefile {

namespace {

constexpr std::uint64_t mebibyte = 1 << 20;

// A "Name:   123 kB" field of a /proc file, in bytes, or UINT64_MAX when it is not there.
std::uint64_t kilobyteField(const char *file, std::string_view name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            line[name.size()] == ':')
            return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10) * 1024;
    }
    return UINT64_MAX;
}

// The room a limit leaves beside what is in use; UINT64_MAX without a limit.
std::uint64_t roomUnder(int resource, std::uint64_t used)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// The first number of a file, or UINT64_MAX for "max", a missing file or no number.
std::uint64_t numberIn(const std::string &file)
{
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word.empty() || word[0] < '0' || word[0] > '9')
        return UINT64_MAX;
    return std::strtoull(word.c_str(), nullptr, 10);
}

// The least room that the memory controller leaves in the process's group and the groups above
// it (control groups v2).
std::uint64_t controlGroupRoom()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "0::") == 0)
            group = line.substr(3);
    }
    if (group.empty())
        return UINT64_MAX;
    std::uint64_t room = UINT64_MAX;
    for (;;) {
        const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
        const std::uint64_t max = numberIn(folder + "/memory.max");
        const std::uint64_t current = numberIn(folder + "/memory.current");
        if (max != UINT64_MAX && current != UINT64_MAX)
            room = std::min(room, max > current ? max - current : 0);
        if (group == "/" || group.empty())
            break;
        group.erase(std::max<std::size_t>(1, group.rfind('/')));
    }
    return room;
}

std::uint64_t afterAllowance(std::uint64_t room, std::uint64_t allowance)
{
    return room > allowance ? room - allowance : 0;
}

// Sizes in whole MiB, rounded as the message needs: a cost up, a room down.
std::string mebibytes(std::uint64_t bytes, std::uint64_t round)
{
    return std::to_string((bytes + round) / mebibyte) + " MiB";
}

} // namespace

MemoryRoom memoryRoom()
{
    MemoryRoom room;
    const std::uint64_t size = kilobyteField("/proc/self/status", "VmSize");
    const std::uint64_t data = kilobyteField("/proc/self/status", "VmData");
    if (size != UINT64_MAX)
        room.addressSpace = roomUnder(RLIMIT_AS, size);
    if (data != UINT64_MAX)
        room.addressSpace = std::min(room.addressSpace, roomUnder(RLIMIT_DATA, data));
    room.memory = std::min(controlGroupRoom(), kilobyteField("/proc/meminfo", "MemAvailable"));
    return room;
}

std::uint64_t holdingCost(std::string_view content)
{
    // The buffer takes a byte's UTF-8 form, at most three bytes (two for most), and CR LF for
    // each line end; Scintilla's line index and wrap counts take about 16 bytes a line, and
    // the conversion one chunk of a megabyte. The content is held beside it until converted,
    // and a second time while it is handed on: measured, a note of 100 MB in 1,000,000 lines
    // took 287 MiB of address space beyond a short note's.
    std::uint64_t wider = 0;
    std::uint64_t lines = 1;
    for (const char b : content) {
        const auto u = static_cast<unsigned char>(b);
        wider += u >= 0x80 || u == '\n' ? 2 : 0;
        lines += u == '\r' || u == '\n';
    }
    return 3 * std::uint64_t(content.size()) + wider + lines * 18 + mebibyte;
}

std::string holdingRefusal(std::string_view content, const HoldingAllowance &allowance,
                           const MemoryRoom &room)
{
    const std::uint64_t cost = holdingCost(content);
    const std::uint64_t available =
        std::min(afterAllowance(room.addressSpace, allowance.addressSpace),
                 afterAllowance(room.memory, allowance.memory));
    if (cost <= available)
        return {};
    return "File too large to show (the note's " + mebibytes(content.size(), mebibyte / 2) +
           " need about " + mebibytes(cost, mebibyte - 1) + " of memory; " +
           mebibytes(available, 0) + " are available)";
}

void checkRoomToHold(const std::string &path, std::string_view content,
                     const HoldingAllowance &allowance)
{
    const std::string refusal = holdingRefusal(content, allowance, memoryRoom());
    if (!refusal.empty())
        throw FileError(path, refusal);
}

} // namespace notefile
