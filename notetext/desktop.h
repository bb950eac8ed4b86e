#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// The programs' one icon, built from the drawing compiled into the program: no image file is
// read and no image plugin is loaded for it.
QIcon programIcon();

// Places a window that is not yet shown so that the centre of its client area is the centre
// of its screen. The position is set explicitly, so that a window manager learns it from the
// window's size hints as the program's own choice instead of placing the window itself.
void centreOnScreen(QWidget *window);

// The report of a failed file operation: a message box naming the file and the system's
// reason, and the same line on standard error.
void reportFailure(QWidget *parent, const QString &title, const QString &message);

// True, after saying so on standard error, when there is no display to show a window on.
// Called before the application object exists. Otherwise, until that object has started, a
// display that cannot be used ends the program with the same kind of line and status 1
// rather than with Qt's abort.
bool displayMissing(const char *program);
