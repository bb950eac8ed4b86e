#include "display.h"

#include "notefile.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// While the application object starts its platform plugin, Qt's own messages are held back:
// when no plugin can start, Qt ends the program with a fatal message (an abort, with advice to
// reinstall). Watching for that message covers every plugin and every reason Qt can meet,
// where probing the display first would have to repeat Qt's choice of plugin and its tests.
struct StartUpWatch
{
    const char *program = nullptr;
    QtMessageHandler previous = nullptr;
    struct Held
    {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    QList<Held> held;
};
StartUpWatch watch;

// Set when the program, not the user, chose the platform: the user is told only what they set.
bool platformChosenHere = false;

QByteArray displaySettings()
{
    QByteArray settings;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (qEnvironmentVariableIsEmpty(name) ||
            (platformChosenHere && std::string_view(name) == "QT_QPA_PLATFORM"))
            continue;
        if (!settings.isEmpty())
            settings += ", ";
        settings += name + QByteArrayLiteral("=") +
                    QByteArray::fromStdString(notefile::printablePath(qgetenv(name).toStdString()));
    }
    return settings;
}

void watchStartUp(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "%s: the display cannot be used (%s); start it from a working graphical "
                     "session\n",
                     watch.program, displaySettings().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    watch.held.append({type, context.category, text});
}

// Runs once the application object has started its platform plugin: the messages held back
// go out as they would have.
void endStartUpWatch()
{
    qInstallMessageHandler(watch.previous);
    for (const StartUpWatch::Held &message : std::as_const(watch.held)) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (watch.previous)
            watch.previous(message.type, context, message.text);
        else
            std::fprintf(
                stderr, "%s\n",
                qFormatLogMessage(message.type, context, message.text).toLocal8Bit().constData());
    }
    watch.held.clear();
}

} // namespace

bool displayMissing(const char *program)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s: no display to show a window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                     "set); start it from a graphical session\n",
                     program);
        return true;
    }
    watch.program = program;
    watch.previous = qInstallMessageHandler(watchStartUp);
    qAddPreRoutine(endStartUpWatch);
    return false;
}

void preferXWayland()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platformChosenHere = qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}
