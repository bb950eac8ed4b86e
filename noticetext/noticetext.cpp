/*
 * Puts the read-only note box behind the NoticeText interface. makeNoticeText() returns a
 * BoardText, which passes the note's text on to a NoteTextEdit; the box's outOfMemory signal runs
 * the caller's function.
 */
#include "noticetext/noticetext.h"

#include "notewidgets/notetextedit.h"

using notewidgets::NoteTextEdit;

namespace noticetext {

namespace {

class BoardText final : public noticewindows::NoticeText
{
public:
    BoardText(QWidget *parent, std::function<void()> outOfMemory)
        : m_box(new NoteTextEdit(NoteTextEdit::Mode::ReadOnly, parent))
    {
        // With the box as context, the connection ends when the box is destroyed.
        QObject::connect(m_box, &NoteTextEdit::outOfMemory, m_box, std::move(outOfMemory));
    }

    QWidget *widget() const override { return m_box; }
    void setNoteFile(std::string text) override { m_box->setNoteFile(std::move(text)); }

private:
    // Owned by its parent.
    NoteTextEdit *m_box;
};

} // namespace

std::unique_ptr<noticewindows::NoticeText> makeNoticeText(QWidget *parent,
                                                          std::function<void()> outOfMemory)
{
    return std::make_unique<BoardText>(parent, std::move(outOfMemory));
}

} // namespace noticetext
