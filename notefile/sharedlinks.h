#pragma once

// Symbolic links as they are followed in folders that other users may write. The kernel
// follows a link in a sticky world-writable folder only when the link belongs to the user who
// follows it or to the folder's owner (fs.protected_symlinks). A note folder shared by a
// writers' group has no sticky bit, and a fellow writer's link there could make a save write,
// or a board show, any file of the user's. So the same rule holds here in every folder that
// users other than its owner may write, at every link of a chain, checked on the very entry
// that is followed: each link is read from its own descriptor and each step is taken with
// O_NOFOLLOW, so that nothing is followed that was not checked.

#include "notefile/fileio.h"

#include <string>
#include <sys/stat.h>

namespace notefile {

// A link that the rule does not let be followed. Its errno is EACCES, the kernel's own for the
// same refusal; path() is the link's path.
class UntrustedLink : public FileError
{
public:
    explicit UntrustedLink(std::string linkPath);
};

// An entry of a folder, reached from a path by following links under the rule: the folder,
// the entry's name in it, and the entry's status, which is never that of a link.
struct LinkEnd
{
    Fd folder;
    std::string name;
    // The entry as a person would name it, for messages: a link's target joined to the path
    // of the folder that holds the link.
    std::string shown;
    bool exists = false;
    struct stat status = {};
};

// Where the last name of path leads: the folder part is opened as the kernel resolves it (the
// caller chose it), and the last name, if it is a link, is followed under the rule, as is
// every link that its target meets. Throws UntrustedLink, or FileError: EISDIR for a path that
// ends in '/' or names "." or "..", which has no last name to follow; ELOOP after 40 links, as
// the kernel.
LinkEnd followLinks(const std::string &path);

// The same from an open folder and a name in it.
LinkEnd followLinks(Fd folder, std::string name, std::string shown);

// Opens the entry at end without following a link (O_NOFOLLOW added); when the entry has
// become a link since it was found, that link is followed under the rule and end moves to
// where it leads. Returns a closed Fd with errno set on failure; throws what followLinks
// throws.
Fd openAtEnd(LinkEnd &end, int flags, mode_t mode = 0666);

// Whether a user other than the folder's owner may write the folder: a group or world write
// bit. An ACL entry that grants write shows as the group write bit too, since the mode's group
// bits are the ACL's mask.
bool othersMayWrite(const struct stat &folder);

// stat() of path by the rule: a link that it may not follow gives EACCES. False with errno set.
bool statFollowingLinks(const std::string &path, struct stat &status);

} // namespace notefile
