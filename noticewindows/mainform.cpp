#include "mainform.h"

#include "notetextedit.h"
#include "programicon.h"
#include "windowhints.h"
#include "windowplacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>

void setUpBoardApplication()
{
    // The board's font, for the whole application, failure boxes included: a text box lays out
    // a document in the application's font while it is built, and a second face would be
    // loaded for that alone.
    QApplication::setFont(windowFont());
}

MainForm::MainForm(std::function<void()> closeClicked, std::function<void()> outOfMemory,
                   QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Notice"));
    setWindowIcon(programIcon());
    setFixedSize(296, 150);
    // It asks the user to read a note and close it.
    announceAsDialog(this);

    NoticeText = new NoteTextEdit(NoteTextEdit::Mode::ReadOnly, this);
    NoticeText->setObjectName(QStringLiteral("NoticeText"));
    NoticeText->setGeometry(0, 8, 297, 105);
    NoticeText->setAccessibleName(QStringLiteral("Note text"));
    connect(NoticeText, &NoteTextEdit::outOfMemory, this, std::move(outOfMemory));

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
    centreWindow(this);
}

void MainForm::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

MainForm::~MainForm() = default;

void MainForm::showNotice()
{
    pinWindow(this);
    show();
    takeFocus(this);
}

void MainForm::setNoticeText(std::string text)
{
    NoticeText->setNoteFile(std::move(text));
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
