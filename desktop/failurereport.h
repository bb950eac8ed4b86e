#pragma once

#include <QString>

class QWidget;

namespace desktop {

// The report of a failed file operation: a message box naming the file and the system's
// reason, and the same line on standard error. The box bears the programs' icon and the
// application's font, and is centred as the programs' windows are.
void reportFailure(QWidget *parent, const QString &title, const QString &message);

} // namespace desktop
