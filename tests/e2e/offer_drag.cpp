// Another program's drag: a window titled "Drag source" in the screen's top left corner that
// starts a drag when the mouse is pressed in it, carrying addresses (offer_drag urls URL...)
// or text (offer_drag text TEXT, or offer_drag textfile PATH for a text too long for a command
// line) as a file manager or an editor offers them: addresses with their text beside them. Prints
// "ready" once shown and, when the drag ends, "accepted" or "refused"; it ends a while later.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace {

class Source : public QWidget
{
public:
    explicit Source(QStringList arguments) : m_arguments(std::move(arguments)) {}

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *mime = new QMimeData;
        const QString kind = m_arguments.value(0);
        if (kind == QLatin1String("urls")) {
            QList<QUrl> urls;
            for (const QString &url : m_arguments.mid(1))
                urls.append(QUrl(url));
            mime->setUrls(urls);
            mime->setText(m_arguments.mid(1).join(u'\n'));
        } else if (kind == QLatin1String("textfile")) {
            QFile file(m_arguments.value(1));
            if (file.open(QIODevice::ReadOnly))
                mime->setText(QString::fromUtf8(file.readAll()));
        } else {
            mime->setText(m_arguments.value(1));
        }
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction);
        std::printf("%s\n", action == Qt::IgnoreAction ? "refused" : "accepted");
        std::fflush(stdout);
        // The drag ends as the drop is sent: the target asks for the data after that, and a
        // long text takes a while to hand over.
        QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    }

private:
    QStringList m_arguments;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Source source(app.arguments().mid(1));
    source.setWindowTitle(QStringLiteral("Drag source"));
    source.setGeometry(0, 0, 200, 150);
    source.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
