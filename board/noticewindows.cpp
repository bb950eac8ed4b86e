#include "noticewindows.h"

#include "failurereport.h"
#include "mainform.h"
#include "usage.h"
#include "windowhints.h"

#include <QApplication>

#include <cstdio>

NoticeWindows::NoticeWindows(BoardSystem &system, std::function<bool()> openDisplay)
    : m_system(system), m_openDisplay(std::move(openDisplay)), m_board(*this, system)
{}

NoticeWindows::~NoticeWindows() = default;

void NoticeWindows::start()
{
    m_board.Form_Load();
    if (m_board.ended() || m_hidden || !m_form)
        return;
    m_form->showNotice();
}

bool NoticeWindows::displayReady()
{
    if (!m_display) {
        m_display = m_openDisplay();
        // The board's font, for every window and box, a failure's among them: a text box lays
        // out a document in the application's font while it is built, and a second face
        // would be loaded for that alone.
        if (*m_display)
            QApplication::setFont(windowFont());
    }
    return *m_display;
}

MainForm *NoticeWindows::notice()
{
    if (!m_form) {
        if (!displayReady()) {
            m_system.end(StatusFailed);
            return nullptr;
        }
        m_form = std::make_unique<MainForm>([this] { m_board.CloseButton_Click(); });
    }
    return m_form.get();
}

void NoticeWindows::setNoticeText(const QString &text)
{
    if (MainForm *form = notice())
        form->setNoticeText(text);
}

bool NoticeWindows::dontShowTicked() const
{
    return m_form && m_form->dontShowTicked();
}

void NoticeWindows::untickDontShow()
{
    if (MainForm *form = notice())
        form->untickDontShow();
}

void NoticeWindows::setDontShowEnabled(bool enabled)
{
    if (MainForm *form = notice())
        form->setDontShowEnabled(enabled);
}

void NoticeWindows::showUsage()
{
    if (!displayReady()) {
        m_system.end(StatusFailed);
        return;
    }
    m_usage = std::make_unique<Usage>([this] { m_system.end(StatusUsage); });
    m_usage->show();
}

void NoticeWindows::hideNotice()
{
    // A notice window that was never built is hidden already.
    m_hidden = true;
    if (m_form)
        m_form->hide();
}

void NoticeWindows::reportFailure(const notefile::FileError &error)
{
    if (!displayReady()) {
        // Without a box, standard error alone carries the reason.
        std::fprintf(stderr, "%s\n", error.message().toLocal8Bit().constData());
        return;
    }
    ::reportFailure(m_form && m_form->isVisible() ? m_form.get() : nullptr,
                    QStringLiteral("Notice"), error.message());
}
