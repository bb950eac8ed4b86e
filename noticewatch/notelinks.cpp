/*
 * Clears the links of an earlier call, then links each name, so that a board shown the folder gets
 * the current names alone. Both folder paths are joined to names as they stand and must end in
 * '/'.
 */
#include "noticewatch/notelinks.h"

#include "notefile/fileio.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace noticewatch {

bool linkNotes(const std::string &links, const std::string &notes,
               const std::vector<std::string> &names, const Say &say)
{
    ::mkdir(links.c_str(), 0700);
    if (DIR *folder = ::opendir(links.c_str())) {
        while (const dirent *entry = ::readdir(folder)) {
            const std::string path = links + entry->d_name;
            struct stat status
            {
            };
            // lstat sees the link itself, so one whose note is gone is removed too; ordinary files
            // and subfolders stay.
            if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
                ::unlink(path.c_str());
        }
        ::closedir(folder);
    }
    bool any = false;
    for (const std::string &name : names) {
        if (::symlink((notes + name).c_str(), (links + name).c_str()) == 0)
            any = true;
        else
            // The name is a fellow writer's choice: said as every file's name is.
            say("cannot link " + notefile::printablePath(notes + name) + " in " +
                notefile::printablePath(links) + ": " + std::strerror(errno));
    }
    // One link is enough for true: a failed name does not hold back the others.
    return any;
}

} // namespace noticewatch
