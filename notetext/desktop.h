#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// What both programs show of themselves: the one icon, and the report of a failed file
// operation (a message box naming the file and the system's reason, and the same line on
// standard error).
QIcon programIcon();
void reportFailure(QWidget *parent, const QString &title, const QString &message);
