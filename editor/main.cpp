#include "desktop.h"
#include "mainform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (displayMissing("quillet"))
        return 1;
    QApplication app(argc, argv);
    MainForm form;
    form.show();
    return app.exec();
}
