// The window part's one entry: the board program opens this module only when start-up has
// something to show, and hands it the decision as plain data.
#include "boardcore/handoverconvert.h"
#include "desktop/display.h"
#include "noticetext/noticetext.h"
#include "noticewindows/mainform.h"
#include "noticewindows/noticewindows.h"

#include <QApplication>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <dlfcn.h>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

using boardcore::BoardStart;
using boardcore::StatusFailed;

namespace {

// The text part's entry, or why there is none.
struct TextPart
{
    NoticeMakeTextEntry make = nullptr;
    std::string failure;
};

// Opens the text part, text.so beside this module, wherever the program found this one.
TextPart openTextPart()
{
    const std::string unknown = "cannot find its text box: the window part's own path is unknown";
    Dl_info self{};
    if (!::dladdr(reinterpret_cast<void *>(&NOTICE_SHOW_WINDOWS), &self) || !self.dli_fname)
        return {nullptr, unknown};
    std::string path = self.dli_fname;
    const std::size_t slash = path.rfind('/');
    // Never a bare name, which the loader would look for along its search path.
    if (slash == std::string::npos)
        return {nullptr, unknown};
    path.replace(slash + 1, std::string::npos, "text.so");
    void *part = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!part)
        return {nullptr, std::string("cannot open its text box: ") + ::dlerror()};
    const auto make = reinterpret_cast<NoticeMakeTextEntry>(::dlsym(part, NOTICE_MAKE_TEXT_NAME));
    if (!make)
        return {nullptr, "cannot open its text box: " + notefile::printablePath(path) +
                             " is of another release (it has no " NOTICE_MAKE_TEXT_NAME ")"};
    return {make, {}};
}

// What the notice window needs of the disk, read on a thread of its own once there is a display
// to show it on, while the main thread connects to it and makes the window's other widgets:
// fontconfig's configuration and font cache, which Qt's font database reads when the first text is
// measured (the box's), and the text part, whose QScintilla and Qt print support are the largest
// libraries the board loads. Qt finds fontconfig loaded; where it comes first, each loads its own
// and one is dropped.
class NoticeLoads
{
public:
    // Starts the loads; with no thread to be had, the text part opens when the box is made.
    explicit NoticeLoads(boardcore::ProcessSystem &system) : m_system(system)
    {
        try {
            m_loading = std::thread([this] {
                FcInit();
                m_part = openTextPart();
            });
        } catch (const std::system_error &) {
        }
    }
    ~NoticeLoads()
    {
        if (m_loading.joinable())
            m_loading.join();
    }

    // Ends the program, having said why, when the text part cannot be opened.
    std::unique_ptr<noticewindows::NoticeText> makeText(QWidget *parent,
                                                        std::function<void()> outOfMemory)
    {
        if (m_loading.joinable())
            m_loading.join();
        if (!m_part)
            m_part = openTextPart();
        if (!m_part->make) {
            std::fprintf(stderr, "notice: %s\n", m_part->failure.c_str());
            m_system.end(StatusFailed);
        }
        return m_part->make(parent, std::move(outOfMemory));
    }

private:
    boardcore::ProcessSystem &m_system;
    std::optional<TextPart> m_part;
    std::thread m_loading;
};

int showWindows(BoardStart start, int *argc, char **argv)
{
    boardcore::ProcessSystem system(boardcore::joinArguments(*argc, argv));
    // Qt, and with it the display, starts only now that there is something to show.
    desktop::DisplayStart display("notice");
    std::optional<QApplication> app;
    std::optional<NoticeLoads> loads;
    noticewindows::NoticeWindows windows(
        system,
        [&] {
            if (display.missing())
                return false;
            display.preferXWayland();
            // The installed desktop entry of that name gives the windows their icon on Wayland.
            QGuiApplication::setDesktopFileName(QStringLiteral("org.noticeboard.Notice"));
            loads.emplace(system);
            app.emplace(*argc, argv);
            noticewindows::setUpBoardApplication();
            return true;
        },
        // A window is made only once the display is open.
        [&loads](QWidget *parent, std::function<void()> outOfMemory) {
            return loads->makeText(parent, std::move(outOfMemory));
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
