#pragma once

#include "notebuffer/edithistory.h"
#include "notebuffer/linebreaks.h"
#include "notebuffer/notebuffer.h"
#include "notefile/codepage.h"
#include "notefile/fileio.h"

#include <Qsci/qsciscintillabase.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notewidgets {

// The text box that holds a note exactly, read-only in the board and editable in the editor.
// Its text is the note's display text: lines separated by CR LF, with a lone LF, a no-break
// space, NUL and every other character kept as it is. It is held in Scintilla's byte buffer
// (see notebuffer.h for the mapping), whose cost follows the note's bytes, not its lines.
// Copy, cut, paste and drop go through the same mapping, and only plain text is ever taken in:
// text copied from this box keeps its lone LFs, while in text from other programs LF, CR LF and
// CR end lines, and U+2028 and U+2029 are characters like any other. Other programs are offered
// the text with LF line ends, the desktop's own. A drop of one local file is handed on as
// fileDropped(); a drop of other files or addresses is refused, never inserted as text.
//
// The box offers the keys of a plain text box (QKeySequence's standard keys) and nothing of
// Scintilla's own bindings. When memory runs out, a replacement of the whole text throws
// std::bad_alloc and leaves the text as it was; an edit that runs out raises outOfMemory().
class NoteTextEdit : public QsciScintillaBase
{
    Q_OBJECT

public:
    enum class Mode { Editable, ReadOnly };

    explicit NoteTextEdit(Mode mode, QWidget *parent = nullptr);
    ~NoteTextEdit() override;

    bool isReadOnly() const { return m_mode == Mode::ReadOnly; }

    QString noteText() const;
    // Replaces the whole text. Clearing a box that is already empty changes nothing and so
    // raises no textChanged(); every other call raises it once, before it returns.
    void setNoteText(const QString &text);
    // Replaces the whole text, like setNoteText, by the display text of a note file's content
    // (each line followed by CR LF), converted a chunk at a time into a buffer allocated once;
    // the content is released before the box is laid out.
    void setNoteFile(std::string content);

    // The note file's bytes of the text, each line followed by CR LF, encoded straight from the
    // buffer (pieces of a large text on several threads) and handed to put in order; a
    // character the code page lacks is written as '?'. False as soon as put returns false.
    bool writeNoteBytes(const notefile::ChunkSink &put) const;
    // The distinct characters of the text that a note file cannot hold, in order of first
    // appearance, at most limit of them.
    notefile::LostCharacters lostCharacters(std::size_t limit) const;

    // Typing from now on starts a new undo step.
    void endUndoStep();

    // The buffer's bytes, for the box's own helpers and tests; valid until the next change.
    std::string_view bufferText() const;
    // The text, and the text of the selection, as other programs are offered it: LF line ends.
    QString desktopNoteText() const;
    QString selectedText() const;
    // Offsets in the text that assistive technology reads (desktopNoteText()'s) and buffer
    // positions, both ways, and its length, each found from marks of the buffer.
    std::size_t desktopOffsetOf(long position) const;
    long positionOfDesktopOffset(std::size_t offset) const;
    std::size_t desktopLength() const;
    // A range of that text, with each NUL as U+2400 SYMBOL FOR NULL: the text reaches assistive
    // technology in strings that end at a NUL.
    QString accessibleText(long from, long to) const;
    // Replaces the buffer's bytes from one position to another, as an edit of the user's.
    void replaceRange(long from, long to, std::string_view bytes);

signals:
    // Every change of the text, typed or set.
    void textChanged();
    // One local file was dropped on the editable box.
    void fileDropped(const QByteArray &path);
    // An edit could not get the memory it needed; the text is as Scintilla left it.
    void outOfMemory();

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QByteArray fromMimeData(const QMimeData *source, bool &rectangular) const override;
    QMimeData *toMimeData(const QByteArray &text, bool rectangular) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return SendScintilla(message, wParam, lParam);
    }
    std::size_t length() const;
    // Replaces the document by a new one that fill(append) fills, append(std::string_view)
    // returning false when memory ran out; the old document stays when it does.
    template <typename Fill> void replaceDocument(std::size_t bytes, Fill fill);
    // Runs an edit or a move as one step of the history, lays out what Scintilla changed in
    // it, reports memory that ran out in it, and the change it made.
    template <typename Step>
    void guarded(Step step,
                 notebuffer::EditHistory::Kind kind = notebuffer::EditHistory::Kind::Other);
    void checkStatus();
    // Scintilla's notice before each change of the buffer.
    void noteChange(long position, int type, long bytes);
    // Reads the text of the step's insertions for assistive technology, while they stand where
    // they went in.
    void readInsertedText();
    // Tells assistive technology of the changes of the step that ended.
    void tellAssistiveTechnology();
    // Bytes of the buffer, read without moving its gap unless it falls inside them.
    std::string_view rangeText(std::size_t at, std::size_t bytes) const;
    void replaceBytes(std::size_t at, std::size_t bytes, std::string_view with);
    // The width of the box's lines, and the widths the box lays its text out with.
    double lineWidth();
    notebuffer::TextWidths &widths();
    // Lays out again what a change between from and to made, keeping the caret in place.
    void applyRelayout(std::size_t from, std::size_t to);
    // Replaces the selection by bytes with no soft ends, laid out.
    void insertBuffer(std::string bytes);
    // The same with the bytes laid out with what is around them alone; the place after their
    // first mark bytes.
    std::size_t replaceSelectionLaidOut(std::string bytes, std::size_t mark);
    void paste();
    void undoOrRedo(bool undo);
    // Before a move by one character: steps over a soft end beside the caret.
    void stepOverSoftEnd(bool forward, bool extend);
    // Runs the command of a standard key; false when the event is no such key.
    bool runStandardKey(QKeyEvent *event);
    // The one local file that a drop of addresses carries and this box takes, or empty.
    QByteArray droppedFile(const QMimeData *source) const;
    // Accepts a drag or a drop of addresses when it carries a file this box takes, refuses it
    // otherwise; false, with the event untouched, when it carries no addresses.
    bool judgeAddresses(QDropEvent *event) const;

    const Mode m_mode;
    // False while the text can hold no character that a note file cannot hold.
    mutable bool m_mayLoseCharacters = false;
    // True while the whole text is replaced, which reports its change once at the end.
    bool m_replacing = false;
    mutable notebuffer::OffsetIndex m_offsets;
    long m_tabCharacters = 8;
    std::optional<notebuffer::TextWidths> m_widths;
    notebuffer::EditHistory m_history;
    // While the history undoes or redoes a step: nothing is recorded or laid out.
    bool m_applying = false;
    // While bytes already laid out go in: they are recorded, not laid out again.
    bool m_layingOut = false;
    // While soft ends alone move: assistive technology hears nothing of it.
    bool m_quietChange = false;
    // The range that Scintilla's own changes of the current step touched, to lay out.
    std::size_t m_changedFrom = SIZE_MAX;
    std::size_t m_changedTo = 0;
    // True from a change until the step that made it reports it.
    bool m_changing = false;
    // The changes of the current step, for assistive technology, while it listens: the offset,
    // and the text inserted or removed there.
    struct AccessibleChange
    {
        std::size_t offset;
        QString text;
        std::size_t position;
        std::size_t bytes;
        bool inserted;
    };
    std::vector<AccessibleChange> m_accessibleChanges;
    bool m_memoryReported = false;
};

} // namespace notewidgets
