// The window part's one entry: the board program opens this module only when start-up has
// something to show, and hands it the decision as plain data.
#include "boardcore/handoverconvert.h"
#include "desktop/display.h"
#include "noticewindows/mainform.h"
#include "noticewindows/noticewindows.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <optional>

using boardcore::BoardStart;
using boardcore::StatusFailed;

namespace {

int showWindows(BoardStart start, int *argc, char **argv)
{
    boardcore::ProcessSystem system(boardcore::joinArguments(*argc, argv));
    // Qt, and with it the display, starts only now that there is something to show.
    desktop::DisplayStart display("notice");
    std::optional<QApplication> app;
    noticewindows::NoticeWindows windows(system, [&] {
        if (display.missing())
            return false;
        display.preferXWayland();
        // The installed desktop entry of that name gives the windows their icon on Wayland.
        QGuiApplication::setDesktopFileName(QStringLiteral("org.noticeboard.Notice"));
        app.emplace(*argc, argv);
        noticewindows::setUpBoardApplication();
        return true;
    });
    windows.show(std::move(start));
    // Showing returns only with a window on screen; every other way has ended the program.
    return app ? app->exec() : StatusFailed;
}

} // namespace

// Throws nothing: every exception ends here.
extern "C" __attribute__((visibility("default"))) int NOTICE_SHOW_WINDOWS(NoticeHandover *handover,
                                                                          int *argc, char **argv)
{
    try {
        std::optional<BoardStart> start = boardcore::takeOver(handover);
        if (!start) {
            std::fprintf(stderr, "notice: cannot show its windows: the program and its window "
                                 "part are of different releases\n");
            return StatusFailed;
        }
        return showWindows(std::move(*start), argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "notice: cannot show its windows: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "notice: cannot show its windows\n");
    }
    return StatusFailed;
}
