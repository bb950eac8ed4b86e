#include "desktop/failurereport.h"

#include "desktop/programicon.h"
#include "desktop/windowplacement.h"

#include <QMessageBox>

#include <cstdio>

namespace desktop {

namespace {

// A message box takes its final size only as it is shown; it is placed then, before the
// window is mapped, rather than beside its parent or under the pointer as Qt would.
class FailureBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        centreWindow(this);
        // The box is mapped once this event has been handled.
        QMetaObject::invokeMethod(
            this, [this] { takeFocus(this); }, Qt::QueuedConnection);
    }
};

} // namespace

void reportFailure(QWidget *parent, const QString &title, const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    // A left-to-right mark first: a path that begins with right-to-left letters must not turn
    // the whole text around and put the reason before it.
    FailureBox box(QMessageBox::Critical, title, QChar(0x200E) + message, QMessageBox::Ok, parent);
    box.setWindowIcon(programIcon());
    // A file name is never markup.
    box.setTextFormat(Qt::PlainText);
    // On the main monitor from the start: a box moved to another monitor as it is shown takes
    // its size anew there, after it was placed.
    centreWindow(&box);
    box.exec();
}

} // namespace desktop
