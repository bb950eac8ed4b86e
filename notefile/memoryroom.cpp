#include "notefile/memoryroom.h"

#include "notefile/fileio.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace notefile {

namespace {

constexpr std::uint64_t mebibyte = 1 << 20;

// The text of a file of the kernel's, empty when it cannot be read. Read with the C library:
// the board asks before every note it shows, and streams of the C++ library cost a part of a
// millisecond of its start-up to set up for a handful of lines. A host of containers may
// list thousands of mounts: the bound is far above any.
std::string kernelFile(const std::string &path)
{
    std::string text;
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen() || !readToEnd(fd.get(), text, 4096, 64 << 20))
        return {};
    return text;
}

// Calls each with every line of text, until it returns true.
template <typename Each> void forEachLine(std::string_view text, Each each)
{
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (each(text.substr(0, end)))
            return;
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

// The number that text starts with, after blanks; UINT64_MAX for "max" or no number.
std::uint64_t leadingNumber(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos || text[start] < '0' || text[start] > '9')
        return UINT64_MAX;
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // A number past the type's range is as good as no limit.
        if (value > (UINT64_MAX - 9) / 10)
            return UINT64_MAX;
        value = value * 10 + std::uint64_t(text[i] - '0');
    }
    return value;
}

// A "Name:   123 kB" field of a /proc file's text, in bytes, or UINT64_MAX when it is not there.
std::uint64_t kilobyteField(std::string_view text, std::string_view name)
{
    std::uint64_t value = UINT64_MAX;
    forEachLine(text, [&](std::string_view line) {
        if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
            line[name.size()] != ':')
            return false;
        const std::uint64_t kilobytes = leadingNumber(line.substr(name.size() + 1));
        value = kilobytes == UINT64_MAX ? UINT64_MAX : kilobytes * 1024;
        return true;
    });
    return value;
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
    return leadingNumber(kernelFile(file));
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
        // Use is read only where there is a limit.
        const std::uint64_t limit = numberIn(folder + limitFile);
        const std::uint64_t usage = limit == UINT64_MAX ? 0 : numberIn(folder + usageFile);
        if (limit != UINT64_MAX && usage != UINT64_MAX)
            room = std::min(room, limit > usage ? limit - usage : 0);
        const std::size_t parent = group.rfind('/');
        if (group == "/" || parent == std::string::npos)
            break;
        group.erase(std::max<std::size_t>(1, parent));
    }
    return room;
}

// The least room that the memory controller leaves in the process's group and the groups above
// it (control groups v2: memory.max less memory.current); cgroups is /proc/self/cgroup.
std::uint64_t controlGroupRoom(std::string_view cgroups)
{
    std::string group;
    forEachLine(cgroups, [&](std::string_view line) {
        if (line.substr(0, 3) == "0::")
            group = line.substr(3);
        return false;
    });
    if (group.empty())
        return UINT64_MAX;
    return roomUpFrom("/sys/fs/cgroup", group, "/memory.max", "/memory.current");
}

// Whether a list separated by commas holds the word.
bool listHolds(std::string_view list, std::string_view word)
{
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        if (list.substr(at, end - at) == word)
            return true;
        at = end + 1;
    }
    return false;
}

// The fields of a line separated by blanks.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t at = line.find_first_not_of(' '); at != std::string_view::npos;
         at = line.find_first_not_of(' ', at)) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// A path of /proc/self/mountinfo, where the kernel writes a blank, a tab, a line end and a
// backslash as \040, \011, \012 and \134.
std::string unescapedPath(std::string_view field)
{
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            path +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

// The process's group in the hierarchy of control groups v1 that holds the memory controller,
// from /proc/self/cgroup; empty when there is none.
std::string memoryGroupV1(std::string_view cgroups)
{
    std::string group;
    forEachLine(cgroups, [&](std::string_view line) {
        // "ID:CONTROLLERS:PATH", with memory among the controllers.
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos ||
            !listHolds(line.substr(first + 1, second - first - 1), "memory"))
            return false;
        group = line.substr(second + 1);
        return true;
    });
    return group;
}

} // namespace

std::uint64_t controlGroupV1Room(const std::string &group, std::string_view mountinfo)
{
    // "ID PARENT MAJOR:MINOR ROOT MOUNT OPTIONS... - TYPE SOURCE SUPER", the hierarchy's mount.
    std::string root;
    std::string mount;
    forEachLine(mountinfo, [&](std::string_view line) {
        const std::vector<std::string_view> fields = fieldsOf(line);
        if (fields.size() < 5)
            return false;
        const auto dash = std::find(fields.begin() + 5, fields.end(), "-");
        if (fields.end() - dash < 4 || dash[1] != "cgroup" || !listHolds(dash[3], "memory"))
            return false;
        root = unescapedPath(fields[3]);
        mount = unescapedPath(fields[4]);
        return true;
    });
    // The mount shows the hierarchy from its root down: the group must lie below it, a whole
    // folder name at a time.
    const bool below = root == "/" || (group.compare(0, root.size(), root) == 0 &&
                                       (group.size() == root.size() || group[root.size()] == '/'));
    if (mount.empty() || !below)
        return UINT64_MAX;
    return roomUpFrom(mount, root == "/" ? group : group.substr(root.size()),
                      "/memory.limit_in_bytes", "/memory.usage_in_bytes");
}

namespace {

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
    const std::string status = kernelFile("/proc/self/status");
    const std::uint64_t size = kilobyteField(status, "VmSize");
    const std::uint64_t data = kilobyteField(status, "VmData");
    if (size != UINT64_MAX)
        room.addressSpace = roomUnder(RLIMIT_AS, size);
    if (data != UINT64_MAX)
        room.addressSpace = std::min(room.addressSpace, roomUnder(RLIMIT_DATA, data));
    const std::string cgroups = kernelFile("/proc/self/cgroup");
    // The mounts are read only where a group of version 1 holds the memory controller.
    const std::string groupV1 = memoryGroupV1(cgroups);
    const std::uint64_t v1 = groupV1.empty()
                                 ? UINT64_MAX
                                 : controlGroupV1Room(groupV1, kernelFile("/proc/self/mountinfo"));
    room.memory = std::min({controlGroupRoom(cgroups), v1,
                            kilobyteField(kernelFile("/proc/meminfo"), "MemAvailable")});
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
