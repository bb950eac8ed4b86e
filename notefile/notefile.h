#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace notefile {

// A path as a person may safely see it: decoded as UTF-8, with every byte that is not part of
// valid UTF-8 shown as \xNN, the controls C0 and DEL as \xNN, C1, bidirectional controls and
// the line and paragraph separators as \uNNNN, and the backslash as \\. The result holds
// nothing that a terminal or a text layout would act on, so it can neither move the cursor nor
// reorder the text around it.
QString printablePath(QByteArrayView path);

// A file operation that failed: the path as given and the system's reason.
class FileError : public std::exception
{
public:
    // The reason is strerror(errorCode).
    FileError(QByteArray path, int errorCode);
    // For a failure that has no errno value of its own.
    FileError(QByteArray path, QString reason);

    const QByteArray &path() const { return m_path; }
    // 0 when the failure has no errno value.
    int errorCode() const { return m_errorCode; }
    const QString &reason() const { return m_reason; }
    // "path: reason", with the path made printable, for a message box or standard error.
    QString message() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QByteArray m_path;
    int m_errorCode = 0;
    QString m_reason;
    std::string m_what;
};

// Calls visit(QByteArrayView line) for each line of bytes, in order. A line ends at CR or at
// CR LF; a lone LF is text; a line end at the very end starts no further line.
template <typename Visit> void forEachLine(QByteArrayView bytes, Visit visit)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const void *found = std::memchr(p, '\r', std::size_t(end - p));
        const char *cr = found ? static_cast<const char *>(found) : end;
        visit(QByteArrayView(p, cr - p));
        p = cr + 1;
        if (p < end && *p == '\n')
            ++p;
    }
}

// The whole content of a regular file. The file is opened without blocking and checked to be a
// regular file first, so a FIFO or a device can never hang the caller. Throws FileError, also
// for a file whose text could not be held in this machine's memory.
QByteArray readFile(const QByteArray &path);

// The lines of one note file, in file order, line ends removed. The views point into the
// decoded content that this object owns and never changes, so copies stay valid too. One
// buffer for the whole file rather than a string per line keeps a large note fast to read.
class NoteLines
{
public:
    NoteLines() = default;
    explicit NoteLines(QByteArrayView bytes);

    const QList<QStringView> &lines() const { return m_lines; }
    qsizetype size() const { return m_lines.size(); }
    QStringView operator[](qsizetype i) const { return m_lines[i]; }
    auto begin() const { return m_lines.cbegin(); }
    auto end() const { return m_lines.cend(); }

private:
    friend class LineCutter;
    friend QString JoinNoteLines(const NoteLines &lines);

    QString m_content;
    QList<QStringView> m_lines;
    // Every line of the content is ended by CR LF: the content is its own display text.
    bool m_endsInCrLf = true;
};

// The lines of a note file, decoded from the code page in one pass over the file. Throws
// FileError: also for a file larger than sizeLimit bytes, for one that could never be held in
// this machine's memory, and when memory runs out while it is read.
NoteLines ReadNoteLines(const QByteArray &path,
                        qint64 sizeLimit = std::numeric_limits<qint64>::max());

// The display text of lines: each line followed by CR LF; empty for no lines.
QString JoinNoteLines(const QList<QStringView> &lines);
// The same for all the lines of a note, without a copy when the file is already in that form.
QString JoinNoteLines(const NoteLines &lines);

// True for a line that is "#SHOW" in any letter case, with nothing trimmed.
bool IsShowLine(QStringView line);

// Creates or replaces the note file with text followed by CR LF, encoded to the code page, as
// saveFile does. Throws FileError; on failure the former content is whole.
void WriteNote(const QByteArray &path, QStringView text);

} // namespace notefile
