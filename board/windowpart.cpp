#include "windowpart.h"

#include "boardfiles.h"
#include "display.h"
#include "mainform.h"
#include "noticewindows.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

class DesktopSystem : public BoardSystem
{
public:
    explicit DesktopSystem(std::string commandLine) : m_commandLine(std::move(commandLine)) {}

    std::string commandLine() const override { return m_commandLine; }
    std::string stamp(const std::string &path) const override { return modificationStamp(path); }
    [[noreturn]] void end(int status) override
    {
        // Ending is immediate: nothing is shown or written after it.
        std::fflush(nullptr);
        std::_Exit(status);
    }

private:
    std::string m_commandLine;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int notice_show_windows(BoardStart *start,
                                                                          int *argc, char **argv)
{
    DesktopSystem system(joinArguments(*argc, argv));
    // Qt, and with it the display, starts only now that there is something to show.
    std::optional<QApplication> app;
    NoticeWindows windows(system, [&] {
        if (displayMissing("notice"))
            return false;
        preferXWayland();
        // The installed desktop entry of that name gives the windows their icon on Wayland.
        QGuiApplication::setDesktopFileName(QStringLiteral("org.noticeboard.Notice"));
        app.emplace(*argc, argv);
        setUpBoardApplication();
        return true;
    });
    windows.show(std::move(*start));
    // Showing returns only with a window on screen; every other way has ended the program.
    return app ? app->exec() : StatusFailed;
}
