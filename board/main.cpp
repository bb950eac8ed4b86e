#include "boardfiles.h"
#include "desktop.h"
#include "mainform.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>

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
    if (displayMissing("notice"))
        return StatusFailed;
    DesktopSystem system(joinArguments(argc, argv));
    // The installed desktop entry of that name gives the windows their icon on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.noticeboard.Notice"));
    QApplication app(argc, argv);
    MainForm form(system);
    form.start();
    return app.exec();
}
