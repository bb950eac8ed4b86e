#include "notewidgets/notetextedit.h"

#include "notebuffer/inparallel.h"
#include "notebuffer/notebuffer.h"
#include "notebytes/notebytes.h"
#include "notewidgets/noteaccessible.h"

#include <QFontMetricsF>
#include <QResizeEvent>
#include <QScrollBar>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

using namespace notebytes;

namespace notewidgets {

namespace {

// Our own copies carry the note text under this type beside text/plain, so that a lone LF
// stays a lone LF between the two programs; text from anywhere else has only its line ends.
constexpr auto noteMimeType = "application/x-notice-note-text";

// No change made by Scintilla itself waits to be laid out.
constexpr std::size_t noChange = SIZE_MAX;

// Tab stops every 80 pixels.
constexpr double tabStopPixels = 80;
// The text's room on each side, in pixels.
constexpr int textMargin = 4;

QString desktopText(QString noteText)
{
    // A CR is always half of a line end in note text, and a lone LF reads as one elsewhere.
    noteText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return noteText;
}

QString textOfBuffer(std::string_view buffer)
{
    QString text(qsizetype(buffer.size()), Qt::Uninitialized);
    text.truncate(qsizetype(notebuffer::toText(buffer, reinterpret_cast<char16_t *>(text.data()))));
    return text;
}

// The copied text: the selection's bytes, converted only when a program asks for them, since
// a whole large note would take seconds to convert at every selection.
class NoteMimeData : public QMimeData
{
public:
    explicit NoteMimeData(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    QStringList formats() const override
    {
        return {QStringLiteral("text/plain"), QLatin1String(noteMimeType)};
    }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        const QString text = textOfBuffer(bytesView(m_bytes));
        if (type == QLatin1String(noteMimeType))
            return text.toUtf8();
        if (type == u"text/plain")
            return desktopText(text);
        return {};
    }

private:
    QByteArray m_bytes;
};

// The buffer bytes of what a paste or a drop offers: our own type keeps lone LFs; from other
// programs, plain text only (the markup types are never parsed).
std::string bufferOfMime(const QMimeData *source)
{
    if (source->hasFormat(QLatin1String(noteMimeType)))
        return notebuffer::fromText(
            textView(QString::fromUtf8(source->data(QLatin1String(noteMimeType)))),
            notebuffer::LineFeed::Text);
    if (source->hasText())
        return notebuffer::fromText(textView(source->text()), notebuffer::LineFeed::LineEnd);
    return {};
}

struct KeyCommand
{
    QKeySequence::StandardKey key;
    unsigned int command;
};

constexpr KeyCommand moveKeys[] = {
    {QKeySequence::MoveToNextChar, QsciScintillaBase::SCI_CHARRIGHT},
    {QKeySequence::MoveToPreviousChar, QsciScintillaBase::SCI_CHARLEFT},
    {QKeySequence::SelectNextChar, QsciScintillaBase::SCI_CHARRIGHTEXTEND},
    {QKeySequence::SelectPreviousChar, QsciScintillaBase::SCI_CHARLEFTEXTEND},
    {QKeySequence::MoveToNextWord, QsciScintillaBase::SCI_WORDRIGHT},
    {QKeySequence::MoveToPreviousWord, QsciScintillaBase::SCI_WORDLEFT},
    {QKeySequence::SelectNextWord, QsciScintillaBase::SCI_WORDRIGHTEXTEND},
    {QKeySequence::SelectPreviousWord, QsciScintillaBase::SCI_WORDLEFTEXTEND},
    {QKeySequence::MoveToNextLine, QsciScintillaBase::SCI_LINEDOWN},
    {QKeySequence::MoveToPreviousLine, QsciScintillaBase::SCI_LINEUP},
    {QKeySequence::SelectNextLine, QsciScintillaBase::SCI_LINEDOWNEXTEND},
    {QKeySequence::SelectPreviousLine, QsciScintillaBase::SCI_LINEUPEXTEND},
    {QKeySequence::MoveToNextPage, QsciScintillaBase::SCI_PAGEDOWN},
    {QKeySequence::MoveToPreviousPage, QsciScintillaBase::SCI_PAGEUP},
    {QKeySequence::SelectNextPage, QsciScintillaBase::SCI_PAGEDOWNEXTEND},
    {QKeySequence::SelectPreviousPage, QsciScintillaBase::SCI_PAGEUPEXTEND},
    {QKeySequence::MoveToStartOfLine, QsciScintillaBase::SCI_HOMEDISPLAY},
    {QKeySequence::MoveToEndOfLine, QsciScintillaBase::SCI_LINEENDDISPLAY},
    {QKeySequence::SelectStartOfLine, QsciScintillaBase::SCI_HOMEDISPLAYEXTEND},
    {QKeySequence::SelectEndOfLine, QsciScintillaBase::SCI_LINEENDDISPLAYEXTEND},
    {QKeySequence::MoveToStartOfBlock, QsciScintillaBase::SCI_HOME},
    {QKeySequence::MoveToEndOfBlock, QsciScintillaBase::SCI_LINEEND},
    {QKeySequence::SelectStartOfBlock, QsciScintillaBase::SCI_HOMEEXTEND},
    {QKeySequence::SelectEndOfBlock, QsciScintillaBase::SCI_LINEENDEXTEND},
    {QKeySequence::MoveToStartOfDocument, QsciScintillaBase::SCI_DOCUMENTSTART},
    {QKeySequence::MoveToEndOfDocument, QsciScintillaBase::SCI_DOCUMENTEND},
    {QKeySequence::SelectStartOfDocument, QsciScintillaBase::SCI_DOCUMENTSTARTEXTEND},
    {QKeySequence::SelectEndOfDocument, QsciScintillaBase::SCI_DOCUMENTENDEXTEND},
    {QKeySequence::SelectAll, QsciScintillaBase::SCI_SELECTALL},
    {QKeySequence::Copy, QsciScintillaBase::SCI_COPY},
};

constexpr KeyCommand editKeys[] = {
    {QKeySequence::Cut, QsciScintillaBase::SCI_CUT},
    {QKeySequence::Delete, QsciScintillaBase::SCI_CLEAR},
    {QKeySequence::DeleteStartOfWord, QsciScintillaBase::SCI_DELWORDLEFT},
    {QKeySequence::DeleteEndOfWord, QsciScintillaBase::SCI_DELWORDRIGHT},
    {QKeySequence::DeleteEndOfLine, QsciScintillaBase::SCI_DELLINERIGHT},
    {QKeySequence::InsertParagraphSeparator, QsciScintillaBase::SCI_NEWLINE},
    // Shift+Enter ends the line too: a note has one kind of line end.
    {QKeySequence::InsertLineSeparator, QsciScintillaBase::SCI_NEWLINE},
};

bool holdsSeparator(const QString &text)
{
    return text.contains(QChar::LineSeparator) || text.contains(QChar::ParagraphSeparator);
}

} // namespace

NoteTextEdit::NoteTextEdit(Mode mode, QWidget *parent) : QsciScintillaBase(parent), m_mode(mode)
{
    installNoteAccessible();
    // Nothing of Scintilla's own key bindings: the box has the keys of a plain text box alone.
    send(SCI_CLEARALLCMDKEYS);
    // Told before each change, not after: QScintilla's own handling of the notice after a
    // change counts the characters up to it, every time, which made loading a large note
    // quadratic. Every change is made inside a step of the box, which reports it at the end.
    send(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int bytes, int, int, int, int, int, int) {
                noteChange(position, type, bytes);
            });

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    const QByteArray face = font.family().toUtf8();
    send(SCI_STYLESETFONT, STYLE_DEFAULT, reinterpret_cast<long>(face.constData()));
    send(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT,
         std::lround(font.pointSizeF() * double(SC_FONT_SIZE_MULTIPLIER)));
    const QPalette colours = palette();
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, colours.color(QPalette::Text));
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, colours.color(QPalette::Base));
    send(SCI_STYLECLEARALL);
    SendScintilla(SCI_SETSELFORE, 1, colours.color(QPalette::HighlightedText));
    SendScintilla(SCI_SETSELBACK, 1, colours.color(QPalette::Highlight));
    SendScintilla(SCI_SETCARETFORE, colours.color(QPalette::Text));
    // No margins beside the text's own 4 pixels: no numbers, symbols or folds.
    for (unsigned long margin = 0; margin < 5; ++margin)
        send(SCI_SETMARGINWIDTHN, margin, 0);
    send(SCI_SETMARGINLEFT, 0, textMargin);
    send(SCI_SETMARGINRIGHT, 0, textMargin);
    // Scintilla counts a tab in spaces.
    m_tabCharacters = std::max(
        1L, std::lround(tabStopPixels / QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '))));
    // A control byte is one small mark, not a blob with its name.
    send(SCI_SETCONTROLCHARSYMBOL, static_cast<unsigned long>('.'));
    // The box wraps the text itself (linebreaks.h): Scintilla shows each buffer line as one
    // line, which never reaches the right edge, so the view never scrolls sideways.
    send(SCI_SETWRAPMODE, SC_WRAP_NONE);
    send(SCI_SETHSCROLLBAR, 0);
    send(SCI_SETXCARETPOLICY, 0, 0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A changed line is laid out once for the visible page, not once a change each time.
    send(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
    send(SCI_SETPOSITIONCACHE, 4096);
    send(SCI_SETMULTIPLESELECTION, 0);
    // The box's own menu runs its commands as steps of the box.
    send(SCI_USEPOPUP, 0);
    if (mode == Mode::ReadOnly) {
        // A steady caret: a box on screen for hours repaints for nothing.
        send(SCI_SETCARETPERIOD, 0);
    }
    replaceDocument(0, [](const auto &) { return true; });
}

NoteTextEdit::~NoteTextEdit() = default;

std::size_t NoteTextEdit::length() const
{
    return std::size_t(send(SCI_GETLENGTH));
}

std::string_view NoteTextEdit::bufferText() const
{
    const auto *text = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return std::string_view(text, length());
}

QString NoteTextEdit::noteText() const
{
    return textOfBuffer(bufferText());
}

QString NoteTextEdit::desktopNoteText() const
{
    return desktopText(noteText());
}

std::size_t NoteTextEdit::desktopOffsetOf(long position) const
{
    return m_offsets.desktopOffset(bufferText(), std::size_t(std::max(0L, position)));
}

long NoteTextEdit::positionOfDesktopOffset(std::size_t offset) const
{
    return long(m_offsets.bufferPosition(bufferText(), offset));
}

std::size_t NoteTextEdit::desktopLength() const
{
    return desktopOffsetOf(long(bufferText().size()));
}

QString NoteTextEdit::accessibleText(long from, long to) const
{
    const std::string_view buffer = bufferText();
    const auto start = std::size_t(std::clamp(from, 0L, long(buffer.size())));
    const auto end = std::size_t(std::clamp(to, long(start), long(buffer.size())));
    QString text = desktopText(textOfBuffer(buffer.substr(start, end - start)));
    text.replace(QChar(0), QChar(0x2400));
    return text;
}

QString NoteTextEdit::selectedText() const
{
    const long start = send(SCI_GETSELECTIONSTART);
    const long end = send(SCI_GETSELECTIONEND);
    return desktopText(
        textOfBuffer(bufferText().substr(std::size_t(start), std::size_t(end - start))));
}

void NoteTextEdit::noteChange(long position, int type, long bytes)
{
    const auto at = std::size_t(std::max(position, 0L));
    m_offsets.changedAt(at);
    if (m_replacing)
        return;
    m_changing = true;
    const bool inserting = type & SC_MOD_BEFOREINSERT;
    if (inserting)
        m_mayLoseCharacters = true;
    const auto size = std::size_t(bytes);
    if (!m_applying) {
        if (inserting)
            m_history.inserted(at, size);
        else
            m_history.removed(at, std::string(rangeText(at, size)));
    }
    if (!m_applying && !m_layingOut) {
        // What an edit of Scintilla's own changed is laid out again when its step ends.
        const bool first = m_changedFrom == noChange;
        m_changedFrom = std::min(m_changedFrom, at);
        if (inserting)
            m_changedTo = first || at > m_changedTo ? at + size : m_changedTo + size;
        else
            m_changedTo = first || m_changedTo < at + size ? at : m_changedTo - size;
    }
    // A screen reader is told of each change once its step is over, at the offset and with the
    // text it has now; soft ends moved around a change are none of its business.
    if (m_quietChange || !QAccessible::isActive())
        return;
    const std::size_t offset = desktopOffsetOf(long(at));
    // Scintilla's notice before an insertion carries no text: it is read once it is in.
    m_accessibleChanges.push_back(
        {offset, inserting ? QString() : accessibleText(long(at), long(at) + bytes), at, size,
         inserting});
}

void NoteTextEdit::readInsertedText()
{
    for (AccessibleChange &change : m_accessibleChanges)
        if (change.inserted && change.text.isNull())
            change.text =
                accessibleText(long(change.position), long(change.position + change.bytes));
}

std::string_view NoteTextEdit::rangeText(std::size_t at, std::size_t bytes) const
{
    const std::size_t end = std::min(length(), at + bytes);
    at = std::min(at, end);
    // A range of the buffer moves its gap only when the gap falls inside it.
    const auto *text =
        reinterpret_cast<const char *>(send(SCI_GETRANGEPOINTER, at, long(end - at)));
    return std::string_view(text, end - at);
}

double NoteTextEdit::lineWidth()
{
    // A box not yet shown lays out its scroll bar and viewport only when asked.
    if (testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resized(size(), size());
        QCoreApplication::sendEvent(this, &resized);
    }
    return double(viewport()->width() - 2 * textMargin);
}

notebuffer::TextWidths &NoteTextEdit::widths()
{
    const double width = lineWidth();
    if (m_widths && m_widths->lineWidth() == width)
        return *m_widths;
    const QFontMetricsF metrics(font(), viewport());
    m_widths.emplace(
        width, double(m_tabCharacters) * metrics.horizontalAdvance(QLatin1Char(' ')),
        metrics.horizontalAdvance(QLatin1Char(char(send(SCI_GETCONTROLCHARSYMBOL)))),
        [metrics](char32_t c) { return metrics.horizontalAdvance(QString::fromUcs4(&c, 1)); });
    return *m_widths;
}

void NoteTextEdit::resizeEvent(QResizeEvent *event)
{
    QsciScintillaBase::resizeEvent(event);
    if (!m_widths || m_widths->lineWidth() == lineWidth())
        return;
    // The lines are as wide as the box: a box of another width lays its whole text out anew,
    // which the history's places no longer fit.
    const QScopedValueRollback applying(m_applying, true);
    const QScopedValueRollback quiet(m_quietChange, true);
    m_history.clear();
    send(SCI_SETREADONLY, 0);
    applyRelayout(0, length());
    send(SCI_SETREADONLY, isReadOnly() ? 1 : 0);
}

void NoteTextEdit::applyRelayout(std::size_t from, std::size_t to)
{
    const notebuffer::Relayout laid = notebuffer::relayout(
        widths(), length(), from, to,
        [this](std::size_t at, std::size_t bytes) { return rangeText(at, bytes); });
    const std::string_view old = rangeText(laid.start, laid.end - laid.start);
    if (old == laid.bytes)
        return;
    // The caret and the anchor keep their places in the text.
    const auto kept = [&](long position) {
        const auto at = std::size_t(position);
        if (at < laid.start || at > laid.end)
            return at < laid.start ? position
                                   : position - long(old.size()) + long(laid.bytes.size());
        return long(laid.start +
                    notebuffer::positionOfPlain(
                        laid.bytes, notebuffer::plainLength(old.substr(0, at - laid.start))));
    };
    const long caret = kept(send(SCI_GETCURRENTPOS));
    const long anchor = kept(send(SCI_GETANCHOR));
    replaceBytes(laid.start, laid.end - laid.start, laid.bytes);
    send(SCI_SETSELECTION, static_cast<unsigned long>(caret), anchor);
    send(SCI_SCROLLCARET);
}

void NoteTextEdit::replaceBytes(std::size_t at, std::size_t bytes, std::string_view with)
{
    send(SCI_SETTARGETRANGE, static_cast<unsigned long>(at), long(at + bytes));
    send(SCI_REPLACETARGET, with.size(), reinterpret_cast<long>(with.data()));
}

template <typename Fill> void NoteTextEdit::replaceDocument(std::size_t bytes, Fill fill)
{
    const long old = send(SCI_GETDOCPOINTER);
    send(SCI_ADDREFDOCUMENT, 0, old);
    // Without a lexer the style bytes would be waste.
    const long document = send(SCI_CREATEDOCUMENT, bytes, SC_DOCUMENTOPTION_STYLES_NONE);
    bool held = document != 0;
    {
        const QScopedValueRollback replacing(m_replacing, true);
        if (held) {
            send(SCI_SETDOCPOINTER, 0, document);
            send(SCI_RELEASEDOCUMENT, 0, document);
            send(SCI_SETCODEPAGE, SC_CP_UTF8);
            send(SCI_SETEOLMODE, SC_EOL_CRLF);
            // The box keeps its own history (edithistory.h).
            send(SCI_SETUNDOCOLLECTION, 0);
            // Tab stops belong to the document.
            send(SCI_SETTABWIDTH, static_cast<unsigned long>(m_tabCharacters));
            send(SCI_ALLOCATE, bytes);
            // The text is laid out as it comes, a settled piece appended at a time; an empty
            // document, the new box's, measures nothing.
            std::optional<notebuffer::LineBreaker> breaker;
            const auto append = [this](std::string_view piece) {
                send(SCI_APPENDTEXT, piece.size(), reinterpret_cast<long>(piece.data()));
                return send(SCI_GETSTATUS) == SC_STATUS_OK;
            };
            held = send(SCI_GETSTATUS) == SC_STATUS_OK && fill([&](std::string_view piece) {
                       if (!breaker)
                           breaker.emplace(widths());
                       breaker->add(piece);
                       return breaker->settled() < (1U << 20) || append(breaker->take());
                   }) &&
                   (!breaker || append(breaker->output()));
        }
        if (!held) {
            send(SCI_SETSTATUS, SC_STATUS_OK);
            send(SCI_SETDOCPOINTER, 0, old);
        }
        send(SCI_RELEASEDOCUMENT, 0, old);
        if (held) {
            m_history.clear();
            m_mayLoseCharacters = false;
        }
        send(SCI_SETREADONLY, isReadOnly() ? 1 : 0);
    }
    // Another document, or the old one back: no mark of the offsets holds.
    m_offsets.changedAt(0);
    if (!held)
        throw std::bad_alloc();
}

void NoteTextEdit::setNoteText(const QString &text)
{
    if (text.isEmpty() && length() == 0)
        return;
    std::string bytes = notebuffer::fromText(textView(text), notebuffer::LineFeed::Text);
    replaceDocument(bytes.size() + bytes.size() / 16, [&bytes](const auto &append) {
        for (std::string_view rest = bytes; !rest.empty();) {
            const std::size_t size = notebuffer::splitPoint(rest, 1 << 20);
            if (!append(rest.substr(0, size)))
                return false;
            rest.remove_prefix(size);
        }
        return true;
    });
    notefile::LostCharacters lost(1);
    notebuffer::findLostCharacters(bytes, lost);
    m_mayLoseCharacters = !lost.characters().empty();
    emit textChanged();
}

void NoteTextEdit::setNoteFile(std::string content)
{
    if (content.empty() && length() == 0)
        return;
    // Every byte decodes to a character that a note file holds.
    replaceDocument(notebuffer::noteFileBufferBound(content).bytes, [&content](const auto &append) {
        const bool held = notebuffer::convertNoteFile(content, append);
        content = std::string();
        return held;
    });
    emit textChanged();
}

notefile::LostCharacters NoteTextEdit::lostCharacters(std::size_t limit) const
{
    notefile::LostCharacters lost(limit);
    if (!m_mayLoseCharacters)
        return lost;
    notebuffer::findLostCharacters(bufferText(), lost);
    // Only what is added from now on can bring such a character back.
    m_mayLoseCharacters = !lost.characters().empty();
    return lost;
}

bool NoteTextEdit::writeNoteBytes(const notefile::ChunkSink &put) const
{
    const std::string_view buffer = bufferText();
    // Pieces of a few megabytes, as many at a time as there are processors, encoded in parallel
    // and written in order; one piece a time keeps the memory beside the buffer small.
    constexpr std::size_t pieceBytes = 4 << 20;
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::string> pieces(threads);
    std::size_t from = 0;
    while (from < buffer.size()) {
        std::vector<std::string_view> parts;
        while (parts.size() < threads && from < buffer.size()) {
            const std::string_view rest = buffer.substr(from);
            const std::size_t size =
                rest.size() <= pieceBytes ? rest.size() : notebuffer::splitPoint(rest, pieceBytes);
            parts.push_back(rest.substr(0, size));
            from += size;
        }
        const auto encode = [&](std::size_t i) {
            pieces[i].clear();
            notebuffer::appendNoteFileBytes(pieces[i], parts[i], nullptr);
        };
        notebuffer::inParallel(
            parts.size(),
            [&](std::size_t i) {
                encode(i);
                return true;
            },
            encode);
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!put(pieces[i]))
                return false;
    }
    // Every line is followed by CR LF: one more after the last.
    return put(notefile::LineEnd);
}

void NoteTextEdit::endUndoStep()
{
    m_history.close();
}

void NoteTextEdit::checkStatus()
{
    if (send(SCI_GETSTATUS) == SC_STATUS_OK)
        return;
    send(SCI_SETSTATUS, SC_STATUS_OK);
    // Reported once the event that ran out is over, and once until the next report is read.
    if (m_memoryReported)
        return;
    m_memoryReported = true;
    QTimer::singleShot(0, this, [this] {
        m_memoryReported = false;
        emit outOfMemory();
    });
}

template <typename Step> void NoteTextEdit::guarded(Step step, notebuffer::EditHistory::Kind kind)
{
    const auto caretBefore = std::size_t(send(SCI_GETCURRENTPOS));
    // Scintilla catches what fails inside a message, but the widget's event handlers call it
    // directly.
    try {
        step();
        readInsertedText();
        // What Scintilla changed by itself is laid out again, in the same step of the history.
        if (m_changedFrom != noChange) {
            const std::size_t from = std::exchange(m_changedFrom, noChange);
            const QScopedValueRollback layingOut(m_layingOut, true);
            const QScopedValueRollback quiet(m_quietChange, true);
            applyRelayout(from, std::min(m_changedTo, length()));
        }
    } catch (const std::bad_alloc &) {
        send(SCI_SETSTATUS, SC_STATUS_BADALLOC);
    }
    m_changedFrom = noChange;
    // Scintilla scrolls sideways to a caret that an edit took past the edge, before the line
    // is broken again; no line is wider than the box.
    if (send(SCI_GETXOFFSET) != 0)
        send(SCI_SETXOFFSET, 0);
    if (m_history.recording())
        m_history.endStep(kind, caretBefore, std::size_t(send(SCI_GETCURRENTPOS)));
    checkStatus();
    if (m_changing) {
        m_changing = false;
        tellAssistiveTechnology();
        emit textChanged();
    }
}

void NoteTextEdit::tellAssistiveTechnology()
{
    const std::vector<AccessibleChange> changes = std::exchange(m_accessibleChanges, {});
    for (const AccessibleChange &change : changes) {
        if (change.inserted) {
            QAccessibleTextInsertEvent inserted(this, int(change.offset), change.text);
            QAccessible::updateAccessibility(&inserted);
        } else {
            QAccessibleTextRemoveEvent removed(this, int(change.offset), change.text);
            QAccessible::updateAccessibility(&removed);
        }
    }
}

void NoteTextEdit::insertBuffer(std::string bytes)
{
    // The whole lines inside a long text lay out the same wherever it goes: a line end starts
    // the next line afresh. They are laid out apart, in pieces on several threads, and go in
    // after the rest, which is laid out with what is around it; the rest ends the first line
    // and starts the last, so what follows it is where it would be.
    const std::size_t first = bytes.find("\r\n");
    const std::size_t last = bytes.rfind("\r\n");
    if (bytes.size() < (std::size_t(1) << 20) || first == std::string::npos || last == first) {
        replaceSelectionLaidOut(std::move(bytes), 0);
        return;
    }
    std::vector<std::string> lines =
        notebuffer::layOut(widths(), std::string_view(bytes).substr(first + 2, last - first));
    bytes.erase(first + 2, last - first);
    bytes.shrink_to_fit();
    std::size_t laidSize = 0;
    for (const std::string &piece : lines)
        laidSize += piece.size();
    // Room for all of it before any of it goes in, so that none goes in where there is none.
    const std::size_t selected =
        std::size_t(send(SCI_GETSELECTIONEND)) - std::size_t(send(SCI_GETSELECTIONSTART));
    send(SCI_ALLOCATE, length() - selected + bytes.size() + laidSize);
    if (send(SCI_GETSTATUS) != SC_STATUS_OK)
        throw std::bad_alloc();
    std::size_t at = replaceSelectionLaidOut(std::move(bytes), first + 2);
    // The first and last lines' text, read before the rest goes in between them.
    readInsertedText();
    const auto caret = std::size_t(send(SCI_GETCURRENTPOS));
    const QScopedValueRollback layingOut(m_layingOut, true);
    for (std::string &piece : lines) {
        replaceBytes(at, 0, piece);
        // A piece that could not go in ends the paste: the next would go in at the wrong place.
        if (send(SCI_GETSTATUS) != SC_STATUS_OK)
            throw std::bad_alloc();
        at += piece.size();
        piece = std::string();
    }
    send(SCI_SETEMPTYSELECTION, caret + laidSize);
    send(SCI_SCROLLCARET);
}

std::size_t NoteTextEdit::replaceSelectionLaidOut(std::string bytes, std::size_t mark)
{
    // The selection is replaced by bytes laid out before they go in, in one change: a large
    // paste is never held twice in the buffer or the history.
    const auto from = std::size_t(send(SCI_GETSELECTIONSTART));
    const auto to = std::size_t(send(SCI_GETSELECTIONEND));
    const std::size_t size = bytes.size();
    const std::size_t total = length() - (to - from) + size;
    // The buffer as it will be: before the selection, the bytes, after it.
    std::string joined;
    const auto read = [&](std::size_t at, std::size_t count) -> std::string_view {
        const std::size_t end = std::min(total, at + count);
        if (end <= from)
            return rangeText(at, end - at);
        if (at >= from + size)
            return rangeText(at - size + (to - from), end - at);
        if (at >= from && end <= from + size)
            return std::string_view(bytes).substr(at - from, end - at);
        joined.clear();
        if (at < from)
            joined += rangeText(at, from - at);
        const std::size_t inFrom = std::max(at, from);
        joined +=
            std::string_view(bytes).substr(inFrom - from, std::min(end, from + size) - inFrom);
        if (end > from + size)
            joined += rangeText(to, end - (from + size));
        return joined;
    };
    notebuffer::Relayout laid = notebuffer::relayout(widths(), total, from, from + size, read);
    // Where the caret goes: after the bytes, counted without soft ends from the line's start;
    // and the place after the first mark of them.
    const std::size_t fromPlain = notebuffer::plainLength(rangeText(laid.start, from - laid.start));
    bytes = std::string();
    joined = std::string();
    {
        const QScopedValueRollback layingOut(m_layingOut, true);
        replaceBytes(laid.start, laid.end - size + (to - from) - laid.start, laid.bytes);
    }
    send(SCI_SETEMPTYSELECTION,
         laid.start + notebuffer::positionOfPlain(laid.bytes, fromPlain + size));
    send(SCI_SCROLLCARET);
    return laid.start + notebuffer::positionOfPlain(laid.bytes, fromPlain + mark);
}

void NoteTextEdit::paste()
{
    const QMimeData *source = QApplication::clipboard()->mimeData();
    if (!source || !canInsertFromMimeData(source))
        return;
    insertBuffer(bufferOfMime(source));
}

void NoteTextEdit::undoOrRedo(bool undo)
{
    if (isReadOnly() || !(undo ? m_history.canUndo() : m_history.canRedo()))
        return;
    // The history gives back the very bytes, laid out as they were.
    const QScopedValueRollback applying(m_applying, true);
    const notebuffer::EditHistory::Buffer buffer{
        [this](std::size_t at, std::size_t bytes) { return std::string(rangeText(at, bytes)); },
        [this](std::size_t at, std::size_t bytes, std::string_view with) {
            replaceBytes(at, bytes, with);
        }};
    const std::size_t caret = undo ? m_history.undo(buffer) : m_history.redo(buffer);
    send(SCI_SETEMPTYSELECTION, caret);
    send(SCI_SCROLLCARET);
}

void NoteTextEdit::stepOverSoftEnd(bool forward, bool extend)
{
    // A soft end is no character: a move by one character goes over it to the next.
    const auto caret = std::size_t(send(SCI_GETCURRENTPOS));
    const std::size_t at = forward ? caret : caret - 1;
    if ((!forward && caret == 0) || at >= length() ||
        !notebuffer::isSoftEnd(rangeText(at == 0 ? 0 : at - 1, at == 0 ? 1 : 2), at == 0 ? 0 : 1))
        return;
    const std::size_t to = forward ? caret + 1 : caret - 1;
    if (extend)
        send(SCI_SETCURRENTPOS, to);
    else if (send(SCI_GETSELECTIONEMPTY))
        send(SCI_SETEMPTYSELECTION, to);
}

bool NoteTextEdit::runStandardKey(QKeyEvent *event)
{
    for (const KeyCommand &command : moveKeys) {
        if (event->matches(command.key)) {
            if (command.command == SCI_CHARRIGHT || command.command == SCI_CHARRIGHTEXTEND ||
                command.command == SCI_CHARLEFT || command.command == SCI_CHARLEFTEXTEND)
                stepOverSoftEnd(command.command == SCI_CHARRIGHT ||
                                    command.command == SCI_CHARRIGHTEXTEND,
                                command.command == SCI_CHARRIGHTEXTEND ||
                                    command.command == SCI_CHARLEFTEXTEND);
            send(command.command);
            return true;
        }
    }
    if (event->matches(QKeySequence::Deselect)) {
        send(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(send(SCI_GETCURRENTPOS)));
        return true;
    }
    if (isReadOnly())
        return false;
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return true;
    }
    const bool backspace = event->key() == Qt::Key_Backspace &&
                           !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    const bool del = event->matches(QKeySequence::Delete);
    if ((backspace || del) && send(SCI_GETSELECTIONEMPTY)) {
        // A soft end is no character: the key deletes the character beyond it.
        const std::string_view buffer = bufferText();
        const auto at = std::size_t(send(SCI_GETCURRENTPOS));
        if (backspace && at > 0 && notebuffer::isSoftEnd(buffer, at - 1))
            send(SCI_SETEMPTYSELECTION, at - 1);
        else if (del && at < buffer.size() && notebuffer::isSoftEnd(buffer, at))
            send(SCI_SETEMPTYSELECTION, at + 1);
    }
    if (backspace) {
        send(SCI_DELETEBACK);
        return true;
    }
    // Ctrl+Y redoes too, as on other platforms and in most editors: Qt's Redo on X11 is
    // Ctrl+Shift+Z alone.
    const bool ctrlY = event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) || ctrlY) {
        undoOrRedo(event->matches(QKeySequence::Undo));
        return true;
    }
    for (const KeyCommand &command : editKeys) {
        if (event->matches(command.key)) {
            send(command.command);
            return true;
        }
    }
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & ~Qt::KeypadModifier)) {
        insertBuffer("\t");
        return true;
    }
    return false;
}

void NoteTextEdit::keyPressEvent(QKeyEvent *event)
{
    using Kind = notebuffer::EditHistory::Kind;
    const bool alone = send(SCI_GETSELECTIONEMPTY);
    const bool erasing =
        alone && (event->key() == Qt::Key_Backspace || event->matches(QKeySequence::Delete));
    bool handled = false;
    guarded([&] { handled = runStandardKey(event); }, erasing ? Kind::Erasing : Kind::Other);
    if (handled) {
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool typed = !isReadOnly() && !text.isEmpty() && text.at(0).isPrint() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (!typed) {
        // Keys of no use here go on to the window, as in any read-only or plain text box.
        event->ignore();
        return;
    }
    // A separator typed through a compose key or a keyboard map is a character like any other.
    if (holdsSeparator(text))
        guarded([&] {
            insertBuffer(notebuffer::fromText(textView(text), notebuffer::LineFeed::LineEnd));
        });
    else
        guarded([&] { QsciScintillaBase::keyPressEvent(event); },
                alone ? Kind::Typing : Kind::Other);
    event->accept();
}

void NoteTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (!isReadOnly() && holdsSeparator(event->commitString())) {
        guarded([&] {
            insertBuffer(notebuffer::fromText(textView(event->commitString()),
                                              notebuffer::LineFeed::LineEnd));
        });
        event->accept();
        return;
    }
    guarded([&] { QsciScintillaBase::inputMethodEvent(event); });
}

void NoteTextEdit::mousePressEvent(QMouseEvent *event)
{
    // Scintilla makes Ctrl+drag a rectangular selection, which a plain text box does not have.
    QMouseEvent plain(event->type(), event->position(), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(),
                      event->modifiers() & ~Qt::ControlModifier);
    guarded([&] { QsciScintillaBase::mousePressEvent(&plain); });
}

void NoteTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    guarded([&] { QsciScintillaBase::mouseDoubleClickEvent(event); });
}

void NoteTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    // A drag of the selection starts here, and a move removes the selection when it ends.
    guarded([&] { QsciScintillaBase::mouseMoveEvent(event); });
}

void NoteTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    guarded([&] { QsciScintillaBase::mouseReleaseEvent(event); });
}

void NoteTextEdit::paintEvent(QPaintEvent *event)
{
    guarded([&] { QsciScintillaBase::paintEvent(event); });
}

void NoteTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The edit menu of a plain text box.
    QMenu menu(this);
    const bool editable = !isReadOnly();
    const bool selected = !send(SCI_GETSELECTIONEMPTY);
    const auto add = [&](const QString &caption, QKeySequence::StandardKey key, bool enabled,
                         auto run) {
        QAction *action = menu.addAction(caption);
        action->setShortcut(key);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, run] { guarded(run); });
    };
    add(QStringLiteral("&Undo"), QKeySequence::Undo, editable && m_history.canUndo(),
        [this] { undoOrRedo(true); });
    add(QStringLiteral("&Redo"), QKeySequence::Redo, editable && m_history.canRedo(),
        [this] { undoOrRedo(false); });
    menu.addSeparator();
    add(QStringLiteral("Cu&t"), QKeySequence::Cut, editable && selected, [this] { send(SCI_CUT); });
    add(QStringLiteral("&Copy"), QKeySequence::Copy, selected, [this] { send(SCI_COPY); });
    add(QStringLiteral("&Paste"), QKeySequence::Paste, editable && send(SCI_CANPASTE),
        [this] { paste(); });
    add(QStringLiteral("Delete"), QKeySequence::Delete, editable && selected,
        [this] { send(SCI_CLEAR); });
    menu.addSeparator();
    add(QStringLiteral("Select All"), QKeySequence::SelectAll, length() > 0,
        [this] { send(SCI_SELECTALL); });
    menu.exec(event->globalPos());
}

void NoteTextEdit::replaceRange(long from, long to, std::string_view bytes)
{
    guarded([&] {
        send(SCI_SETTARGETRANGE, static_cast<unsigned long>(from), to);
        send(SCI_REPLACETARGET, bytes.size(), reinterpret_cast<long>(bytes.data()));
    });
}

bool NoteTextEdit::focusNextPrevChild(bool next)
{
    // The editor's Tab is a character; the board's walks the window's controls.
    if (!isReadOnly())
        return false;
    return QWidget::focusNextPrevChild(next);
}

bool NoteTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return !isReadOnly() && (source->hasText() || source->hasFormat(QLatin1String(noteMimeType)));
}

QByteArray NoteTextEdit::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    rectangular = false;
    return toByteArray(bufferOfMime(source));
}

QMimeData *NoteTextEdit::toMimeData(const QByteArray &, bool) const
{
    // Scintilla's own copy of the selection ends at its first NUL: the bytes come from the
    // buffer itself.
    const long start = send(SCI_GETSELECTIONSTART);
    const long end = send(SCI_GETSELECTIONEND);
    return new NoteMimeData(
        toByteArray(bufferText().substr(std::size_t(start), std::size_t(end - start))));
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
        QsciScintillaBase::dragEnterEvent(event);
}

void NoteTextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (!judgeAddresses(event))
        QsciScintillaBase::dragMoveEvent(event);
}

void NoteTextEdit::dropEvent(QDropEvent *event)
{
    if (!judgeAddresses(event)) {
        if (event->source() == this || !canInsertFromMimeData(event->mimeData())) {
            // A move of the box's own selection, by Scintilla, laid out when it is done.
            guarded([&] { QsciScintillaBase::dropEvent(event); });
            return;
        }
        // Text from elsewhere goes in laid out, like a paste, where it was dropped.
        const QPoint at = event->position().toPoint();
        guarded([&] {
            send(SCI_SETEMPTYSELECTION,
                 static_cast<unsigned long>(
                     send(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(at.x()), at.y())));
            insertBuffer(bufferOfMime(event->mimeData()));
        });
        event->acceptProposedAction();
    } else if (event->isAccepted())
        emit fileDropped(droppedFile(event->mimeData()));
}

} // namespace notewidgets
