#include "desktop/display.h"

#include "notefile/notefile.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace desktop {

// While the application object starts its platform plugin, Qt's own messages are held back:
// when no plugin can start, Qt ends the program with a fatal message (an abort, with advice to
// reinstall). Watching for that message covers every plugin and every reason Qt can meet,
// where probing the display first would have to repeat Qt's choice of plugin and its tests.
DisplayStart *DisplayStart::s_watched = nullptr;

DisplayStart::DisplayStart(const char *program) : m_program(program) {}

DisplayStart::~DisplayStart()
{
    if (s_watched == this)
        endWatch();
}

QByteArray DisplayStart::displaySettings() const
{
    QByteArray settings;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (qEnvironmentVariableIsEmpty(name) ||
            (m_platformChosenHere && std::string_view(name) == "QT_QPA_PLATFORM"))
            continue;
        if (!settings.isEmpty())
            settings += ", ";
        settings += name + QByteArrayLiteral("=") +
                    QByteArray::fromStdString(notefile::printablePath(qgetenv(name).toStdString()));
    }
    return settings;
}

void DisplayStart::watch(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "%s: the display cannot be used (%s); start it from a working graphical "
                     "session\n",
                     s_watched->m_program, s_watched->displaySettings().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    s_watched->m_held.append({type, context.category, text});
}

// Runs once the application object has started its platform plugin: the messages held back
// go out as they would have.
void DisplayStart::endWatch()
{
    DisplayStart *const start = s_watched;
    if (!start)
        return;
    s_watched = nullptr;
    qInstallMessageHandler(start->m_previous);
    for (const Held &message : std::as_const(start->m_held)) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (start->m_previous)
            start->m_previous(message.type, context, message.text);
        else
            std::fprintf(
                stderr, "%s\n",
                qFormatLogMessage(message.type, context, message.text).toLocal8Bit().constData());
    }
    start->m_held.clear();
}

bool DisplayStart::missing()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s: no display to show a window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                     "set); start it from a graphical session\n",
                     m_program);
        return true;
    }
    s_watched = this;
    m_previous = qInstallMessageHandler(watch);
    qAddPreRoutine(endWatch);
    return false;
}

void DisplayStart::preferXWayland()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        m_platformChosenHere = qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

} // namespace desktop
