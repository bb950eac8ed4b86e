/*
 * Lets assistive tools read, select and edit a note's text box through Qt's accessibility
 * interfaces. A factory registered with QAccessible wraps a NoteTextEdit in an adapter, which
 * keeps no text or state of its own and asks the widget or Scintilla anew on each call. Callers
 * count in offsets of the text they are shown, while Scintilla counts in positions of its buffer,
 * so arguments are clamped and converted on the way in and answers are converted back on the way
 * out. Questions about characters, words, sentences and lines are answered from a limited piece of
 * text around the offset, and edits all end in one replacement of a range.
 */
#include "notewidgets/noteaccessible.h"

#include "notebuffer/notebuffer.h"
#include "notebytes/notebytes.h"
#include "notewidgets/notetextedit.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <tuple>
#include <utility>

using namespace notebytes;

namespace notewidgets {

namespace {

// How far on either side of an offset a boundary is looked for.
constexpr int pieceReach = 4096;

// The span [start, end) of text that holds at, by the kind of boundary: one character (a
// surrogate pair whole), a word or a sentence by QTextBoundaryFinder, a line with its LF, or all.
// Qt's own rules for these loop for ever on some texts (a symbol before a word), and read the
// whole text they are given; these stop at the text's ends.
std::pair<int, int> spanAt(const QString &text, int at, QAccessible::TextBoundaryType type)
{
    const int size = int(text.size());
    at = std::clamp(at, 0, size);
    switch (type) {
    case QAccessible::CharBoundary: {
        // At the end there is no character to hold, so the span is empty.
        if (at == size)
            return {at, at};
        // An offset on the second half of a surrogate pair steps back to the first, so that the
        // pair is never split.
        if (at > 0 && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
            --at;
        const bool pair =
            at + 1 < size && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate();
        return {at, at + (pair ? 2 : 1)};
    }
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        // The search starts at at - 1, so that an LF standing at the offset itself ends this line
        // rather than starting it. Offset 0 is taken apart because lastIndexOf reads -1 as the
        // last character. In "ab\ncd\n" with at 4, the LF found at 2 gives start 3 and the one at
        // 5 gives end 6, the span "cd\n".
        const int start = at == 0 ? 0 : int(text.lastIndexOf(u'\n', at - 1)) + 1;
        const int lineEnd = int(text.indexOf(u'\n', at));
        return {start, lineEnd < 0 ? size : lineEnd + 1};
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary
                                       ? QTextBoundaryFinder::Word
                                       : QTextBoundaryFinder::Sentence,
                                   text);
        finder.setPosition(at);
        // A boundary at the offset itself starts the span. Otherwise the finder steps back, and
        // gives -1 when nothing lies before.
        int start = finder.isAtBoundary() ? at : int(finder.toPreviousBoundary());
        if (start < 0)
            start = 0;
        // Looking back may have moved the finder, so it is set again before looking forward.
        finder.setPosition(at);
        int end = int(finder.toNextBoundary());
        if (end < 0)
            end = size;
        return {start, std::max(start, end)};
    }
    case QAccessible::NoBoundary:
        break;
    }
    return {0, size};
}

// The adapter for one text box. Its offsets must count QString's UTF-16 units, because span uses
// them directly as indexes into the text it fetches.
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
        // The interface travels as a void pointer, so the cast to the exact base must come first:
        // with several bases, each has its own address within the object.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        // A read-only box doesn't offer the editing interface at all.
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
        // The value is the entire note, converted on each request, unlike the ranged text() below.
        if (type == QAccessible::Value)
            return edit()->accessibleText(0, long(edit()->bufferText().size()));
        return QAccessibleWidget::text(type);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        const long start = send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long end = send(QsciScintillaBase::SCI_GETSELECTIONEND);
        // There is one selection at most, with index 0. Another index, or a selection without
        // length, reports 0 and 0.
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
        // Replaces the current selection, since only index 0 exists.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        // Collapses the selection onto the caret, which stays where it is.
        if (selectionIndex == 0)
            send(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                 static_cast<unsigned long>(send(QsciScintillaBase::SCI_GETCURRENTPOS)));
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        // Scintilla takes the anchor first and the caret second, so the caret ends up at
        // endOffset.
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

    // Answered from the buffer at the offsets asked: a large note is never converted whole.
    QString text(int startOffset, int endOffset) const override
    {
        // A range given backwards has its end raised to its start and yields no text.
        const int start = clamped(startOffset);
        return edit()->accessibleText(positionOf(start),
                                      positionOf(std::max(start, clamped(endOffset))));
    }
    int characterCount() const override { return int(edit()->desktopLength()); }

    // The text at, before and after an offset, found in a piece of the text around it.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override
    {
        return span(offset, type, 0, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override
    {
        return span(offset, type, -1, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override
    {
        return span(offset, type, 1, startOffset, endOffset);
    }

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
        // The width is the distance to the next position's x. At the end of a line that position
        // lies on another line, and at the end of the text it is the same one, so the difference
        // may be zero or negative; one pixel then keeps the rectangle from being empty.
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
        // The second argument is the end that Scintilla favours when the range doesn't fit the
        // view, hence the start is given there.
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
    // Insertion is a replacement of an empty range and deletion one by empty text, so this check
    // and conversion serve all three.
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        // Asked again here because the box may have become read-only after a caller obtained the
        // editing interface.
        if (edit()->isReadOnly())
            return;
        const std::string bytes =
            notebuffer::fromText(textView(text), notebuffer::LineFeed::LineEnd);
        edit()->replaceRange(positionOf(startOffset), positionOf(endOffset), bytes);
    }

private:
    // The span that holds offset (step 0), the one before it (-1) or after it (1), found in the
    // piece of the text around offset; all of the text only for NoBoundary.
    QString span(int offset, QAccessible::TextBoundaryType type, int step, int *startOffset,
                 int *endOffset) const
    {
        const int count = characterCount();
        offset = std::clamp(offset, 0, count);
        const bool whole = type == QAccessible::NoBoundary;
        // With offset 10000 in 20000 characters, the piece runs from 5904 to 14096 and the offset
        // is index 4096 in it. A span starting at index 4090 is then reported as 9994. A line or
        // word reaching beyond the piece is cut at its edge.
        const int from = whole ? 0 : std::max(0, offset - pieceReach);
        const int to = whole ? count : std::min(count, offset + pieceReach);
        const QString piece = text(from, to);
        auto [start, end] = spanAt(piece, offset - from, type);
        // The character just before the current span belongs to the previous one, and the index at
        // its end to the next one. Where the piece has nothing further on that side, the answer is
        // an empty span at that edge.
        if (step < 0 && !whole)
            std::tie(start, end) = start > 0 ? spanAt(piece, start - 1, type) : std::pair(0, 0);
        else if (step > 0 && !whole)
            std::tie(start, end) =
                end < int(piece.size()) ? spanAt(piece, end, type) : std::pair(end, end);
        *startOffset = from + start;
        *endOffset = from + end;
        return piece.mid(start, end - start);
    }

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return edit()->SendScintilla(message, wParam, lParam);
    }
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
    int offsetOf(long position) const { return int(edit()->desktopOffsetOf(position)); }
    long positionOf(int offset) const
    {
        // Clamping comes before the cast, as a negative offset would turn into a huge unsigned
        // one.
        return edit()->positionOfDesktopOffset(std::size_t(clamped(offset)));
    }
};

// Qt offers objects of other classes here too; null tells it that this factory has no interface
// for them.
QAccessibleInterface *noteTextAccessible(const QString &, QObject *object)
{
    auto *edit = qobject_cast<NoteTextEdit *>(object);
    return edit ? new NoteTextAccessible(edit) : nullptr;
}

} // namespace

void installNoteAccessible()
{
    // The static's initializer runs once, so further calls do not register the factory again.
    static const bool installed = (QAccessible::installFactory(noteTextAccessible), true);
    Q_UNUSED(installed);
}

} // namespace notewidgets
