/*
 * Swaps Qt's accessible description of a read-only QPlainTextEdit for one with a text interface
 * but no editable-text one. A factory registered with QAccessible picks the boxes by their mode
 * when a description is first made. The description holds no copy of text or selection: each call
 * reads the box or moves its text cursor, with offsets clamped first.
 */
#include "readonlytext.h"

#include <QAccessibleWidget>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>

namespace {

class ReadOnlyTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ReadOnlyTextAccessible(QPlainTextEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {}

    QPlainTextEdit *edit() const { return static_cast<QPlainTextEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks the text interface's own base, whose address differs from that of the
        // whole object. A request for the editable-text interface falls through to
        // QAccessibleWidget, which answers null.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.editable = false;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return edit()->toPlainText();
        return QAccessibleWidget::text(type);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        const QTextCursor cursor = edit()->textCursor();
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        } else {
            *startOffset = *endOffset = 0;
        }
    }
    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // The box has a single selection, so adding one replaces it.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = edit()->textCursor();
        // The caret stays where it is and the anchor joins it. textCursor() gives a copy, so the
        // box changes only with setTextCursor().
        cursor.clearSelection();
        edit()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = edit()->textCursor();
        // The first call moves anchor and caret, the second the caret alone: 7 to 3 selects 3 to 7
        // with the caret at 3.
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        edit()->setTextCursor(cursor);
    }

    int cursorPosition() const override { return edit()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(clamped(position));
        edit()->setTextCursor(cursor);
    }

    QString text(int startOffset, int endOffset) const override
    {
        // In a text of five characters, 2 to 9 becomes 2 to 5 and gives three characters.
        const int start = clamped(startOffset);
        return edit()->toPlainText().mid(start, clamped(endOffset) - start);
    }
    // QTextDocument also counts its final paragraph separator, so an empty box has a count of 1
    // there and 0 here.
    int characterCount() const override { return edit()->document()->characterCount() - 1; }

    QRect characterRect(int offset) const override
    {
        // A cursor of its own on the document, so that asking for a rectangle moves neither caret
        // nor selection.
        QTextCursor cursor(edit()->document());
        cursor.setPosition(clamped(offset));
        QRect rect = edit()->cursorRect(cursor);
        // The rectangle of a caret before the character, widened to the character.
        if (offset < characterCount())
            rect.setWidth(edit()->fontMetrics().horizontalAdvance(
                edit()->document()->characterAt(clamped(offset))));
        return QRect(edit()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorForPosition(edit()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Q_UNUSED(endIndex);
        // Scrolling follows the caret, so the caret goes to the start of the range and a selection
        // is dropped.
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(clamped(startIndex));
        edit()->setTextCursor(cursor);
        edit()->ensureCursorVisible();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // One run of plain text, in the box's one font.
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    // The upper bound is the place after the last character, a valid caret position; QTextCursor
    // would ignore a position beyond the document.
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

QAccessibleInterface *readOnlyTextAccessible(const QString &, QObject *object)
{
    // Null leaves the object to the other factories, so editable boxes keep Qt's description.
    auto *edit = qobject_cast<QPlainTextEdit *>(object);
    return edit && edit->isReadOnly() ? new ReadOnlyTextAccessible(edit) : nullptr;
}

} // namespace

void refuseAssistiveEdits(QPlainTextEdit *text)
{
    // The static initializer registers the factory on the first call only.
    static const bool installed = (QAccessible::installFactory(readOnlyTextAccessible), true);
    Q_UNUSED(installed);
    // A description is made once, when first asked for, and a text box is asked for one while
    // it is being built, before it is read-only: that one goes, and the next is made anew.
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(text)));
}
