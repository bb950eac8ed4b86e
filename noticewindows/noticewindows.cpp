/*
 * Puts the board's decisions on screen, opening the display and building each window only when a
 * call first needs it. show() hands the start-up state to m_board, which gets this object as its
 * view and works the windows through the overrides here. The display's outcome is shared by both
 * windows and by failure reports. show() has to run before the notice window's handlers can, since
 * they reach into m_board.
 */
#include "noticewindows/noticewindows.h"

#include "desktop/failurereport.h"
#include "noticewindows/mainform.h"
#include "noticewindows/usage.h"

#include <cerrno>
#include <cstdio>

using boardcore::BoardStart;
using boardcore::BoardStep;
using boardcore::BoardSystem;
using boardcore::StatusFailed;
using boardcore::StatusUsage;

namespace noticewindows {

NoticeWindows::NoticeWindows(BoardSystem &system, std::function<bool()> openDisplay,
                             NoticeTextMaker makeText)
    : m_system(system), m_openDisplay(std::move(openDisplay)), m_makeText(std::move(makeText))
{}

// Defined here, where MainForm and Usage are complete types, as the unique_ptr members need for
// deletion.
NoticeWindows::~NoticeWindows() = default;

void NoticeWindows::start()
{
    show(boardcore::decideStart(m_system));
}

void NoticeWindows::show(BoardStart start)
{
    // Read first, because the step is moved from below.
    const bool note = start.step.show == BoardStep::Show::Note;
    m_board.emplace(*this, m_system, std::move(start.state));
    m_board->show(std::move(start.step));
    // The window is placed and shown once; from then on, Close changes its note.
    if (note && m_form)
        m_form->showNotice();
}

bool NoticeWindows::displayReady()
{
    // An empty m_display means not yet tried; a stored false is remembered too, so a failed
    // display is not opened again.
    if (!m_display)
        m_display = m_openDisplay();
    return *m_display;
}

MainForm *NoticeWindows::notice()
{
    if (!m_form) {
        if (!displayReady()) {
            m_system.end(StatusFailed);
            return nullptr;
        }
        m_form = std::make_unique<MainForm>(
            m_makeText, [this] { m_board->closeNote(); },
            [this] {
                // The shortage arrives through this callback, not as an exception, so the error is
                // built here from the current note's path.
                reportFailure(notefile::FileError(m_board->state().currentNoteFile(), ENOMEM));
                m_system.end(StatusFailed);
            });
    }
    return m_form.get();
}

void NoticeWindows::setNoticeText(std::string text)
{
    MainForm *form = notice();
    if (!form)
        return;
    form->setNoticeText(std::move(text));
}

bool NoticeWindows::dontShowTicked() const
{
    // Asking builds no window: without one, the box counts as unticked.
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
    // The notice window is never built once the usage window is shown.
    if (m_form)
        m_form->hide();
}

void NoticeWindows::reportFailure(const notefile::FileError &error)
{
    if (!displayReady()) {
        // Without a box, standard error alone carries the reason.
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return;
    }
    // The notice window is the box's parent only while visible, not before showNotice() or after
    // hideNotice().
    desktop::reportFailure(m_form && m_form->isVisible() ? m_form.get() : nullptr,
                           QStringLiteral("Notice"), QString::fromStdString(error.message()));
}

} // namespace noticewindows
