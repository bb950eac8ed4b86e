#pragma once

#include "notefile/codepage.h"
#include "notefile/fileio.h"
#include "notefile/memoryroom.h"
#include "quillet/recovery.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillet {

// The standard open and save dialogs, one component for every command. Each call shows the
// dialog modally with the given filter ("description|pattern" pairs, all separated by '|')
// and returns the path the user confirmed, as the file system's bytes, or an empty path when
// the user cancelled. The save dialog starts on the proposed path where one is given.
class CommonDialog
{
public:
    virtual ~CommonDialog() = default;
    virtual QByteArray chooseFileToOpen(const QString &filter) = 0;
    virtual QByteArray chooseFileToSave(const QString &filter, const QByteArray &proposed) = 0;
};

// What the editor's commands need of its window. The widgets implement it; tests fake it.
class EditorView
{
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~EditorView() = default;
    // The distinct characters of the text that a note file cannot hold, in order of first
    // appearance, at most limit of them, and how many more there are.
    virtual notefile::LostCharacters lostCharacters(std::size_t limit) const = 0;
    // Hands the note file's bytes of the text to put in chunks, in order: each line followed
    // by CR LF, a character the code page lacks as '?'. Returns what the last call of put
    // returned, stopping at the first false.
    virtual bool writeNoteBytes(const notefile::ChunkSink &put) const = 0;
    // Replaces the text; a change marks the editor's text modified before this returns.
    virtual void setNoticeText(const QString &text) = 0;
    // Replaces the text by the display text of a note file's content, as setNoticeText.
    virtual void showNoteFile(std::string content) = 0;
    // "save changes ?" with Yes, No and Cancel.
    virtual Answer askSaveChanges() = 0;
    // Says which characters a save would write as '?', and how many more; true when the user
    // saves anyway.
    virtual bool confirmLossySave(const QList<char32_t> &characters, std::size_t more) = 0;
    // Asks whether to replace the existing file path, which the text did not come from; true
    // for Yes.
    virtual bool confirmReplace(const QByteArray &path) = 0;
    // Says that a note just saved is larger than the notice board shows.
    virtual void tellTooLargeForBoard(const QByteArray &path, std::int64_t size) = 0;
    virtual void reportFailure(const QString &message) = 0;
    // Requests the window to close, which asks mayClose().
    virtual void closeWindow() = 0;
    // Ends the current undo step: what is typed next is undone on its own.
    virtual void endUndoStep() = 0;
};

// The editor's commands, its change flag and its question.
class NoteEditor
{
public:
    static inline const QString Filter = QStringLiteral("Text (.txt)|*.txt");
    // What showing a note takes beyond the box's cost, with the window already running: the
    // layout's caches and, in address space, a thread Qt may still start (its stack, its
    // allocator's arena).
    static constexpr notefile::HoldingAllowance OpenAllowance{80 << 20, 16 << 20};

    NoteEditor(EditorView &view, CommonDialog &dialog);

    // The File menu's commands.
    void newNote();
    void openNote();
    void saveNote();
    void quit();
    // The window is about to close: false, after the question, keeps it open.
    bool mayClose();
    // A file dropped on the text is opened as Open opens a chosen one, after the question.
    void openDroppedFile(const QByteArray &path);
    // The file named on the command line, once the window is up: opened as Open opens a
    // chosen one, or, when there is no such file, an empty note that Save proposes to write
    // there.
    void openCommandLineFile(const QByteArray &path);

    // The program ends without asking: unsaved text goes to a new recovery file, whose path
    // comes back; empty when nothing was unsaved. Throws notefile::FileError.
    RecoveryFile keepUnsavedText();

    // Load or save a note, its path given as the file system's bytes, so that a name in any
    // encoding is the file's own; on failure the user is told why, the text and its modified
    // flag stay as they were, and false comes back.
    bool loadFile(const QByteArray &path);
    bool saveFile(const QByteArray &path);

    // Whether the text has changed since it was loaded, saved or started empty; any change of
    // the text sets it, even one that gives back the text as it was.
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

private:
    // Runs work on the file at path; a failure, memory running out included, is reported in
    // the window and false comes back.
    template <typename Work> bool reportingFailures(const std::string &path, Work work);
    // Asks "save changes ?" while the text is changed, saving on Yes; false when the command
    // must go no further (Cancel, no file chosen, or a save that did not happen).
    bool mayDiscard();
    // The save dialog, on the note the text came from; a chosen file that exists and is not
    // that note is replaced only when the user says so, and No goes back to the dialog. Empty
    // when nothing was chosen.
    QByteArray chooseSaveName();
    // Whether path names an existing file other than the note the text came from.
    bool isAnotherFile(const QByteArray &path) const;
    // The text now holds the note at path, loaded or saved.
    void holdNote(const QByteArray &path);

    EditorView &m_view;
    CommonDialog &m_dialog;
    // The note the text came from or was last saved to, or the one that the command line named
    // and that does not exist yet: where Save proposes to write. Empty for a new note.
    QByteArray m_noteFile;
    // The file of m_noteFile as it was loaded or saved, by device and inode.
    std::optional<std::pair<dev_t, ino_t>> m_noteIdentity;
    bool m_modified = false;
};

} // namespace quillet
