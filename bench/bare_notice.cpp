// The floor for the board's start-up: a bare Qt window with the notice window's widgets,
// showing a note file read with QFile; Close ends it.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Notice"));
    window.setFixedSize(296, 150);
    auto *text = new QPlainTextEdit(QString::fromLatin1(file.readAll()), &window);
    text->setGeometry(0, 8, 297, 105);
    text->setReadOnly(true);
    (new QCheckBox(QStringLiteral("&Don't show this message again"), &window))
        ->setGeometry(8, 120, 169, 25);
    auto *close = new QPushButton(QStringLiteral("&Close"), &window);
    close->setGeometry(224, 120, 65, 25);
    QObject::connect(close, &QPushButton::clicked, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
