#include "notetextedit.h"

#include "notebytes.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Our own copies carry the note text under this type beside text/plain, so that a lone LF
// stays a lone LF between the two programs; text from anywhere else has only its line ends.
constexpr auto noteMimeType = "application/x-notice-note-text";

// A note's own U+2028 and U+2029 (they can only come from outside: no byte decodes to them)
// are held as these lone surrogates, which no text from a file, the keyboard or the clipboard
// holds either. They show as the replacement glyph, and a save names them as characters that
// a note file cannot hold.
constexpr char16_t heldLineSeparator = 0xDC28;
constexpr char16_t heldParagraphSeparator = 0xDC29;

enum class LineFeed { Text, LineEnd };

// The note text as the document holds it: one block per line, the note's own line rule
// deciding where lines end. A lone LF is U+2028 when it is text, or a line end like CR and
// CR LF when it comes from another program.
QString toDocumentText(QStringView noteText, LineFeed lineFeed)
{
    QString out(noteText.size(), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *o = begin;
    const char16_t lineFeedHeld =
        lineFeed == LineFeed::Text ? QChar::LineSeparator : QChar::ParagraphSeparator;
    notefile::forEachLine(textView(noteText), [&](std::u16string_view line, bool ended) {
        for (const char16_t c : line) {
            switch (c) {
            case u'\n':
                *o++ = lineFeedHeld;
                break;
            case QChar::LineSeparator:
                *o++ = heldLineSeparator;
                break;
            case QChar::ParagraphSeparator:
                *o++ = heldParagraphSeparator;
                break;
            default:
                *o++ = c;
            }
        }
        if (ended)
            *o++ = QChar::ParagraphSeparator;
    });
    out.truncate(o - begin);
    return out;
}

// Bytes of a note file for the characters of the document that the code page has no byte for.
std::optional<notefile::Substitute> noteFileSubstitute(char16_t c)
{
    switch (c) {
    case QChar::ParagraphSeparator:
        return notefile::Substitute{notefile::LineEnd};
    case QChar::LineSeparator:
        return notefile::Substitute{"\n"};
    case heldLineSeparator:
        return notefile::Substitute{"?", QChar::LineSeparator};
    case heldParagraphSeparator:
        return notefile::Substitute{"?", QChar::ParagraphSeparator};
    default:
        return std::nullopt;
    }
}

// The characters of a chunk of the text: a megabyte of a note file, about.
constexpr int chunkCharacters = 1 << 20;

// Calls visit(std::u16string_view text, bool last) with the document's raw text, blocks
// separated by U+2029, a chunk at a time in order, while visit returns true: a selection
// copies one chunk of the document's buffer at a time. Returns false when visit did.
template <typename Visit> bool forEachChunk(QTextDocument *document, Visit visit)
{
    QTextCursor cursor(document);
    // The last block's own end is no character of the text.
    const int end = document->characterCount() - 1;
    for (int from = 0; from < end;) {
        int to = std::min(end, from + chunkCharacters);
        // A surrogate pair stays in one chunk, so that it is one character to the encoder.
        if (to < end && QChar::isHighSurrogate(document->characterAt(to - 1).unicode()))
            --to;
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        if (!visit(textView(cursor.selectedText()), to == end))
            return false;
        from = to;
    }
    return true;
}

// True when text holds a character that a note file cannot hold.
bool losesCharacters(std::u16string_view text)
{
    notefile::LostCharacters lost(1);
    std::string scratch;
    notefile::appendCp1252(scratch, text, &lost, noteFileSubstitute);
    return !lost.characters().empty();
}

// A run of this many characters without a blank makes Qt's layout slow: breaking between
// words or anywhere, it looks for the end of the run before it falls back to breaking inside
// it, once for every line it makes, so a line without blanks costs its length squared. A
// block that holds such a run is broken anywhere; only the display changes, never the text.
constexpr qsizetype longRun = 1024;

bool hasLongRun(const QTextBlock &block)
{
    if (block.length() <= longRun)
        return false;
    qsizetype run = 0;
    for (const QChar c : block.text()) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longRun)
            return true;
    }
    return false;
}

// The plain text layout, laying out a block with a long run as if the document broke lines
// anywhere. Qt takes a block's wrapping only from the document's default option, so that
// option is switched for the span of that one block's layout.
class NoteTextLayout : public QPlainTextDocumentLayout
{
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        if (block.isValid() && block.layout()->lineCount() == 0 && hasLongRun(block)) {
            const BreakAnywhere anywhere(const_cast<NoteTextLayout *>(this));
            ensureBlockLayout(block);
        }
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override
    {
        // Switching the option reports a change of the whole document; the layout of the one
        // block is all that is wanted.
        if (m_switching)
            return;
        const QTextBlock first = document()->findBlock(from);
        std::optional<BreakAnywhere> anywhere;
        if (first == document()->findBlock(qMax(0, from + charsRemoved + charsAdded - 1)) &&
            hasLongRun(first))
            anywhere.emplace(this);
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }

private:
    class BreakAnywhere
    {
    public:
        explicit BreakAnywhere(NoteTextLayout *layout)
            : m_layout(layout), m_option(layout->document()->defaultTextOption())
        {
            if (m_option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere)
                return;
            QTextOption anywhere = m_option;
            anywhere.setWrapMode(QTextOption::WrapAnywhere);
            set(anywhere);
        }
        ~BreakAnywhere()
        {
            if (m_option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere)
                set(m_option);
        }
        BreakAnywhere(const BreakAnywhere &) = delete;
        BreakAnywhere &operator=(const BreakAnywhere &) = delete;

    private:
        void set(const QTextOption &option)
        {
            const QScopedValueRollback switching(m_layout->m_switching, true);
            m_layout->document()->setDefaultTextOption(option);
        }

        NoteTextLayout *m_layout;
        QTextOption m_option;
    };

    bool m_switching = false;
};

} // namespace

QString NoteTextEdit::fromDocumentText(QStringView documentText)
{
    const qsizetype n = documentText.size();
    QString out(n + documentText.count(QChar::ParagraphSeparator), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    for (const char16_t c : std::u16string_view(documentText.utf16(), std::size_t(n))) {
        switch (c) {
        case QChar::ParagraphSeparator:
            *o++ = u'\r';
            *o++ = u'\n';
            break;
        case QChar::LineSeparator:
            *o++ = u'\n';
            break;
        case heldLineSeparator:
            *o++ = QChar::LineSeparator;
            break;
        case heldParagraphSeparator:
            *o++ = QChar::ParagraphSeparator;
            break;
        default:
            *o++ = c;
        }
    }
    return out;
}

NoteTextEdit::NoteTextEdit(Mode mode, QWidget *parent) : QPlainTextEdit(parent)
{
    auto *notes = new QTextDocument(this);
    notes->setDocumentLayout(new NoteTextLayout(notes));
    setDocument(notes);
    // Each change is checked for characters that a note file cannot hold as it is made, so
    // that a save need not read the whole text twice to find none.
    connect(notes, &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        if (m_replacing || m_mayLoseCharacters || added == 0)
            return;
        QTextCursor cursor(document());
        cursor.setPosition(from);
        cursor.setPosition(std::min(from + added, document()->characterCount() - 1),
                           QTextCursor::KeepAnchor);
        m_mayLoseCharacters = losesCharacters(textView(cursor.selectedText()));
    });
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
    const QString documentText = toDocumentText(text, LineFeed::Text);
    const QScopedValueRollback replacing(m_replacing, true);
    m_mayLoseCharacters = losesCharacters(textView(documentText));
    setPlainText(documentText);
}

std::vector<char32_t> NoteTextEdit::lostCharacters(std::size_t limit) const
{
    if (!m_mayLoseCharacters)
        return {};
    notefile::LostCharacters lost(limit);
    std::string scratch;
    forEachChunk(document(), [&](std::u16string_view text, bool) {
        scratch.clear();
        notefile::appendCp1252(scratch, text, &lost, noteFileSubstitute);
        return lost.characters().size() < limit;
    });
    // Only what is added from now on can bring such a character back.
    m_mayLoseCharacters = !lost.characters().empty();
    return lost.characters();
}

bool NoteTextEdit::writeNoteBytes(const notefile::ChunkSink &put) const
{
    // Every line is followed by CR LF: U+2029 between blocks, and one more after the last.
    std::string chunk;
    bool none = true;
    return forEachChunk(document(),
                        [&](std::u16string_view text, bool last) {
                            none = false;
                            chunk.clear();
                            notefile::appendCp1252(chunk, text, nullptr, noteFileSubstitute);
                            if (last)
                                chunk += notefile::LineEnd;
                            return put(chunk);
                        }) &&
           (!none || put(notefile::LineEnd));
}

void NoteTextEdit::setNoteFile(std::string content)
{
    if (content.empty() && document()->isEmpty())
        return;
    // Every line becomes a block, the last one too; no byte decodes to a separator, so only a
    // lone LF needs holding.
    QString text(qsizetype(content.size()) + 1, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *o = begin;
    notefile::forEachLine(content, [&o](std::string_view line) {
        notefile::decodeCp1252(line, o);
        std::replace(o, o + line.size(), u'\n', char16_t(QChar::LineSeparator));
        o += line.size();
        *o++ = QChar::ParagraphSeparator;
    });
    text.truncate(o - begin);
    content = std::string();
    // Every byte decodes to a character that a note file holds.
    const QScopedValueRollback replacing(m_replacing, true);
    m_mayLoseCharacters = false;
    setPlainText(text);
}

QMimeData *NoteTextEdit::createMimeDataFromSelection() const
{
    // The default exports toPlainText() of the selection, which loses no-break spaces and
    // lone line feeds.
    auto *mime = new QMimeData;
    const QString text = fromDocumentText(textCursor().selectedText());
    // A CR is always half of a line end in note text, and a lone LF reads as one elsewhere.
    QString desktopText = text;
    desktopText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    mime->setText(desktopText);
    mime->setData(QLatin1String(noteMimeType), text.toUtf8());
    return mime;
}

bool NoteTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText() || source->hasFormat(QLatin1String(noteMimeType));
}

void NoteTextEdit::insertFromMimeData(const QMimeData *source)
{
    // Plain text only: the default would parse text/markdown even in a plain-text box.
    if (isReadOnly())
        return;
    if (source->hasFormat(QLatin1String(noteMimeType)))
        insertDocumentText(toDocumentText(
            QString::fromUtf8(source->data(QLatin1String(noteMimeType))), LineFeed::Text));
    else if (source->hasText())
        insertDocumentText(toDocumentText(source->text(), LineFeed::LineEnd));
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
    // A separator typed through a compose key or a keyboard map is a character like any other.
    if (!isReadOnly() && (event->text().contains(QChar::LineSeparator) ||
                          event->text().contains(QChar::ParagraphSeparator))) {
        insertDocumentText(toDocumentText(event->text(), LineFeed::LineEnd));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QByteArray NoteTextEdit::droppedFile(const QMimeData *source) const
{
    const QList<QUrl> urls = source->urls();
    if (isReadOnly() || urls.size() != 1)
        return QByteArray();
    // A file of this machine: Qt takes any file: address for one, another host's too.
    const QUrl &url = urls.constFirst();
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == u"localhost"))
        return QByteArray();
    // The path's own bytes, from the address's percent-encoding: toLocalFile() would decode
    // them as UTF-8, turning a name in another encoding into U+FFFD and another file.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

bool NoteTextEdit::judgeAddresses(QDropEvent *event) const
{
    // Addresses are never text: a file manager offers the file's address as plain text too.
    if (!event->mimeData()->hasUrls())
        return false;
    if (droppedFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
    return true;
}

void NoteTextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (!judgeAddresses(event))
        QPlainTextEdit::dragEnterEvent(event);
}

void NoteTextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (!judgeAddresses(event))
        QPlainTextEdit::dragMoveEvent(event);
}

void NoteTextEdit::dropEvent(QDropEvent *event)
{
    if (!judgeAddresses(event))
        QPlainTextEdit::dropEvent(event);
    else if (event->isAccepted())
        emit fileDropped(droppedFile(event->mimeData()));
}

void NoteTextEdit::insertDocumentText(const QString &documentText)
{
    textCursor().insertText(documentText);
    ensureCursorVisible();
}
