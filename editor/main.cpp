#include "display.h"
#include "mainform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (displayMissing("quillet"))
        return 1;
    // The installed menu entry of that name gives the window its icon on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.noticeboard.Quillet"));
    QApplication app(argc, argv);
    MainForm form;
    form.show();
    return app.exec();
}
