#pragma once

#include "commondialog.h"
#include "noteeditor.h"

#include <QMainWindow>
#include <QPointer>
#include <QWindow>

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
    QString noticeText() const;

    // EditorView
    std::vector<char32_t> lostCharacters(std::size_t limit) const override;
    bool writeNoteBytes(const notefile::ChunkSink &put) const override;
    void setNoticeText(const QString &text) override;
    void showNoteFile(std::string content) override;
    Answer askSaveChanges() override;
    bool confirmLossySave(const QList<char32_t> &characters) override;
    void reportFailure(const QString &message) override;
    void closeWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True while the question, a file dialog or a message box is up, whatever opened it.
    bool dialogUp() const;

    QPointer<QWindow> m_filteredWindow;
    bool m_unloading = false;
    FileDialogs m_fileDialogs;
    NoteTextEdit *NoticeText;
    NoteEditor m_editor;
};
