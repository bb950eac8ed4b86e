#pragma once

#include "boardcore/noticeboard.h"
#include "noticewindows/noticetext.h"

#include <functional>
#include <memory>
#include <optional>

namespace noticewindows {

class MainForm;
class Usage;

// The board's windows, each built the first time it is needed. They are handed what start-up
// decided and show it; from there on, the board's logic drives them from note to note.
class NoticeWindows : public boardcore::NoticeView
{
public:
    // openDisplay makes the application object. It runs once, before the first window is
    // built, and returns false, having said why, when no display can be used; the program
    // then ends with a failure. makeText makes the notice window's text box.
    NoticeWindows(boardcore::BoardSystem &system, std::function<bool()> openDisplay,
                  NoticeTextMaker makeText);
    ~NoticeWindows() override;

    // Shows what start-up decided: the notice window with its note, the usage window or a
    // failure; with nothing to show, the program ends.
    void show(boardcore::BoardStart start);
    // Start-up in this process, then show.
    void start();

    // The windows, or null while they are not built.
    MainForm *form() const { return m_form.get(); }
    Usage *usage() const { return m_usage.get(); }

    // NoticeView
    void setNoticeText(std::string text) override;
    bool dontShowTicked() const override;
    void untickDontShow() override;
    void setDontShowEnabled(bool enabled) override;
    void showUsage() override;
    void hideNotice() override;
    void reportFailure(const notefile::FileError &error) override;

private:
    bool displayReady();
    // The notice window, built when missing; null when there is no display.
    MainForm *notice();

    boardcore::BoardSystem &m_system;
    std::function<bool()> m_openDisplay;
    NoticeTextMaker m_makeText;
    // The board's logic, from the state that start-up left.
    std::optional<boardcore::ShownBoard> m_board;
    std::optional<bool> m_display;
    std::unique_ptr<MainForm> m_form;
    std::unique_ptr<Usage> m_usage;
};

} // namespace noticewindows
