#include "notefile/sharedlinks.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace notefile {

namespace {

// Symbolic links followed at most, as the kernel does.
constexpr int maxLinks = 40;

// The text of a path's folder, as it leads to its last name: "" for a bare name.
std::string parentText(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinText(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// The names of path, from the last to the first, so that the next one is at the back.
void pushComponents(std::vector<std::string> &rest, const std::string &path)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    rest.insert(rest.end(), names.rbegin(), names.rend());
}

// The target of the link at end, read from a descriptor of the link itself, so that what is
// read is what was checked. False when the entry is no longer a link. Throws UntrustedLink
// when the rule forbids following it.
bool readLink(const LinkEnd &end, const std::string &shown, std::string &target)
{
    Fd link(::openat(end.folder.get(), end.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat linkStatus = {};
    struct stat folderStatus = {};
    if (!link.isOpen() || ::fstat(link.get(), &linkStatus) != 0 ||
        ::fstat(end.folder.get(), &folderStatus) != 0)
        throw FileError(shown, errno);
    if (!S_ISLNK(linkStatus.st_mode))
        return false;
    if (othersMayWrite(folderStatus) && linkStatus.st_uid != ::geteuid() &&
        linkStatus.st_uid != folderStatus.st_uid)
        throw UntrustedLink(shown);
    target.assign(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(link.get(), "", target.data(), target.size());
    if (size < 0)
        throw FileError(shown, errno);
    if (size == 0 || std::size_t(size) == target.size())
        throw FileError(shown, ENOENT);
    target.resize(std::size_t(size));
    return true;
}

// A folder as the kernel resolves path from at. One that may be searched but not read still
// takes new names: it is opened as a path alone.
Fd openFolder(int at, const char *path)
{
    Fd fd(::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen() && errno == EACCES)
        fd = Fd(::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd;
}

} // namespace

UntrustedLink::UntrustedLink(std::string linkPath)
    : FileError(std::move(linkPath), EACCES,
                "a symbolic link that belongs to another user, in a folder that other users "
                "may write: not followed")
{}

bool othersMayWrite(const struct stat &folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

LinkEnd followLinks(const std::string &path)
{
    const std::string folder = parentText(path);
    const std::string name = path.substr(folder.empty() ? 0 : path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..")
        throw FileError(path, EISDIR);
    Fd at = openFolder(AT_FDCWD, folder.empty() ? "." : folder.c_str());
    if (!at.isOpen())
        throw FileError(path, errno);
    return followLinks(std::move(at), name, path);
}

LinkEnd followLinks(Fd folder, std::string name, std::string shown)
{
    LinkEnd end;
    end.folder = std::move(folder);
    end.name = std::move(name);
    // The text of end.folder, for messages.
    std::string folderText = parentText(shown);
    const auto here = [&] { return joinText(folderText, end.name); };
    // The names still to walk after end.name, the next one last.
    std::vector<std::string> rest;
    const auto next = [&] {
        end.name = std::move(rest.back());
        rest.pop_back();
    };
    int links = 0;
    // Entries that changed between two looks are looked at again, a bounded number of times.
    int changes = 0;
    for (;;) {
        if (end.name.empty() || end.name == ".") {
            // "a//b", "a/./b" and a trailing slash stay in the folder.
            if (!rest.empty()) {
                next();
                continue;
            }
            end.name = ".";
        }
        if (::fstatat(end.folder.get(), end.name.c_str(), &end.status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !rest.empty())
                throw FileError(here(), errno);
            end.exists = false;
            break;
        }
        if (S_ISLNK(end.status.st_mode)) {
            std::string target;
            if (!readLink(end, here(), target)) {
                if (++changes > maxLinks)
                    throw FileError(here(), ELOOP);
                continue;
            }
            if (++links > maxLinks)
                throw FileError(shown, ELOOP);
            if (target[0] == '/') {
                end.folder = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                folderText = "/";
                target.erase(0, 1);
            }
            pushComponents(rest, target);
            next();
            continue;
        }
        if (rest.empty()) {
            end.exists = true;
            break;
        }
        if (!S_ISDIR(end.status.st_mode))
            throw FileError(here(), ENOTDIR);
        Fd inner(::openat(end.folder.get(), end.name.c_str(),
                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.isOpen()) {
            // Made a link meanwhile: looked at again.
            if ((errno == ELOOP || errno == ENOTDIR) && ++changes <= maxLinks)
                continue;
            throw FileError(here(), errno);
        }
        end.folder = std::move(inner);
        folderText = here();
        next();
    }
    // A folder reached through a link was opened as a path alone; the caller may need to read
    // it, list it or ask for its flags.
    if (links > 0) {
        Fd readable = openFolder(end.folder.get(), ".");
        if (readable.isOpen())
            end.folder = std::move(readable);
    }
    end.shown = links > 0 ? here() : std::move(shown);
    return end;
}

Fd openAtEnd(LinkEnd &end, int flags, mode_t mode)
{
    for (int attempt = 0; attempt <= maxLinks; ++attempt) {
        Fd fd(::openat(end.folder.get(), end.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.isOpen() || errno != ELOOP)
            return fd;
        end = followLinks(std::move(end.folder), std::move(end.name), std::move(end.shown));
    }
    errno = ELOOP;
    return Fd();
}

bool statFollowingLinks(const std::string &path, struct stat &status)
{
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    if (!S_ISLNK(status.st_mode))
        return true;
    try {
        const LinkEnd end = followLinks(path);
        if (!end.exists) {
            errno = ENOENT;
            return false;
        }
        status = end.status;
        return true;
    } catch (const FileError &error) {
        errno = error.errorCode() ? error.errorCode() : EACCES;
        return false;
    }
}

} // namespace notefile
