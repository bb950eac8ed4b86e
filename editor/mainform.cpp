/*
 * Builds the editor's fixed-size window and passes control both ways between Qt and NoteEditor.
 * Menu choices, text changes and close requests go to m_editor, which calls back through the
 * EditorView methods to read or fill the text box, ask the user and close the window. A request to
 * close the shown window meets eventFilter before closeEvent, and both turn it down while
 * dialogUp() is true.
 */
#include "mainform.h"

#include "desktop.h"
#include "notetextedit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopedValueRollback>

// CustomizeWindowHint limits the title bar to the parts named here, so there are no minimise or
// maximise buttons. m_editor is given m_fileDialogs when no dialog is passed, so that member must
// stay declared before it.
MainForm::MainForm(CommonDialog *dialog)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_fileDialogs(this), NoticeText(new NoteTextEdit(NoteTextEdit::Mode::Editable)),
      m_editor(*this, dialog ? *dialog : m_fileDialogs)
{
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(programIcon());

    // The client area below the menu bar is 296 x 106; the text box overhangs it by one pixel
    // on the right and leaves one pixel free at the bottom.
    auto *client = new QWidget;
    client->setFixedSize(296, 106);
    NoticeText->setParent(client);
    NoticeText->setObjectName(QStringLiteral("NoticeText"));
    NoticeText->setGeometry(0, 0, 297, 105);
    NoticeText->setAccessibleName(QStringLiteral("Note text"));
    setCentralWidget(client);
    // Ties the window to its size hint, the menu bar plus the fixed client area, so the user
    // cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Filling the box from code can also arrive here and set Changed, which is why ShowNote clears
    // Changed only after showNoteFile returns.
    connect(NoticeText, &QPlainTextEdit::textChanged, this,
            [this] { m_editor.NoticeText_Change(); });

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("file"));
    const auto addItem = [this, file](const char *name, const QString &caption,
                                      void (NoteEditor::*handler)()) {
        QAction *action = file->addAction(caption);
        action->setObjectName(QLatin1String(name));
        // The handler is captured by value because addItem and its arguments are gone by the time
        // the user picks an item.
        connect(action, &QAction::triggered, this, [this, handler] { (m_editor.*handler)(); });
    };
    addItem("filenew", QStringLiteral("&New"), &NoteEditor::filenew_Click);
    addItem("fileopen", QStringLiteral("&Open"), &NoteEditor::fileopen_Click);
    addItem("filesave", QStringLiteral("&Save"), &NoteEditor::filesave_Click);
    file->addSeparator()->setObjectName(QStringLiteral("seperator"));
    addItem("quit", QStringLiteral("&Quit"), &NoteEditor::quit_Click);

    NoticeText->setFocus();
    centreOnScreen(this);
}

MainForm::~MainForm() = default;

QString MainForm::noticeText() const
{
    return NoticeText->noteText();
}

std::vector<char32_t> MainForm::lostCharacters(std::size_t limit) const
{
    return NoticeText->lostCharacters(limit);
}

bool MainForm::writeNoteBytes(const notefile::ChunkSink &put) const
{
    return NoticeText->writeNoteBytes(put);
}

void MainForm::setNoticeText(const QString &text)
{
    NoticeText->setNoteText(text);
}

void MainForm::showNoteFile(std::string content)
{
    NoticeText->setNoteFile(std::move(content));
}

EditorView::Answer MainForm::askSaveChanges()
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("save changes ?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape and the box's own close button count as Cancel, so mayDiscard() returns false and the
    // text stays.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

bool MainForm::confirmLossySave(const QList<char32_t> &characters)
{
    QStringList shown;
    for (const char32_t c : characters) {
        // At least four hex digits: 0x3B1 becomes "03B1", while 0x1F600 stays "1F600".
        const QString code = QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
        // A separator or another invisible character would break or hide the text: its code alone.
        const QChar::Category category = QChar::category(c);
        // isPrint() rejects control and format characters but accepts U+2028 and U+2029, hence the
        // two separator tests.
        if (QChar::isPrint(c) && category != QChar::Separator_Line &&
            category != QChar::Separator_Paragraph)
            shown.append(
                QStringLiteral("\u201C%1\u201D (U+%2)").arg(QString::fromUcs4(&c, 1), code));
        else
            shown.append(QStringLiteral("U+") + code);
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("A note file cannot hold these characters of the text: %1. "
                                   "They will be saved as \"?\".")
                        .arg(shown.join(QStringLiteral(", "))),
                    QMessageBox::Save | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    // Enter picks Cancel, so losing characters takes a deliberate choice. Any result but Save
    // makes SaveNote return before it touches the file.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Save;
}

void MainForm::reportFailure(const QString &message)
{
    ::reportFailure(this, windowTitle(), message);
}

// Goes through closeEvent, so Quit asks about unsaved text just as the close box does.
void MainForm::closeWindow()
{
    close();
}

// m_unloading spans the whole of Form_Unload, including the gaps between the question, the file
// dialog and the save. activeModalWidget() covers dialogs opened by other routes, such as the Open
// item.
bool MainForm::dialogUp() const
{
    return m_unloading || QApplication::activeModalWidget();
}

void MainForm::closeEvent(QCloseEvent *event)
{
    if (dialogUp()) {
        event->ignore();
        return;
    }
    // Form_Unload sets this to 1 when the user cancels or the save does not succeed; left at 0,
    // the window closes.
    qint16 cancel = 0;
    {
        // The inner block puts m_unloading back to false before the event is answered, even if
        // Form_Unload throws.
        const QScopedValueRollback unloading(m_unloading, true);
        m_editor.Form_Unload(cancel);
    }
    if (cancel)
        event->ignore();
    else
        event->accept();
}

void MainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The native window exists only once the widget is shown, and showing can happen repeatedly.
    // The comparison installs the filter once per window, and the QPointer turns null when a
    // window is destroyed, so a replacement gets its own filter.
    if (windowHandle() && windowHandle() != m_filteredWindow) {
        m_filteredWindow = windowHandle();
        m_filteredWindow->installEventFilter(this);
    }
}

bool MainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Once a close has begun, Qt closes the window on any further request without asking the
    // widget again, even past a modal dialog: while the question or a dialog is up, a request
    // from the close box or the window manager must stop here.
    if (watched == m_filteredWindow && event->type() == QEvent::Close && dialogUp()) {
        // A close event starts out accepted, so swallowing it without ignore() would still report
        // the close as agreed to.
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
