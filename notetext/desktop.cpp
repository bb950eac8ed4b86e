#include "desktop.h"

#include <QMessageBox>

#include <cstdio>

QIcon programIcon()
{
    return QIcon(QStringLiteral(":/notice/notice.xpm"));
}

bool displayMissing(const char *program)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    std::fprintf(stderr,
                 "%s: no display to show a window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                 "set); start it from a graphical session\n",
                 program);
    return true;
}

void reportFailure(QWidget *parent, const QString &title, const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
    // A file name is never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
