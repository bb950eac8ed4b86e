// Round-trip oracle for the note file format: for any bytes, lines hold no CR, the code page
// gives back every byte, and saving the display text then reading it back gives the same lines
// plus one empty line. Joining a note's lines gives the same text by either way.
#include "codepage.h"
#include "notefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QByteArray scratchPath()
{
    // A memory-backed folder keeps each save's fsync cheap.
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QDir(shm).exists() ? shm : QDir::tempPath();
    return QFile::encodeName(base + QStringLiteral("/fuzz_notefile.") +
                             QString::number(::getpid()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QByteArray path = scratchPath();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const notefile::NoteLines lines(bytes);
    for (const QStringView line : lines) {
        if (line.contains(u'\r'))
            std::abort();
    }
    if (notefile::encodeCp1252(notefile::decodeCp1252(bytes)) != bytes)
        std::abort();

    // The shortcut for a note already in display form gives the same text as the plain join.
    const QString text = notefile::JoinNoteLines(lines.lines());
    if (notefile::JoinNoteLines(lines) != text)
        std::abort();
    notefile::WriteNote(path, text);
    QList<QStringView> expected = lines.lines();
    expected.append(QStringView());
    if (notefile::ReadNoteLines(path).lines() != expected)
        std::abort();
    return 0;
}
