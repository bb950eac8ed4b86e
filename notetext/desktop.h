#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// What both programs show of themselves: the one icon, and the report of a failed file
// operation (a message box naming the file and the system's reason, and the same line on
// standard error).
QIcon programIcon();

// True, after saying so on standard error, when there is no display to show a window on.
// Called before the application object exists, which would otherwise abort.
bool displayMissing(const char *program);
void reportFailure(QWidget *parent, const QString &title, const QString &message);
