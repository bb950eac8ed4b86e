#pragma once

#include "quillet/commondialog.h"
#include "quillet/noteeditor.h"

#include <QMainWindow>
#include <QPointer>
#include <QWindow>

#include <memory>

class QSessionManager;
class QTranslator;

namespace notewidgets {
class NoteTextEdit;
}

namespace quillet {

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

    // The program ends without asking (a signal, the session's end, a lost display): unsaved
    // text is kept in a recovery file, named on standard error. Once kept, or discarded by the
    // user at the session's end, the same text is not kept again.
    void keepUnsavedText();

    // EditorView
    notefile::LostCharacters lostCharacters(std::size_t limit) const override;
    bool writeNoteBytes(const notefile::ChunkSink &put) const override;
    void setNoticeText(const QString &text) override;
    void showNoteFile(std::string content) override;
    Answer askSaveChanges() override;
    bool confirmLossySave(const QList<char32_t> &characters, std::size_t more) override;
    bool confirmReplace(const QByteArray &path) override;
    void tellTooLargeForBoard(const QByteArray &path, std::int64_t size) override;
    void reportFailure(const QString &message) override;
    void closeWindow() override;
    void endUndoStep() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The session manager's save request before the session ends: the question as at Quit.
    void commitData(QSessionManager &manager);

    // True while the question, a file dialog or a message box is up, whatever opened it.
    bool dialogUp() const;

    QPointer<QWindow> m_filteredWindow;
    bool m_unloading = false;
    // The session manager has told the program to end: the window closes without a question.
    bool m_sessionEnds = false;
    bool m_keptOrDiscarded = false;
    std::unique_ptr<QTranslator> m_accessKeys;
    FileDialogs m_fileDialogs;
    notewidgets::NoteTextEdit *m_noticeText;
    NoteEditor m_editor;
};

} // namespace quillet
