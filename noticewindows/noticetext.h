#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace noticewindows {

// What the notice window asks of its text box. The box is built elsewhere (noticetext/): its
// library is the largest the board loads, and the board loads it beside the window's other
// work, in a module of its own.
class NoticeText
{
public:
    virtual ~NoticeText() = default;
    // The box, a child of the window that it was made for.
    virtual QWidget *widget() const = 0;
    // As MainForm::setNoticeText.
    virtual void setNoteFile(std::string text) = 0;
};

// Makes the box in parent; outOfMemory runs when the box could not get the memory it needed
// once the note was shown.
using NoticeTextMaker =
    std::function<std::unique_ptr<NoticeText>(QWidget *parent, std::function<void()> outOfMemory)>;

} // namespace noticewindows
