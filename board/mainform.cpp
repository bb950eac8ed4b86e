#include "mainform.h"

#include "desktop.h"
#include "notetextedit.h"
#include "windowhints.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

namespace {

// A screen reader announces a window by its role. Qt gives a plain window that of a bare
// client area; this one asks the user to read a note and close it, as a dialog does.
QAccessibleInterface *noticeWindowAccessible(const QString &, QObject *object)
{
    auto *form = qobject_cast<MainForm *>(object);
    return form ? new QAccessibleWidget(form, QAccessible::Dialog) : nullptr;
}

} // namespace

void setUpBoardApplication()
{
    // The board's font, for the whole application: a text box lays out a document in the
    // application's font while it is built, and a second face would be loaded for that alone.
    QApplication::setFont(windowFont());
    QAccessible::installFactory(noticeWindowAccessible);
}

MainForm::MainForm(std::function<void()> closeClicked, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Notice"));
    setWindowIcon(programIcon());
    setFixedSize(296, 150);

    NoticeText = new NoteTextEdit(NoteTextEdit::Mode::ReadOnly, this);
    NoticeText->setObjectName(QStringLiteral("NoticeText"));
    NoticeText->setGeometry(0, 8, 297, 105);
    NoticeText->setAccessibleName(QStringLiteral("Note text"));
    // Tab walks the window's controls; the box is read-only, so it needs no tab of its own.
    NoticeText->setTabChangesFocus(true);

    DontShow = new QCheckBox(QStringLiteral("&Don't show this message again"), this);
    DontShow->setObjectName(QStringLiteral("DontShow"));
    DontShow->setGeometry(8, 120, 169, 25);

    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(224, 120, 65, 25);
    // Neither default nor cancel button: Enter and Escape press nothing.
    CloseButton->setAutoDefault(false);
    CloseButton->setDefault(false);
    connect(CloseButton, &QPushButton::clicked, this, std::move(closeClicked));

    setTabOrder(NoticeText, DontShow);
    setTabOrder(DontShow, CloseButton);
    NoticeText->setFocus();
    centreOnScreen(this);
}

MainForm::~MainForm() = default;

void MainForm::showNotice()
{
    pinWindow(this);
    show();
}

void MainForm::setNoticeText(const QString &text)
{
    NoticeText->setNoteText(text);
}

bool MainForm::dontShowTicked() const
{
    return DontShow->isChecked();
}

void MainForm::untickDontShow()
{
    DontShow->setChecked(false);
}

void MainForm::setDontShowEnabled(bool enabled)
{
    DontShow->setEnabled(enabled);
}
