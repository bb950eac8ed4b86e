#include "notetextedit.h"

#include <QKeyEvent>
#include <QMimeData>

namespace {

QString toDocumentText(QStringView noteText)
{
    QString out;
    out.reserve(noteText.size());
    const qsizetype n = noteText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = noteText[i];
        if (c == u'\r') {
            out += QChar::ParagraphSeparator;
            if (i + 1 < n && noteText[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += QChar::LineSeparator;
        } else {
            out += c;
        }
    }
    return out;
}

QString fromDocumentText(QStringView documentText)
{
    QString out;
    out.reserve(documentText.size() + documentText.count(QChar::ParagraphSeparator));
    for (const QChar c : documentText) {
        if (c == QChar::ParagraphSeparator)
            out += u"\r\n";
        else if (c == QChar::LineSeparator)
            out += u'\n';
        else
            out += c;
    }
    return out;
}

} // namespace

NoteTextEdit::NoteTextEdit(Mode mode, QWidget *parent) : QPlainTextEdit(parent)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (mode == Mode::ReadOnly) {
        setReadOnly(true);
        // setReadOnly leaves only mouse selection; the keyboard must select and copy too.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

QString NoteTextEdit::noteText() const
{
    // toPlainText() would turn U+00A0 into a space; the raw text keeps every character.
    return fromDocumentText(document()->toRawText());
}

void NoteTextEdit::setNoteText(const QString &text)
{
    if (text.isEmpty() && document()->isEmpty())
        return;
    setPlainText(toDocumentText(text));
}

QMimeData *NoteTextEdit::createMimeDataFromSelection() const
{
    // The default exports toPlainText() of the selection, which loses no-break spaces and
    // lone line feeds.
    auto *mime = new QMimeData;
    mime->setText(fromDocumentText(textCursor().selectedText()));
    return mime;
}

bool NoteTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void NoteTextEdit::insertFromMimeData(const QMimeData *source)
{
    // Plain text only: the default would parse text/markdown even in a plain-text box.
    if (isReadOnly() || !source->hasText())
        return;
    textCursor().insertText(toDocumentText(source->text()));
    ensureCursorVisible();
}

void NoteTextEdit::keyPressEvent(QKeyEvent *event)
{
    // Shift+Enter would insert U+2028, which a note holds as a lone LF, not as a line end.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !isReadOnly() && (event->modifiers() & Qt::ShiftModifier)) {
        textCursor().insertBlock();
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
