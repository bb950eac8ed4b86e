#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Unsaved text that the editor must keep when it ends without asking goes to a file of its own:
// a new file in ${XDG_STATE_HOME:-$HOME/.local/state}/quillet/, named after the local time.
// The folder is made 0700 when missing and must be a folder of the user's, reached without a
// symbolic link; the file is created 0600 and never replaces anything.

// The recovery folder's path.
QByteArray recoveryFolder();

// Writes bytes to a new recovery file, synced to disk, and returns its path. Throws
// notefile::FileError naming the folder or the file and the reason.
QByteArray writeRecoveryFile(QByteArrayView bytes);
