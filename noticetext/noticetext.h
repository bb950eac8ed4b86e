#pragma once

#include "noticewindows/noticetext.h"

namespace noticetext {

// The notice's text box: the note in the one text box that holds a note exactly, read-only.
std::unique_ptr<noticewindows::NoticeText> makeNoticeText(QWidget *parent,
                                                          std::function<void()> outOfMemory);

} // namespace noticetext

// The text part's one entry, makeNoticeText under a name of its own. The name carries the
// version of NoticeText, which a release that changes the interface raises, so that a window
// part of another release finds no entry rather than misreading one.
#define NOTICE_MAKE_TEXT notice_make_text_v1
#define NOTICE_MAKE_TEXT_NAME "notice_make_text_v1"
using NoticeMakeTextEntry = decltype(&noticetext::makeNoticeText);
