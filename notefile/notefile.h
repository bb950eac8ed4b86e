#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace notefile {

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
    // "path: reason", for a message box or standard error.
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
// regular file first, so a FIFO or a device can never hang the caller. Throws FileError.
QByteArray readFile(const QByteArray &path);

// Writes all of bytes to fd, retrying after a signal or a short write; false with errno set
// on failure. A short write happens only when the next write would bring the reason for it.
bool writeAll(int fd, QByteArrayView bytes);

// Replaces the file at path with bytes so that a failure or a crash leaves either the old or
// the new content whole. Throws FileError with the system's reason.
void writeFileAtomically(const QByteArray &path, QByteArrayView bytes);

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
    QString m_content;
    QList<QStringView> m_lines;
};

// The lines of a note file, decoded from the code page. Throws FileError.
NoteLines ReadNoteLines(const QByteArray &path);

// The display text of lines: each line followed by CR LF; empty for no lines.
QString JoinNoteLines(const QList<QStringView> &lines);

// True for a line that is "#SHOW" in any letter case, with nothing trimmed.
bool IsShowLine(QStringView line);

// Creates or replaces the note file with text followed by CR LF, encoded to the code page.
// Throws FileError; on failure the former content is whole.
void WriteNote(const QByteArray &path, QStringView text);

} // namespace notefile
