#include "desktop/display.h"
#include "quillet/commandline.h"
#include "quillet/endsignals.h"
#include "quillet/mainform.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using quillet::EditorCommandLine;
using quillet::EndSignals;
using quillet::MainForm;

namespace {

MainForm *runningForm = nullptr;

// Qt ends the program with exit() when the display connection breaks ("The X11 connection
// broke"); the window is still there, and so is its text.
extern "C" void keepTextAtExit()
{
    if (runningForm)
        runningForm->keepUnsavedText();
}

} // namespace

int main(int argc, char *argv[])
{
    // A write past the file-size limit fails with EFBIG and takes a failed save's way (the old
    // note put back, the box, the text kept) rather than ending the editor with the text.
    std::signal(SIGXFSZ, SIG_IGN);
    // Read before Qt sees the arguments, and before any display is needed: --help and
    // --version answer without one.
    const EditorCommandLine commandLine = quillet::readEditorCommandLine(argc, argv);
    switch (commandLine.action) {
    case EditorCommandLine::Action::Edit:
        break;
    case EditorCommandLine::Action::Help:
    case EditorCommandLine::Action::Version:
        std::fputs(commandLine.text.constData(), stdout);
        return 0;
    case EditorCommandLine::Action::Refused:
        std::fprintf(stderr, "%s\n", commandLine.text.constData());
        return quillet::StatusBadCommandLine;
    }
    desktop::DisplayStart display("quillet");
    if (display.missing())
        return 1;
    // The installed menu entry of that name gives the window its icon on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.noticeboard.Quillet"));
    // Qt is given the program's name alone: the arguments are the editor's, and a file named
    // "-reverse" or "-style" is a file, not one of Qt's options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    MainForm form;
    EndSignals endSignals;
    QObject::connect(&endSignals, &EndSignals::received, &form, [&form](int signal) {
        form.keepUnsavedText();
        EndSignals::endBy(signal);
    });
    runningForm = &form;
    std::atexit(keepTextAtExit);
    form.show();
    // Opened once the window is up, so that a failure's box has the window beneath it.
    if (!commandLine.file.isEmpty())
        QTimer::singleShot(0, &form, [&] { form.editor().openCommandLineFile(commandLine.file); });
    const int status = app.exec();
    runningForm = nullptr;
    return status;
}
