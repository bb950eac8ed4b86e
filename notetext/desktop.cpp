#include "desktop.h"

#include <QMessageBox>

#include <cstdio>

QIcon programIcon()
{
    return QIcon(QStringLiteral(":/notice/notice.xpm"));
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
