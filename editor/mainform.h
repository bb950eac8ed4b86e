#pragma once

#include "commondialog.h"
#include "noteeditor.h"

#include <QMainWindow>

class NoteTextEdit;

// The editor's window: one text box under the File menu.
class MainForm : public QMainWindow, public EditorView
{
    Q_OBJECT

public:
    // Uses the platform's file dialogs unless a test gives its own.
    explicit MainForm(CommonDialog *dialog = nullptr);
    ~MainForm() override;

    NoteEditor &editor() { return m_editor; }

    // EditorView
    QString noticeText() const override;
    void setNoticeText(const QString &text) override;
    Answer askSaveChanges() override;
    bool confirmLossySave(const QList<char32_t> &characters) override;
    void reportFailure(const QString &message) override;
    void closeWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    FileDialogs m_fileDialogs;
    NoteTextEdit *NoticeText;
    NoteEditor m_editor;
};
