#include "desktop.h"

#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>

// The icon's source is C: the same file is installed for the desktop.
#include "notice.xpm"

QIcon programIcon()
{
    return QIcon(QPixmap(notice_xpm));
}

void centreOnScreen(QWidget *window)
{
    // A window sized by its layout (the editor's, with its menu bar) gets its size only when
    // the layout first runs.
    if (QLayout *layout = window->layout())
        layout->activate();
    const QRect screen = window->screen()->geometry();
    const QSize size = window->size();
    window->setGeometry(QRect(screen.topLeft() + QPoint((screen.width() - size.width()) / 2,
                                                        (screen.height() - size.height()) / 2),
                              size));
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
