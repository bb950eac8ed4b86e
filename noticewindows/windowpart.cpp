#include "windowpart.h"

#include "display.h"
#include "mainform.h"
#include "noticeboard.h"
#include "noticewindows.h"

#include <QApplication>

#include <optional>

extern "C" __attribute__((visibility("default"))) int notice_show_windows(BoardStart *start,
                                                                          int *argc, char **argv)
{
    ProcessSystem system(joinArguments(*argc, argv));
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
