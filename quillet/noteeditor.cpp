#include "quillet/noteeditor.h"

#include "notebuffer/notebuffer.h"
#include "notefile/memoryroom.h"
#include "notefile/notefile.h"
#include "notefile/savefile.h"
#include "quillet/recovery.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>

namespace quillet {

NoteEditor::NoteEditor(EditorView &view, CommonDialog &dialog) : m_view(view), m_dialog(dialog) {}

void NoteEditor::newNote()
{
    if (mayDiscard()) {
        m_view.setNoticeText(QString());
        m_noteFile.clear();
        m_noteIdentity.reset();
    }
}

void NoteEditor::openNote()
{
    if (!mayDiscard())
        return;
    const QByteArray name = m_dialog.chooseFileToOpen(Filter);
    if (!name.isEmpty())
        loadFile(name);
}

void NoteEditor::saveNote()
{
    const QByteArray name = chooseSaveName();
    if (!name.isEmpty())
        saveFile(name);
}

void NoteEditor::quit()
{
    m_view.closeWindow();
}

bool NoteEditor::mayClose()
{
    return mayDiscard();
}

void NoteEditor::openDroppedFile(const QByteArray &path)
{
    if (mayDiscard())
        loadFile(path);
}

void NoteEditor::openCommandLineFile(const QByteArray &path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0 && errno == ENOENT)
        m_noteFile = path;
    else
        loadFile(path);
}

RecoveryFile NoteEditor::keepUnsavedText()
{
    if (!m_modified)
        return RecoveryFile();
    // No question can be asked: a character the code page lacks is written as '?'.
    QByteArray bytes;
    m_view.writeNoteBytes([&bytes](std::string_view chunk) {
        bytes.append(chunk.data(), qsizetype(chunk.size()));
        return true;
    });
    return writeRecoveryFile(bytes);
}

template <typename Work> bool NoteEditor::reportingFailures(const std::string &path, Work work)
{
    try {
        work();
        return true;
    } catch (const notefile::FileError &error) {
        m_view.reportFailure(QString::fromStdString(error.message()));
    } catch (const std::bad_alloc &) {
        m_view.reportFailure(QString::fromStdString(notefile::FileError(path, ENOMEM).message()));
    }
    return false;
}

bool NoteEditor::loadFile(const QByteArray &file)
{
    const std::string path = file.toStdString();
    const bool shown = reportingFailures(path, [&] {
        // A note the process has no room for is refused with the box untouched: from its size
        // before it is read, by what any content of that size costs at least (nothing is read,
        // so nothing takes the room that painting the refusal needs), then from its content
        // before any text is built.
        std::string content =
            notefile::readFile(path, notefile::NoSizeLimit, [&](std::int64_t size) {
                notefile::checkRoomToHold(path, std::uint64_t(size),
                                          notebuffer::leastNoteFileHoldingCost(std::uint64_t(size)),
                                          OpenAllowance);
            });
        notefile::checkRoomToHold(path, content.size(), notebuffer::noteFileHoldingCost(content),
                                  OpenAllowance);
        m_view.showNoteFile(std::move(content));
    });
    if (!shown)
        return false;
    holdNote(file);
    m_modified = false;
    return true;
}

bool NoteEditor::saveFile(const QByteArray &file)
{
    // Nothing is replaced silently: the user sees which characters the code page lacks. The
    // text is then encoded a chunk at a time as the save writes it, never copied whole.
    const notefile::LostCharacters lost = m_view.lostCharacters(5);
    const std::vector<char32_t> &characters = lost.characters();
    if (!characters.empty() &&
        !m_view.confirmLossySave(QList<char32_t>(characters.begin(), characters.end()),
                                 lost.more()))
        return false;
    const std::string path = file.toStdString();
    // What the last complete pass wrote; a save that falls back to writing in place passes
    // over the text twice.
    std::int64_t size = 0;
    const bool saved = reportingFailures(path, [&] {
        notefile::saveFile(path, [&](const notefile::ChunkSink &put) {
            size = 0;
            return m_view.writeNoteBytes([&](std::string_view chunk) {
                size += std::int64_t(chunk.size());
                return put(chunk);
            });
        });
    });
    if (!saved)
        return false;
    m_view.endUndoStep();
    holdNote(file);
    m_modified = false;
    if (size > notefile::LargestShownNote)
        m_view.tellTooLargeForBoard(file, size);
    return true;
}

QByteArray NoteEditor::chooseSaveName()
{
    QByteArray proposed = m_noteFile;
    for (;;) {
        const QByteArray name = m_dialog.chooseFileToSave(Filter, proposed);
        if (name.isEmpty() || !isAnotherFile(name) || m_view.confirmReplace(name))
            return name;
        proposed = name;
    }
}

bool NoteEditor::isAnotherFile(const QByteArray &path) const
{
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    if (path == m_noteFile)
        return false;
    return !m_noteIdentity || *m_noteIdentity != std::pair(st.st_dev, st.st_ino);
}

void NoteEditor::holdNote(const QByteArray &path)
{
    m_noteFile = path;
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0)
        m_noteIdentity = std::pair(st.st_dev, st.st_ino);
    else
        m_noteIdentity.reset();
}

bool NoteEditor::mayDiscard()
{
    if (!m_modified)
        return true;
    switch (m_view.askSaveChanges()) {
    case EditorView::Answer::Yes: {
        const QByteArray name = chooseSaveName();
        return !name.isEmpty() && saveFile(name);
    }
    case EditorView::Answer::No:
        return true;
    case EditorView::Answer::Cancel:
        break;
    }
    return false;
}

} // namespace quillet
