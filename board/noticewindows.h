#pragma once

#include "noticeboard.h"

#include <functional>
#include <memory>
#include <optional>

class MainForm;
class Usage;

// The board's windows as its logic sees them, each built the first time the logic needs it.
// The choice of the first note thus runs before any widget, font or icon exists, and a run
// that has nothing to show never connects to the display.
class NoticeWindows : public NoticeView
{
public:
    // openDisplay makes the application object. It runs once, before the first window is
    // built, and returns false, having said why, when no display can be used; the program
    // then ends with a failure.
    NoticeWindows(BoardSystem &system, std::function<bool()> openDisplay);
    ~NoticeWindows() override;

    // Start-up: chooses the first note, then shows the notice window with it, unless the
    // program ended or the usage window is shown instead.
    void start();

    // The windows, or null while they are not built.
    MainForm *form() const { return m_form.get(); }
    Usage *usage() const { return m_usage.get(); }

    // NoticeView
    void setNoticeText(const QString &text) override;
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

    BoardSystem &m_system;
    std::function<bool()> m_openDisplay;
    NoticeBoard m_board;
    std::optional<bool> m_display;
    std::unique_ptr<MainForm> m_form;
    std::unique_ptr<Usage> m_usage;
    bool m_hidden = false;
};
