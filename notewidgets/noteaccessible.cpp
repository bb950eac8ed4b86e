#include "noteaccessible.h"

#include "notebuffer.h"
#include "notebytes.h"
#include "notetextedit.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace {

class NoteTextAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit NoteTextAccessible(NoteTextEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {}

    NoteTextEdit *edit() const { return static_cast<NoteTextEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface && !edit()->isReadOnly())
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = edit()->isReadOnly();
        state.editable = !edit()->isReadOnly();
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return wholeText();
        return QAccessibleWidget::text(type);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        const long start = send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long end = send(QsciScintillaBase::SCI_GETSELECTIONEND);
        if (selectionIndex == 0 && start != end) {
            *startOffset = offsetOf(start);
            *endOffset = offsetOf(end);
        } else {
            *startOffset = *endOffset = 0;
        }
    }
    int selectionCount() const override
    {
        return send(QsciScintillaBase::SCI_GETSELECTIONEMPTY) ? 0 : 1;
    }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            send(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                 static_cast<unsigned long>(send(QsciScintillaBase::SCI_GETCURRENTPOS)));
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            send(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(positionOf(startOffset)),
                 positionOf(endOffset));
    }

    int cursorPosition() const override
    {
        return offsetOf(send(QsciScintillaBase::SCI_GETCURRENTPOS));
    }
    void setCursorPosition(int position) override
    {
        send(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(positionOf(position)));
    }

    QString text(int startOffset, int endOffset) const override
    {
        const int start = clamped(startOffset);
        return wholeText().mid(start, clamped(endOffset) - start);
    }
    int characterCount() const override { return int(wholeText().size()); }

    QRect characterRect(int offset) const override
    {
        const long position = positionOf(offset);
        const long after =
            send(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(position));
        const auto x = int(send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, position));
        const auto y = int(send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, position));
        const int height =
            int(send(QsciScintillaBase::SCI_TEXTHEIGHT,
                     static_cast<unsigned long>(send(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                     static_cast<unsigned long>(position)))));
        int width = int(send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, after)) - x;
        if (width <= 0)
            width = 1;
        const QRect rect(x, y, width, height);
        return QRect(edit()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = edit()->viewport()->mapFromGlobal(point);
        return offsetOf(send(QsciScintillaBase::SCI_POSITIONFROMPOINT,
                             static_cast<unsigned long>(local.x()), local.y()));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        send(QsciScintillaBase::SCI_SCROLLRANGE, static_cast<unsigned long>(positionOf(endIndex)),
             positionOf(startIndex));
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // One run of plain text, in the box's one font.
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (edit()->isReadOnly())
            return;
        const std::string bytes =
            notebuffer::fromText(textView(text), notebuffer::LineFeed::LineEnd);
        edit()->replaceRange(positionOf(startOffset), positionOf(endOffset), bytes);
    }

private:
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return edit()->SendScintilla(message, wParam, lParam);
    }
    QString wholeText() const { return edit()->desktopNoteText(); }
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
    int offsetOf(long position) const
    {
        return int(
            notebuffer::desktopOffset(edit()->bufferText(), std::size_t(std::max(0L, position))));
    }
    long positionOf(int offset) const
    {
        return long(notebuffer::bufferPosition(edit()->bufferText(), std::size_t(clamped(offset))));
    }
};

QAccessibleInterface *noteTextAccessible(const QString &, QObject *object)
{
    auto *edit = qobject_cast<NoteTextEdit *>(object);
    return edit ? new NoteTextAccessible(edit) : nullptr;
}

} // namespace

void installNoteAccessible()
{
    static const bool installed = (QAccessible::installFactory(noteTextAccessible), true);
    Q_UNUSED(installed);
}
