#pragma once

#include <QAccessible>
#include <QApplication>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

// What a screen reader is told of a modal box: its role and its name (the window title).
struct AccessibleBox
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

// Runs open, which shows a modal box and returns once the box is answered, and answers the
// box with the key answer as soon as it is up.
template <typename Open> AccessibleBox readModalBox(Open open, Qt::Key answer)
{
    AccessibleBox seen;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        timer.stop();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
        seen.role = iface->role();
        seen.name = iface->text(QAccessible::Name);
        QTest::keyClick(box, answer);
    });
    timer.start();
    open();
    return seen;
}
