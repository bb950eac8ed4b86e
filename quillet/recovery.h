#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace quillet {

// Unsaved text that the editor must keep when it ends without asking goes to a file of its own:
// a new file in ${XDG_STATE_HOME:-$HOME/.local/state}/quillet/, named after the local time.
// The folder is made 0700 when missing and must be a folder of the user's, reached without a
// symbolic link; the file is created 0600 and never replaces anything.

// The recovery folder's path.
QByteArray recoveryFolder();

// A recovery file as written: its path, and how many of the text's bytes it holds. A file that
// could not be written whole (a full disk, a file-size limit) holds fewer, and its first line,
// written for a person to read, says so.
struct RecoveryFile
{
    QByteArray path;
    qsizetype held = 0;
    qsizetype total = 0;
    // Why it is incomplete, in the C library's English words; empty when complete.
    QByteArray reason;

    bool complete() const { return held == total; }
};

// Writes bytes to a new recovery file, synced to disk. Throws notefile::FileError naming the
// folder or the file and the reason, when not even an incomplete file could be written.
RecoveryFile writeRecoveryFile(QByteArrayView bytes);

} // namespace quillet
