#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QPushButton;

namespace notewidgets {
class NoteTextEdit;
}

namespace noticewindows {

// The board's application-wide settings: the font of its windows and the notice window's
// role for screen readers. Made once, as soon as the application object exists.
void setUpBoardApplication();

// The notice window: one note at a time, the box that suppresses it, and Close.
class MainForm : public QWidget
{
    Q_OBJECT

public:
    // closeClicked runs the board's Close handler; outOfMemory runs when the text box could not
    // get the memory it needed once the note was shown.
    MainForm(std::function<void()> closeClicked, std::function<void()> outOfMemory,
             QWidget *parent = nullptr);
    ~MainForm() override;

    // Shows the window where it stays for the rest of the run.
    void showNotice();

    // The note's display text, each line followed by CR LF; throws std::bad_alloc, with the
    // text as it was, when memory runs out.
    void setNoticeText(std::string text);
    bool dontShowTicked() const;
    void untickDontShow();
    void setDontShowEnabled(bool enabled);

protected:
    // The window manager's close request (Alt+F4, a panel's Close) is refused: the window stays
    // on its note, and Close is the way on, so that no note after it, #SHOW notes among them, is
    // skipped.
    void closeEvent(QCloseEvent *event) override;

private:
    notewidgets::NoteTextEdit *m_noticeText;
    QCheckBox *m_dontShow;
    QPushButton *m_closeButton;
};

} // namespace noticewindows
