// The text part's one entry: the window part opens this module on a thread of its own while it
// connects to the display, and makes the notice's box with it.
#include "noticetext/noticetext.h"

extern "C" __attribute__((visibility("default"))) std::unique_ptr<noticewindows::NoticeText>
NOTICE_MAKE_TEXT(QWidget *parent, std::function<void()> outOfMemory)
{
    return noticetext::makeNoticeText(parent, std::move(outOfMemory));
}
