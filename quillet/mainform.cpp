#include "quillet/mainform.h"

#include "desktop/failurereport.h"
#include "desktop/programicon.h"
#include "desktop/windowplacement.h"
#include "notefile/notefile.h"
#include "notewidgets/notetextedit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QSessionManager>
#include <QTranslator>

#include <cerrno>
#include <cstdio>
#include <cstring>

using notewidgets::NoteTextEdit;

namespace quillet {

namespace {

// Qt's standard buttons without an access key of their own ("OK", "Cancel", "Save") get one, so
// that every box can be answered from the keyboard. The program is not translated otherwise.
class AccessKeyTexts : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QPlatformTheme") != 0)
            return QString();
        for (const char *text : {"OK", "Cancel", "Save"})
            if (qstrcmp(sourceText, text) == 0)
                return u'&' + QLatin1String(text);
        return QString();
    }
};

} // namespace

MainForm::MainForm(CommonDialog *dialog)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_fileDialogs(this), m_noticeText(new NoteTextEdit(NoteTextEdit::Mode::Editable)),
      m_editor(*this, dialog ? *dialog : m_fileDialogs)
{
    // The form's own name, which tests and assistive technology read: the class's name carries
    // its namespace.
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(desktop::programIcon());

    // The client area below the menu bar is 296 x 106; the text box overhangs it by one pixel
    // on the right and leaves one pixel free at the bottom.
    auto *client = new QWidget;
    client->setFixedSize(296, 106);
    m_noticeText->setParent(client);
    m_noticeText->setObjectName(QStringLiteral("NoticeText"));
    m_noticeText->setGeometry(0, 0, 297, 105);
    m_noticeText->setAccessibleName(QStringLiteral("Note text"));
    setCentralWidget(client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_noticeText, &NoteTextEdit::textChanged, this, [this] {
        m_keptOrDiscarded = false;
        m_editor.setModified(true);
    });
    connect(m_noticeText, &NoteTextEdit::outOfMemory, this, [this] {
        reportFailure(QStringLiteral("The text could not be changed: ") +
                      QString::fromLocal8Bit(std::strerror(ENOMEM)));
    });
    // Opened once the drop has ended, so that the source is not kept waiting by the question.
    connect(
        m_noticeText, &NoteTextEdit::fileDropped, this,
        [this](const QByteArray &path) {
            if (!dialogUp())
                m_editor.openDroppedFile(path);
        },
        Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &MainForm::commitData,
            Qt::DirectConnection);
    // The session manager's order to end comes as a quit event to the application.
    qApp->installEventFilter(this);
    m_accessKeys = std::make_unique<AccessKeyTexts>();
    QCoreApplication::installTranslator(m_accessKeys.get());

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("file"));
    const auto addItem = [this, file](const char *name, const QString &caption,
                                      void (NoteEditor::*handler)()) {
        QAction *action = file->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, [this, handler] { (m_editor.*handler)(); });
    };
    addItem("filenew", QStringLiteral("&New"), &NoteEditor::newNote);
    addItem("fileopen", QStringLiteral("&Open"), &NoteEditor::openNote);
    addItem("filesave", QStringLiteral("&Save"), &NoteEditor::saveNote);
    file->addSeparator()->setObjectName(QStringLiteral("seperator"));
    addItem("quit", QStringLiteral("&Quit"), &NoteEditor::quit);

    m_noticeText->setFocus();
    desktop::centreWindow(this);
}

MainForm::~MainForm()
{
    QCoreApplication::removeTranslator(m_accessKeys.get());
}

void MainForm::keepUnsavedText()
{
    if (m_keptOrDiscarded)
        return;
    try {
        const RecoveryFile kept = m_editor.keepUnsavedText();
        if (kept.path.isEmpty())
            return;
        m_keptOrDiscarded = true;
        const std::string path = notefile::printablePath(kept.path.toStdString());
        if (kept.complete())
            std::fprintf(stderr, "quillet: the unsaved text is kept in %s\n", path.c_str());
        else
            std::fprintf(stderr,
                         "quillet: the unsaved text is kept in %s, incomplete: it holds the "
                         "first %lld of its %lld bytes (%s)\n",
                         path.c_str(), static_cast<long long>(kept.held),
                         static_cast<long long>(kept.total), kept.reason.constData());
    } catch (const notefile::FileError &error) {
        std::fprintf(stderr, "quillet: the unsaved text could not be kept: %s\n",
                     error.message().c_str());
    }
    std::fflush(stderr);
}

QString MainForm::noticeText() const
{
    return m_noticeText->noteText();
}

notefile::LostCharacters MainForm::lostCharacters(std::size_t limit) const
{
    return m_noticeText->lostCharacters(limit);
}

bool MainForm::writeNoteBytes(const notefile::ChunkSink &put) const
{
    return m_noticeText->writeNoteBytes(put);
}

void MainForm::setNoticeText(const QString &text)
{
    m_noticeText->setNoteText(text);
}

void MainForm::showNoteFile(std::string content)
{
    m_noticeText->setNoteFile(std::move(content));
}

EditorView::Answer MainForm::askSaveChanges()
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("save changes ?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Yes);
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

bool MainForm::confirmLossySave(const QList<char32_t> &characters, std::size_t more)
{
    QStringList shown;
    for (const char32_t c : characters) {
        const QString code = QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
        // A separator or another invisible character would break or hide the text: its code alone.
        const QChar::Category category = QChar::category(c);
        if (QChar::isPrint(c) && category != QChar::Separator_Line &&
            category != QChar::Separator_Paragraph)
            shown.append(
                QStringLiteral("\u201C%1\u201D (U+%2)").arg(QString::fromUcs4(&c, 1), code));
        else
            shown.append(QStringLiteral("U+") + code);
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("A note file cannot hold these characters of the text: %1%2. "
                                   "They will be saved as \"?\".")
                        .arg(shown.join(QStringLiteral(", ")),
                             more == 0   ? QString()
                             : more == 1 ? QStringLiteral(" and one more")
                                         : QStringLiteral(" and %1 more").arg(qulonglong(more))),
                    QMessageBox::Save | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Save;
}

bool MainForm::confirmReplace(const QByteArray &path)
{
    // The question of Qt's own save dialog, in Qt's words and translations.
    QMessageBox box(
        QMessageBox::Warning, windowTitle(),
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
            .arg(QFileInfo(QFile::decodeName(path)).fileName()),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainForm::tellTooLargeForBoard(const QByteArray &path, std::int64_t size)
{
    QMessageBox box(QMessageBox::Information, windowTitle(),
                    QStringLiteral("%1 is saved. At %2 MiB it is larger than the notice board "
                                   "shows (%3 MiB): the board will report it as too large "
                                   "instead of showing it.")
                        .arg(QFileInfo(QFile::decodeName(path)).fileName())
                        .arg(size >> 20)
                        .arg(notefile::LargestShownNote >> 20),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainForm::reportFailure(const QString &message)
{
    desktop::reportFailure(this, windowTitle(), message);
}

void MainForm::closeWindow()
{
    close();
}

void MainForm::endUndoStep()
{
    m_noticeText->endUndoStep();
}

void MainForm::commitData(QSessionManager &manager)
{
    if (!m_editor.isModified())
        return;
    // With the question or a dialog already up, the user is in the middle of a step.
    if (dialogUp()) {
        manager.cancel();
        return;
    }
    // Without leave to ask, the text is kept when the session then ends the program.
    if (!manager.allowsInteraction())
        return;
    bool mayClose = false;
    {
        const QScopedValueRollback unloading(m_unloading, true);
        mayClose = m_editor.mayClose();
    }
    if (!mayClose)
        manager.cancel();
    else if (m_editor.isModified())
        m_keptOrDiscarded = true;
}

bool MainForm::dialogUp() const
{
    return m_unloading || QApplication::activeModalWidget();
}

void MainForm::closeEvent(QCloseEvent *event)
{
    if (m_sessionEnds) {
        event->accept();
        return;
    }
    if (dialogUp()) {
        event->ignore();
        return;
    }
    bool mayClose = false;
    {
        const QScopedValueRollback unloading(m_unloading, true);
        mayClose = m_editor.mayClose();
    }
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

void MainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (windowHandle() && windowHandle() != m_filteredWindow) {
        m_filteredWindow = windowHandle();
        m_filteredWindow->installEventFilter(this);
    }
}

bool MainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit && isVisible()) {
        m_sessionEnds = true;
        keepUnsavedText();
        return QMainWindow::eventFilter(watched, event);
    }
    // Once a close has begun, Qt closes the window on any further request without asking the
    // widget again, even past a modal dialog: while the question or a dialog is up, a request
    // from the close box or the window manager must stop here.
    if (watched == m_filteredWindow && event->type() == QEvent::Close && dialogUp() &&
        !m_sessionEnds) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace quillet
