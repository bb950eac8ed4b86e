#include "notefile/savemetadata.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace notefile {

namespace {

// The names of fd's extended attributes; false with errno set. A file system without them has
// none.
bool attributeNames(int fd, std::vector<std::string> &names)
{
    names.clear();
    std::string list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        list.resize(std::size_t(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(std::size_t(got));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\0', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

bool attributeValue(int fd, const std::string &name, std::string &value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(std::size_t(size));
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// The process's umask, read without changing it (another thread may be creating a file).
mode_t currentUmask()
{
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

bool takeOver(int tmp, int old, const struct stat &st)
{
    static const std::string acl = "system.posix_acl_access";
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
    if (!attributeNames(old, oldNames) || !attributeNames(tmp, newNames))
        return false;
    // What the new file took from its folder (a default ACL) and the old file lacks goes.
    for (const std::string &name : newNames) {
        if (std::find(oldNames.begin(), oldNames.end(), name) == oldNames.end() &&
            ::fremovexattr(tmp, name.c_str()) != 0)
            return false;
    }
    std::string aclValue;
    for (const std::string &name : oldNames) {
        std::string value;
        if (!attributeValue(old, name, value))
            return false;
        if (name == acl) {
            aclValue = value;
            continue;
        }
        if (::fsetxattr(tmp, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    // The mode goes before the ACL: a mode change rewrites the ACL's mask, and the ACL sets
    // the same permission bits that the old file has.
    if (::fchmod(tmp, st.st_mode & 07777) != 0)
        return false;
    if (!aclValue.empty() &&
        ::fsetxattr(tmp, acl.c_str(), aclValue.data(), aclValue.size(), 0) != 0)
        return false;
    // The kernel may have dropped what a user may not set (set-group-ID without the group).
    struct stat now = {};
    return ::fstat(tmp, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
           (now.st_mode & 07777) == (st.st_mode & 07777);
}

mode_t newFileMode(int dir)
{
    std::string acl;
    if (!attributeValue(dir, "system.posix_acl_default", acl) || acl.size() < 4)
        return 0666 & ~currentUmask();
    // Little-endian: a version, then tag, permissions and id of each entry.
    const auto field = [&acl](std::size_t at) {
        return unsigned(static_cast<unsigned char>(acl[at])) |
               unsigned(static_cast<unsigned char>(acl[at + 1])) << 8;
    };
    unsigned owner = 0;
    unsigned group = 0;
    unsigned other = 0;
    bool masked = false;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const unsigned tag = field(at);
        const unsigned permissions = field(at + 2) & 6;
        if (tag == 0x01)
            owner = permissions;
        else if (tag == 0x04 && !masked)
            group = permissions;
        else if (tag == 0x10) {
            group = permissions;
            masked = true;
        } else if (tag == 0x20)
            other = permissions;
    }
    return mode_t(owner << 6 | group << 3 | other);
}

} // namespace notefile
