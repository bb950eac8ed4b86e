// Drives the programs' own file code from the stress suite:
//   stress_driver append CFG COUNT ID [two-writes]   appends COUNT stamps "ID-N" as the board does
//   stress_driver save PATH                            saves two large notes in turn, forever,
//                                                      as the editor does, until killed
//   stress_driver save-once PATH                       saves the first of them once
//   stress_driver stamps FILE...                       prints "faithful" or "iso" for the
//                                                      locale's stamp text, then each file's
//                                                      stamp on a line of its own
// "two-writes" appends the stamp and its CR LF in two writes: the fault that the suite must catch.
#include "boardcore/boardfiles.h"
#include "editorfakes.h"
#include "notefile/fileio.h"
#include "notefile/notefile.h"

#include <QFile>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace boardcore;
using namespace quillet;

namespace {

int appendStamps(const char *cfg, int count, const char *id, bool twoWrites)
{
    for (int i = 0; i < count; ++i) {
        const std::string stamp = std::string(id) + '-' + std::to_string(i);
        if (!twoWrites) {
            appendStamp(cfg, stamp);
            continue;
        }
        const int fd = ::open(cfg, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (!notefile::writeAll(fd, stamp) || !notefile::writeAll(fd, "\r\n"))
            return 1;
        ::close(fd);
    }
    return 0;
}

int printStamps(int count, char **files)
{
    std::setlocale(LC_ALL, "");
    std::printf("%s\n", stampFormatFaithful() ? "faithful" : "iso");
    for (int i = 0; i < count; ++i)
        std::printf("%s\n", modificationStamp(files[i]).c_str());
    return 0;
}

int save(const QString &path, bool repeat)
{
    FakeEditorView view;
    FakeDialog dialog;
    NoteEditor editor(view, dialog);
    view.editor = &editor;
    const QString texts[2] = {QString(4 << 20, u'o'), QString(4 << 20, u'n')};
    for (int i = 0;; i ^= 1) {
        view.text = texts[i];
        if (!editor.saveFile(QFile::encodeName(path)))
            return 1;
        if (!repeat)
            return 0;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    try {
        if (argc >= 5 && std::strcmp(argv[1], "append") == 0)
            return appendStamps(argv[2], std::atoi(argv[3]), argv[4],
                                argc > 5 && std::strcmp(argv[5], "two-writes") == 0);
        if (argc >= 2 && std::strcmp(argv[1], "stamps") == 0)
            return printStamps(argc - 2, argv + 2);
        if (argc == 3 && std::strncmp(argv[1], "save", 4) == 0)
            return save(QFile::decodeName(argv[2]), std::strcmp(argv[1], "save") == 0);
    } catch (const notefile::FileError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: stress_driver append CFG COUNT ID [two-writes] | save PATH | save-once PATH | "
        "stamps FILE...\n");
    return 2;
}
