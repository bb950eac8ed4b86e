/*
 * Shows four fixed captions that explain the command line, and runs the function it was given when
 * the window is asked to close. The constructor does all the building, from a local table of
 * names, texts and rectangles; no layout manager takes part.
 */
#include "noticewindows/usage.h"

#include "desktop/windowhints.h"
#include "desktop/windowplacement.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>

namespace noticewindows {

Usage::Usage(std::function<void()> endProgram)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_endProgram(std::move(endProgram))
{
    setObjectName(QStringLiteral("Usage"));
    setWindowTitle(QStringLiteral("Notice: Usage"));
    setFixedSize(260, 146);
    // It asks the user to read a command line's words and close it.
    desktop::announceAsDialog(this);

    struct Caption
    {
        const char *name;
        QString text;
        QRect geometry;
    };
    // Each rectangle is x, y, width and height inside the 260 x 146 window: Label4 ends at 8 + 249
    // = 257 across and 88 + 41 = 129 down, so it fits. A longer text needs its rectangle, and
    // perhaps the window, enlarged by hand.
    const Caption captions[] = {
        {"Label1", QStringLiteral("usage: notice [src] [cfg]"), {8, 8, 153, 17}},
        {"Label2",
         QStringLiteral("src : Location of note-files. Ends with '%1'").arg(QDir::separator()),
         {8, 40, 193, 17}},
        {"Label3",
         QStringLiteral("cfg : Name of configuration file (created if not exist)"),
         {8, 56, 241, 17}},
        // The sentence stands twice, as the board has always shown it.
        {"Label4",
         QStringLiteral("note-files are plain-text files in a directory with nothing else in "
                        "it.note-files are plain-text files in a directory with nothing else "
                        "in it."),
         {8, 88, 249, 41}},
    };
    for (const Caption &caption : captions) {
        auto *label = new QLabel(caption.text, this);
        label->setObjectName(QLatin1String(caption.name));
        // Keeps Qt from guessing whether a caption is rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(caption.geometry);
    }
    desktop::centreWindow(this);
}

void Usage::closeEvent(QCloseEvent *event)
{
    // Runs before the event is accepted; should it return, the window still closes.
    m_endProgram();
    event->accept();
}

} // namespace noticewindows
