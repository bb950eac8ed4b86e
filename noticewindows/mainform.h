#pragma once

#include "noticewindows/noticetext.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QPushButton;

namespace noticewindows {

// The board's application-wide settings: the font of its windows and the notice window's
// role for screen readers. Made once, as soon as the application object exists.
void setUpBoardApplication();

// The notice window: one note at a time, the box that suppresses it, and Close.
class MainForm : public QWidget
{
    Q_OBJECT

public:
    // makeText makes the text box, once the window's other widgets are made; closeClicked runs
    // the board's Close handler; outOfMemory runs when the text box could not get the memory
    // it needed once the note was shown.
    MainForm(const NoticeTextMaker &makeText, std::function<void()> closeClicked,
             std::function<void()> outOfMemory, QWidget *parent = nullptr);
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
    QCheckBox *m_dontShow;
    QPushButton *m_closeButton;
    std::unique_ptr<NoticeText> m_noticeText;
};

} // namespace noticewindows
