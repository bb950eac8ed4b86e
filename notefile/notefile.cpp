#include "notefile.h"

#include "codepage.h"
#include "savefile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace notefile {

FileError::FileError(QByteArray path, int errorCode)
    : FileError(std::move(path), QString::fromLocal8Bit(std::strerror(errorCode)))
{
    m_errorCode = errorCode;
}

FileError::FileError(QByteArray path, QString reason)
    : m_path(std::move(path)), m_reason(std::move(reason)), m_what(message().toStdString())
{}

QString FileError::message() const
{
    return QFile::decodeName(m_path) + QStringLiteral(": ") + m_reason;
}

namespace {

// One read, retried when a signal interrupts it; throws FileError.
std::size_t readSome(int fd, const QByteArray &path, char *into, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            throw FileError(path, errno);
    }
}

} // namespace

void scanLines(const QByteArray &path, const std::function<bool(QByteArrayView)> &visit,
               qsizetype chunkSize)
{
    struct stat st = {};
    const Fd fd = openRegularFile(path, O_RDONLY, st);
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    // The start of a line that the previous chunk did not finish.
    QByteArray carried;
    // The previous chunk ended in CR: an LF that starts this one belongs to that line end.
    bool skipLf = false;
    while (const std::size_t n = readSome(fd.get(), path, chunk.data(), std::size_t(chunkSize))) {
        const char *p = chunk.constData();
        const char *const end = p + n;
        if (skipLf && *p == '\n')
            ++p;
        skipLf = false;
        while (p < end) {
            const void *found = std::memchr(p, '\r', std::size_t(end - p));
            if (!found) {
                carried.append(p, end - p);
                break;
            }
            const char *cr = static_cast<const char *>(found);
            QByteArrayView line(p, cr - p);
            if (!carried.isEmpty())
                line = carried.append(line);
            if (!visit(line))
                return;
            carried.clear();
            p = cr + 1;
            if (p == end)
                skipLf = true;
            else if (*p == '\n')
                ++p;
        }
    }
    if (!carried.isEmpty())
        visit(carried);
}

QByteArray readFile(const QByteArray &path)
{
    struct stat st = {};
    const Fd fd = openRegularFile(path, O_RDONLY, st);

    // One byte more than the size, so that a file that grew meanwhile is still read to its end.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const std::size_t n =
            readSome(fd.get(), path, bytes.data() + used, std::size_t(bytes.size() - used));
        if (n == 0)
            break;
        used += qsizetype(n);
    }
    bytes.truncate(used);
    return bytes;
}

NoteLines::NoteLines(QByteArrayView bytes) : m_content(decodeCp1252(bytes))
{
    // Decoding maps each byte to one character, so byte offsets are character offsets.
    const QChar *const text = m_content.constData();
    qsizetype count = 0;
    forEachLine(bytes, [&count](QByteArrayView) { ++count; });
    m_lines.reserve(count);
    forEachLine(bytes, [&](QByteArrayView line) {
        m_lines.append(QStringView(text + (line.data() - bytes.data()), line.size()));
    });
}

NoteLines ReadNoteLines(const QByteArray &path)
{
    return NoteLines(readFile(path));
}

QString JoinNoteLines(const QList<QStringView> &lines)
{
    qsizetype size = 0;
    for (const QStringView line : lines)
        size += line.size() + 2;
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (const QStringView line : lines) {
        out = std::copy(line.begin(), line.end(), out);
        *out++ = u'\r';
        *out++ = u'\n';
    }
    return text;
}

bool IsShowLine(QStringView line)
{
    // Only ASCII letters fold: Unicode folding would also take U+017F (long s) for 's'.
    static constexpr char16_t word[] = u"#SHOW";
    if (line.size() != 5)
        return false;
    for (qsizetype i = 0; i < 5; ++i) {
        char16_t c = line[i].unicode();
        if (c >= 'a' && c <= 'z')
            c = char16_t(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

void WriteNote(const QByteArray &path, QStringView text)
{
    QByteArray bytes = encodeCp1252(text);
    bytes += "\r\n";
    saveFile(path, bytes);
}

} // namespace notefile
