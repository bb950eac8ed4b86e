#include "boardfiles.h"
#include "display.h"
#include "noticewindows.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

class DesktopSystem : public BoardSystem
{
public:
    explicit DesktopSystem(QByteArray commandLine) : m_commandLine(std::move(commandLine)) {}

    QByteArray commandLine() const override { return m_commandLine; }
    QByteArray stamp(const QByteArray &path) const override { return modificationStamp(path); }
    [[noreturn]] void end(int status) override
    {
        // Ending is immediate: nothing is shown or written after it.
        std::fflush(nullptr);
        std::_Exit(status);
    }

private:
    QByteArray m_commandLine;
};

} // namespace

int main(int argc, char *argv[])
{
    // Stamps follow the user's regional settings.
    std::setlocale(LC_ALL, "");
    DesktopSystem system(joinArguments(argc, argv));
    // Qt, and with it the display, starts only once there is something to show.
    std::optional<QApplication> app;
    NoticeWindows windows(system, [&] {
        if (displayMissing("notice"))
            return false;
        preferXWayland();
        // The installed desktop entry of that name gives the windows their icon on Wayland.
        QGuiApplication::setDesktopFileName(QStringLiteral("org.noticeboard.Notice"));
        app.emplace(argc, argv);
        return true;
    });
    windows.start();
    // Start-up returns only with a window on screen; every other way has ended the program.
    return app ? app->exec() : StatusFailed;
}
