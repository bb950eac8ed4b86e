#pragma once

#include "codepage.h"
#include "savefile.h"

#include <QPlainTextEdit>

#include <string>
#include <string_view>
#include <vector>

// The text box that holds a note exactly. Its text is the note's display text: lines separated
// by CR LF, with a lone LF, a no-break space, NUL and every other character kept as it is.
// Inside the document each line is one block and a lone LF is held as U+2028 (Windows-1252
// never decodes to U+2028 or U+2029, so the mapping is unambiguous). Copy, cut, paste and drop
// go through the same mapping, and only plain text is ever taken in: text copied from this
// box keeps its lone LFs, while in text from other programs LF, CR LF and CR end lines, and
// U+2028 and U+2029 are characters like any other. Other programs are offered the text with
// LF line ends, the desktop's own. A drop of one local file is handed on as fileDropped(); a
// drop of other files or addresses is refused, never inserted as text.
class NoteTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    enum class Mode { Editable, ReadOnly };

    explicit NoteTextEdit(Mode mode, QWidget *parent = nullptr);

    QString noteText() const;
    // Replaces the whole text. Clearing a box that is already empty changes nothing and so
    // raises no textChanged(); every other call raises it once.
    void setNoteText(const QString &text);

    // The note file's bytes of the text, each line followed by CR LF, handed to put in chunks
    // of about a megabyte encoded into one reused buffer, so the text is never copied whole;
    // a character the code page lacks is written as '?'. False as soon as put returns false.
    bool writeNoteBytes(const notefile::ChunkSink &put) const;
    // The distinct characters of the text that a note file cannot hold, in order of first
    // appearance, at most limit of them; found a line at a time.
    std::vector<char32_t> lostCharacters(std::size_t limit) const;
    // Replaces the whole text, like setNoteText, by the display text of a note file's content
    // (each line followed by CR LF). The content is converted in one pass and released before
    // the document takes the text, so that only one copy of a large note is alive at a time.
    void setNoteFile(std::string content);

signals:
    // One local file was dropped on the editable box.
    void fileDropped(const QByteArray &path);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The note text of a document text (the document's raw text or a part of it).
    static QString fromDocumentText(QStringView documentText);
    void insertDocumentText(const QString &documentText);
    // The one local file that a drop of addresses carries and this box takes, or empty.
    QByteArray droppedFile(const QMimeData *source) const;
    // Accepts a drag or a drop of addresses when it carries a file this box takes, refuses it
    // otherwise; false, with the event untouched, when it carries no addresses.
    bool judgeAddresses(QDropEvent *event) const;

    // False while the text can hold no character that a note file cannot hold.
    mutable bool m_mayLoseCharacters = false;
    // True while the whole text is replaced, which checks the new text itself.
    bool m_replacing = false;
};
