#include "notefile/memoryroom.h"

#include "notefile/fileio.h"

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

// The least room that a limit less what is in use leaves in the group at path group of the
// hierarchy mounted at mount and in every group above it, each group's limit and use read from
// the files of those names in its folder; UINT64_MAX without a limit.
std::uint64_t roomUpFrom(const std::string &mount, std::string group, const char *limitFile,
                         const char *usageFile)
{
    std::uint64_t room = UINT64_MAX;
    for (;;) {
        const std::string folder = mount + (group == "/" ? std::string() : group);
        const std::uint64_t limit = numberIn(folder + limitFile);
        const std::uint64_t usage = numberIn(folder + usageFile);
        if (limit != UINT64_MAX && usage != UINT64_MAX)
            room = std::min(room, limit > usage ? limit - usage : 0);
        if (group == "/" || group.empty())
            break;
        group.erase(std::max<std::size_t>(1, group.rfind('/')));
    }
    return room;
}

// The least room that the memory controller leaves in the process's group and the groups above
// it (control groups v2: memory.max less memory.current).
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
    return roomUpFrom("/sys/fs/cgroup", group, "/memory.max", "/memory.current");
}

// The least room that the memory controller of control groups v1 leaves in the process's group
// and the groups above it: memory.limit_in_bytes less memory.usage_in_bytes, in the hierarchy
// whose mount /proc/self/mountinfo names (a container may see only part of it).
std::uint64_t controlGroupV1Room()
{
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    std::string group;
    while (group.empty() && std::getline(cgroups, line)) {
        // "ID:CONTROLLERS:PATH", with memory among the controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        std::istringstream controllers(line.substr(first + 1, second - first - 1));
        std::string controller;
        while (std::getline(controllers, controller, ','))
            if (controller == "memory")
                group = line.substr(second + 1);
    }
    if (group.empty())
        return UINT64_MAX;
    // "ID PARENT MAJOR:MINOR ROOT MOUNT OPTIONS... - TYPE SOURCE SUPER", the hierarchy's mount.
    std::ifstream mounts("/proc/self/mountinfo");
    std::string root;
    std::string mount;
    while (mount.empty() && std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, point, field;
        fields >> id >> parent >> device >> mountRoot >> point;
        while (fields >> field && field != "-") {
        }
        std::string type, source, options;
        fields >> type >> source >> options;
        if (type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos) {
            root = mountRoot;
            mount = point;
        }
    }
    if (mount.empty() || group.compare(0, root.size(), root) != 0)
        return UINT64_MAX;
    return roomUpFrom(mount, root == "/" ? group : group.substr(root.size()),
                      "/memory.limit_in_bytes", "/memory.usage_in_bytes");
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
    room.memory = std::min(
        {controlGroupRoom(), controlGroupV1Room(), kilobyteField("/proc/meminfo", "MemAvailable")});
    return room;
}

std::string holdingRefusal(std::uint64_t size, std::uint64_t cost,
                           const HoldingAllowance &allowance, const MemoryRoom &room)
{
    const std::uint64_t available =
        std::min(afterAllowance(room.addressSpace, allowance.addressSpace),
                 afterAllowance(room.memory, allowance.memory));
    if (cost <= available)
        return {};
    return "File too large to show (the note's " + mebibytes(size, mebibyte / 2) + " need about " +
           mebibytes(cost, mebibyte - 1) + " of memory; " + mebibytes(available, 0) +
           " are available)";
}

void checkRoomToHold(const std::string &path, std::uint64_t size, std::uint64_t cost,
                     const HoldingAllowance &allowance)
{
    const std::string refusal = holdingRefusal(size, cost, allowance, memoryRoom());
    if (!refusal.empty())
        throw FileError(path, refusal);
}

} // namespace notefile
