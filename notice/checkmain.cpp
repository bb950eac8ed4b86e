// notice-check NOTES/: what each note of the folder does, and what is wrong, for an
// administrator or a site's configuration management; status 1 when there is a problem.

#include "boardcore/notecheck.h"

#include <clocale>
#include <cstdio>
#include <ctime>

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    if (argc != 2) {
        std::fprintf(stderr, "usage: notice-check NOTE_DIRECTORY/\n");
        return 2;
    }
    const boardcore::FolderCheck check = boardcore::checkNoteFolder(argv[1], std::time(nullptr));
    for (const std::string &line : check.lines)
        std::printf("%s\n", line.c_str());
    return check.problems ? 1 : 0;
}
