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
    return printablePath(m_path) + QStringLiteral(": ") + m_reason;
}

namespace {

bool mustEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The character that a well-formed UTF-8 sequence at p encodes, and its length; length 0 when
// the bytes there are not one (overlong forms and surrogates included).
std::pair<char32_t, int> decodeUtf8(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = *p;
    if (b < 0x80)
        return {b, 1};
    const int length = b >= 0xC2 && b <= 0xDF   ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
    if (length == 0 || end - p < length)
        return {0, 0};
    char32_t c = b & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (p[i] & 0x3F);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

} // namespace

QString printablePath(QByteArrayView path)
{
    // Decoded by hand: Qt's decoders turn every bad byte into U+FFFD, which would hide which
    // byte it was.
    QString text;
    text.reserve(path.size());
    const auto *p = reinterpret_cast<const unsigned char *>(path.data());
    const auto *const end = p + path.size();
    while (p < end) {
        const auto [c, length] = decodeUtf8(p, end);
        if (length == 0) {
            text += QStringLiteral("\\x%1").arg(*p, 2, 16, QLatin1Char('0'));
            ++p;
            continue;
        }
        if (c == u'\\')
            text += QStringLiteral("\\\\");
        else if (c < 0x80 && mustEscape(c))
            text += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (mustEscape(c))
            text += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            text += QString::fromUcs4(&c, 1);
        p += length;
    }
    return text;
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

// A note is held as UTF-16, two bytes for each byte of the file; one that needs more than the
// machine's memory could only end in an allocation failure, or worse, in the kernel killing
// the program part-way through reading it.
bool couldBeHeld(qint64 size)
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages <= 0 || pageSize <= 0 || size / pageSize < pages / 2;
}

FileError tooLarge(const QByteArray &path, qint64 sizeLimit)
{
    return FileError(path, QStringLiteral("File too large (the limit is %1)")
                               .arg(sizeLimit % (1 << 20) == 0
                                        ? QString::number(sizeLimit >> 20) + QStringLiteral(" MiB")
                                        : QString::number(sizeLimit) + QStringLiteral(" bytes")));
}

} // namespace

QByteArray readFile(const QByteArray &path)
{
    struct stat st = {};
    const Fd fd = openRegularFile(path, O_RDONLY, st);
    if (!couldBeHeld(st.st_size))
        throw FileError(path, QStringLiteral("File too large to hold in memory"));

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

// Decodes bytes into a note's content as they arrive and cuts the lines on the way, so that a
// file is read once and held once.
class LineCutter
{
public:
    LineCutter(NoteLines &note, qsizetype expected) : m_note(note)
    {
        m_note.m_content = QString(expected, Qt::Uninitialized);
    }

    void append(QByteArrayView bytes)
    {
        if (m_used + bytes.size() > m_note.m_content.size())
            resize(std::max(2 * m_note.m_content.size(), m_used + bytes.size()));
        // Decoding maps each byte to one character, so byte offsets are character offsets.
        const QChar *const text = m_note.m_content.constData();
        decodeCp1252(bytes, reinterpret_cast<char16_t *>(m_note.m_content.data()) + m_used);
        const char *p = bytes.data();
        const char *const end = p + bytes.size();
        if (m_skipLf && p < end) {
            m_skipLf = false;
            if (*p == '\n') {
                ++p;
                ++m_lineStart;
            } else {
                m_note.m_endsInCrLf = false;
            }
        }
        while (p < end) {
            const void *found = std::memchr(p, '\r', std::size_t(end - p));
            if (!found)
                break;
            const char *const cr = static_cast<const char *>(found);
            const qsizetype at = m_used + (cr - bytes.data());
            m_note.m_lines.append(QStringView(text + m_lineStart, at - m_lineStart));
            p = cr + 1;
            m_lineStart = at + 1;
            if (p == end) {
                m_skipLf = true;
            } else if (*p == '\n') {
                ++p;
                ++m_lineStart;
            } else {
                m_note.m_endsInCrLf = false;
            }
        }
        m_used += bytes.size();
    }

    void finish()
    {
        if (m_skipLf || m_lineStart < m_used)
            m_note.m_endsInCrLf = false;
        if (m_lineStart < m_used)
            m_note.m_lines.append(
                QStringView(m_note.m_content.constData() + m_lineStart, m_used - m_lineStart));
        resize(m_used);
    }

private:
    // Resizes the content and moves the views with it.
    void resize(qsizetype size)
    {
        const QChar *const before = m_note.m_content.constData();
        m_note.m_content.resize(size);
        const QChar *const after = m_note.m_content.constData();
        if (after == before)
            return;
        for (QStringView &line : m_note.m_lines)
            line = QStringView(after + (line.data() - before), line.size());
    }

    NoteLines &m_note;
    qsizetype m_used = 0;
    qsizetype m_lineStart = 0;
    // The last bytes ended in CR: an LF that comes first belongs to that line end.
    bool m_skipLf = false;
};

NoteLines::NoteLines(QByteArrayView bytes)
{
    LineCutter cutter(*this, bytes.size());
    cutter.append(bytes);
    cutter.finish();
}

NoteLines ReadNoteLines(const QByteArray &path, qint64 sizeLimit)
{
    struct stat st = {};
    const Fd fd = openRegularFile(path, O_RDONLY, st);
    if (st.st_size > sizeLimit)
        throw tooLarge(path, sizeLimit);
    if (!couldBeHeld(st.st_size))
        throw FileError(path, QStringLiteral("File too large to hold in memory"));
    try {
        NoteLines note;
        // One character more than the size, so that a file that grew meanwhile is still read
        // to its end.
        LineCutter cutter(note, qsizetype(st.st_size) + 1);
        char chunk[1 << 16];
        qint64 total = 0;
        while (const std::size_t n = readSome(fd.get(), path, chunk, sizeof chunk)) {
            total += qint64(n);
            if (total > sizeLimit)
                throw tooLarge(path, sizeLimit);
            cutter.append(QByteArrayView(chunk, qsizetype(n)));
        }
        cutter.finish();
        return note;
    } catch (const std::bad_alloc &) {
        throw FileError(path, ENOMEM);
    }
}

QString JoinNoteLines(const NoteLines &lines)
{
    // A file whose every line ends in CR LF is its own display text; it is shared, not copied.
    if (lines.m_endsInCrLf)
        return lines.m_content;
    return JoinNoteLines(lines.lines());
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
