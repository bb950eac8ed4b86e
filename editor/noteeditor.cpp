#include "noteeditor.h"

#include "notebytes.h"
#include "notefile.h"
#include "recovery.h"
#include "savefile.h"

#include <QFile>

#include <cerrno>
#include <new>

NoteEditor::NoteEditor(EditorView &view, CommonDialog &dialog) : m_view(view), CommonDialog1(dialog)
{}

void NoteEditor::filenew_Click()
{
    if (mayDiscard())
        m_view.setNoticeText(QString());
}

void NoteEditor::fileopen_Click()
{
    if (mayDiscard())
        OpenNote();
}

void NoteEditor::filesave_Click()
{
    const QString name = CommonDialog1.ShowSave(Filter);
    if (!name.isEmpty())
        SaveNote(name);
}

void NoteEditor::quit_Click()
{
    m_view.closeWindow();
}

void NoteEditor::Form_Unload(qint16 &cancel)
{
    if (!mayDiscard())
        cancel = 1;
}

void NoteEditor::NoticeText_Change()
{
    Changed = 1;
}

void NoteEditor::NoticeText_FileDrop(const QString &NoteFile)
{
    if (mayDiscard())
        ShowNote(NoteFile);
}

QByteArray NoteEditor::KeepUnsavedText()
{
    if (Changed != 1)
        return QByteArray();
    // No question can be asked: a character the code page lacks is written as '?'.
    notefile::LostCharacters lost(0);
    return writeRecoveryFile(noteFileBytes(lost));
}

bool NoteEditor::ShowNote(const QString &NoteFile)
{
    const std::string path = QFile::encodeName(NoteFile).toStdString();
    try {
        // The text box turns the content into the display text of its lines in one pass, the
        // same text that JoinNoteLines gives of ReadNoteLines. The box is untouched when the
        // file cannot be read.
        m_view.showNoteFile(notefile::readFile(path));
    } catch (const notefile::FileError &error) {
        m_view.reportFailure(QString::fromStdString(error.message()));
        return false;
    } catch (const std::bad_alloc &) {
        m_view.reportFailure(QString::fromStdString(notefile::FileError(path, ENOMEM).message()));
        return false;
    }
    Changed = 0;
    return true;
}

bool NoteEditor::SaveNote(const QString &NoteFile)
{
    // One pass from the text to the file's bytes. Nothing is replaced silently: the user sees
    // which characters the code page lacks.
    notefile::LostCharacters lost(5);
    const QByteArray bytes = noteFileBytes(lost);
    const std::vector<char32_t> &characters = lost.characters();
    if (!characters.empty() &&
        !m_view.confirmLossySave(QList<char32_t>(characters.begin(), characters.end())))
        return false;
    try {
        notefile::saveFile(QFile::encodeName(NoteFile).toStdString(), bytesView(bytes));
    } catch (const notefile::FileError &error) {
        m_view.reportFailure(QString::fromStdString(error.message()));
        return false;
    }
    m_view.endUndoStep();
    Changed = 0;
    return true;
}

QByteArray NoteEditor::noteFileBytes(notefile::LostCharacters &lost) const
{
    QByteArray bytes = m_view.noticeBytes(lost);
    bytes += "\r\n";
    return bytes;
}

void NoteEditor::OpenNote()
{
    const QString name = CommonDialog1.ShowOpen(Filter);
    if (!name.isEmpty())
        ShowNote(name);
}

bool NoteEditor::mayDiscard()
{
    if (Changed != 1)
        return true;
    switch (m_view.askSaveChanges()) {
    case EditorView::Answer::Yes: {
        const QString name = CommonDialog1.ShowSave(Filter);
        return !name.isEmpty() && SaveNote(name);
    }
    case EditorView::Answer::No:
        return true;
    case EditorView::Answer::Cancel:
        break;
    }
    return false;
}
