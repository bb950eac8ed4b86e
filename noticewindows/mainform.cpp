#include "noticewindows/mainform.h"

#include "desktop/programicon.h"
#include "desktop/windowhints.h"
#include "desktop/windowplacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>

namespace noticewindows {

void setUpBoardApplication()
{
    // The board's font, for the whole application, failure boxes included: a text box lays out
    // a document in the application's font while it is built, and a second face would be
    // loaded for that alone.
    QApplication::setFont(desktop::windowFont());
}

MainForm::MainForm(const NoticeTextMaker &makeText, std::function<void()> closeClicked,
                   std::function<void()> outOfMemory, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The form's own name, which tests and assistive technology read: the class's name carries
    // its namespace.
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Notice"));
    setWindowIcon(desktop::programIcon());
    setFixedSize(296, 150);
    // It asks the user to read a note and close it.
    desktop::announceAsDialog(this);

    m_dontShow = new QCheckBox(QStringLiteral("&Don't show this message again"), this);
    m_dontShow->setObjectName(QStringLiteral("DontShow"));
    m_dontShow->setGeometry(8, 120, 169, 25);

    m_closeButton = new QPushButton(QStringLiteral("&Close"), this);
    m_closeButton->setObjectName(QStringLiteral("CloseButton"));
    m_closeButton->setGeometry(224, 120, 65, 25);
    // Neither default nor cancel button: Enter and Escape press nothing.
    m_closeButton->setAutoDefault(false);
    m_closeButton->setDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, std::move(closeClicked));

    desktop::centreWindow(this);

    // The box comes last, so that its library has loaded meanwhile; it is still the first
    // child, for the order in which assistive technology lists the controls.
    m_noticeText = makeText(this, std::move(outOfMemory));
    QWidget *text = m_noticeText->widget();
    text->setObjectName(QStringLiteral("NoticeText"));
    text->setGeometry(0, 8, 297, 105);
    text->setAccessibleName(QStringLiteral("Note text"));
    text->lower();
    setTabOrder(text, m_dontShow);
    setTabOrder(m_dontShow, m_closeButton);
    text->setFocus();
}

void MainForm::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

MainForm::~MainForm() = default;

void MainForm::showNotice()
{
    desktop::pinWindow(this);
    desktop::showFocused(this);
}

void MainForm::setNoticeText(std::string text)
{
    m_noticeText->setNoteFile(std::move(text));
}

bool MainForm::dontShowTicked() const
{
    return m_dontShow->isChecked();
}

void MainForm::untickDontShow()
{
    m_dontShow->setChecked(false);
}

void MainForm::setDontShowEnabled(bool enabled)
{
    m_dontShow->setEnabled(enabled);
}

} // namespace noticewindows
