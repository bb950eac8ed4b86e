#include "noteeditor.h"

#include "codepage.h"
#include "notefile.h"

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

bool NoteEditor::ShowNote(const QString &NoteFile)
{
    const QByteArray path = QFile::encodeName(NoteFile);
    QString text;
    try {
        text = notefile::JoinNoteLines(notefile::ReadNoteLines(path));
    } catch (const notefile::FileError &error) {
        m_view.reportFailure(error.message());
        return false;
    } catch (const std::bad_alloc &) {
        m_view.reportFailure(notefile::FileError(path, ENOMEM).message());
        return false;
    }
    m_view.setNoticeText(text);
    Changed = 0;
    return true;
}

bool NoteEditor::SaveNote(const QString &NoteFile)
{
    const QString text = m_view.noticeText();
    // Nothing is replaced silently: the user sees which characters the code page lacks.
    const QList<char32_t> lost = notefile::unencodableCharacters(text, 5);
    if (!lost.isEmpty() && !m_view.confirmLossySave(lost))
        return false;
    try {
        notefile::WriteNote(QFile::encodeName(NoteFile), text);
    } catch (const notefile::FileError &error) {
        m_view.reportFailure(error.message());
        return false;
    }
    Changed = 0;
    return true;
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
