#pragma once

#include "codepage.h"
#include "fileio.h"
#include "memoryroom.h"
#include "recovery.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The standard open and save dialogs, one component for every command. Each call shows the
// dialog modally with the given filter ("description|pattern" pairs, all separated by '|')
// and returns the path the user confirmed, as the file system's bytes, or an empty path when
// the user cancelled. The save dialog starts on the proposed path where one is given.
class CommonDialog
{
public:
    virtual ~CommonDialog() = default;
    virtual QByteArray ShowOpen(const QString &filter) = 0;
    virtual QByteArray ShowSave(const QString &filter, const QByteArray &proposed) = 0;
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
    // Replaces the text; a change runs NoticeText_Change before this returns.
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
    // Requests the window to close, which runs Form_Unload.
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

    void filenew_Click();
    void fileopen_Click();
    void filesave_Click();
    void quit_Click();
    // The window is about to close; a nonzero cancel keeps it open.
    void Form_Unload(qint16 &cancel);
    void NoticeText_Change();
    // A file dropped on the text is opened as Open opens a chosen one, after the question.
    void NoticeText_FileDrop(const QByteArray &NoteFile);
    // The file named on the command line, once the window is up: opened as Open opens a
    // chosen one, or, when there is no such file, an empty note that Save proposes to write
    // there.
    void StartWith(const QByteArray &NoteFile);

    // The program ends without asking: unsaved text goes to a new recovery file, whose path
    // comes back; empty when nothing was unsaved. Throws notefile::FileError.
    RecoveryFile KeepUnsavedText();

    // Load or save a note, its path given as the file system's bytes, so that a name in any
    // encoding is the file's own; on failure the user is told why, the text and Changed stay
    // as they were, and false comes back.
    bool ShowNote(const QByteArray &NoteFile);
    bool SaveNote(const QByteArray &NoteFile);

    int Changed = 0;

private:
    void OpenNote();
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
    CommonDialog &CommonDialog1;
    // The note the text came from or was last saved to, or the one that the command line named
    // and that does not exist yet: where Save proposes to write. Empty for a new note.
    QByteArray m_noteFile;
    // The file of m_noteFile as it was loaded or saved, by device and inode.
    std::optional<std::pair<dev_t, ino_t>> m_noteIdentity;
};
