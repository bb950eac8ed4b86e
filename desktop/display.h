#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace desktop {

// The start of a program's application object on the display. Until that object has started
// its platform plugin, a display that cannot be used ends the program with one line and
// status 1 rather than with Qt's abort. One exists at a time, made before the application
// object and kept until it has started.
class DisplayStart
{
public:
    explicit DisplayStart(const char *program);
    ~DisplayStart();
    DisplayStart(const DisplayStart &) = delete;
    DisplayStart &operator=(const DisplayStart &) = delete;

    // True, after saying so on standard error, when there is no display to show a window on.
    // Otherwise the watch on the start begins.
    bool missing();

    // In a Wayland session that also offers XWayland (DISPLAY set), has the application
    // object use X, where a window can ask for its place, its frame and its focus; native
    // Wayland stays the fallback. A platform the user chose (QT_QPA_PLATFORM) is left alone.
    void preferXWayland();

private:
    struct Held
    {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void watch(QtMsgType type, const QMessageLogContext &context, const QString &text);
    static void endWatch();
    QByteArray displaySettings() const;

    // Qt's message handler and its pre-routine take no context: the start being watched.
    static DisplayStart *s_watched;

    const char *m_program;
    QtMessageHandler m_previous = nullptr;
    QList<Held> m_held;
    // Set when the program, not the user, chose the platform: the user is told only what they
    // set.
    bool m_platformChosenHere = false;
};

} // namespace desktop
