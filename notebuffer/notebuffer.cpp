#include "notebuffer/notebuffer.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace notebuffer {

namespace {

constexpr char32_t lineSeparator = 0x2028;
// The lone surrogate that holds a note's own U+2028.
constexpr char32_t heldLineSeparator = 0xDC28;

// Appends the UTF-8 form of a code point (a lone surrogate too) at o; the end of it.
char *putUtf8(char *o, char32_t c)
{
    if (c < 0x80) {
        *o++ = char(c);
    } else if (c < 0x800) {
        *o++ = char(0xC0 | (c >> 6));
        *o++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = char(0xE0 | (c >> 12));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    } else {
        *o++ = char(0xF0 | (c >> 18));
        *o++ = char(0x80 | ((c >> 12) & 0x3F));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    }
    return o;
}

std::array<detail::ByteForm, 256> makeByteForms()
{
    std::array<detail::ByteForm, 256> forms{};
    for (std::size_t b = 0; b < 256; ++b) {
        const char32_t c = b == '\n' ? lineSeparator : notefile::cp1252Characters[b];
        char *const begin = forms[b].bytes;
        forms[b].size = static_cast<unsigned char>(putUtf8(begin, c) - begin);
    }
    return forms;
}

bool isContinuation(char b)
{
    return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

// Reads the character at p (before end), a lone surrogate or a byte that starts no character
// too, and moves p past it. The buffer only ever holds what fromText and convertNoteFile
// make, so a stray byte is read as U+FFFD rather than trusted.
char32_t readUtf8(const char *&p, const char *end)
{
    const auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80)
        return b;
    int more = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) {
        more = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3;
        c = b & 0x07;
    } else {
        return 0xFFFD;
    }
    if (end - p < more)
        return 0xFFFD;
    for (int i = 0; i < more; ++i) {
        if (!isContinuation(p[i]))
            return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
    }
    p += more;
    return c;
}

// What a buffer character is in a note's text: U+2028 is the note's lone LF, the held form
// is the note's own U+2028.
char32_t noteCharacter(char32_t c)
{
    if (c == lineSeparator)
        return U'\n';
    if (c == heldLineSeparator)
        return lineSeparator;
    return c;
}

// Calls visit(char32_t) with each note character of a buffer, soft ends left out; an ASCII
// run goes to ascii(const char *begin, const char *end) whole.
template <typename Ascii, typename Visit>
void forEachCharacter(std::string_view buffer, Ascii ascii, Visit visit)
{
    const char *p = buffer.data();
    const char *const end = p + buffer.size();
    while (p < end) {
        const char *run = p;
        while (p < end && static_cast<unsigned char>(*p) < 0x80 && *p != '\n')
            ++p;
        if (p != run)
            ascii(run, p);
        if (p == end)
            break;
        if (*p == '\n') {
            if (!isSoftEnd(buffer, std::size_t(p - buffer.data())))
                ascii(p, p + 1);
            ++p;
            continue;
        }
        visit(noteCharacter(readUtf8(p, end)));
    }
}

// The code page's byte for a character, or -1.
int noteFileByte(char32_t c)
{
    return c < 0x10000 ? notefile::detail::byteFor(char16_t(c)) : -1;
}

// The desktop text's units that the byte at i starts.
std::size_t unitsAt(std::string_view buffer, std::size_t i)
{
    const auto b = static_cast<unsigned char>(buffer[i]);
    if (b == '\r')
        return i + 1 < buffer.size() && buffer[i + 1] == '\n' ? 0 : 1;
    if (b == '\n')
        return isSoftEnd(buffer, i) ? 0 : 1;
    if ((b & 0xC0) == 0x80)
        return 0;
    return (b & 0xF8) == 0xF0 ? 2 : 1;
}

// Whether a CR LF has its CR just before position and its LF at it.
bool splitsLineEnd(std::string_view buffer, std::size_t position)
{
    return position > 0 && position < buffer.size() && buffer[position - 1] == '\r' &&
           buffer[position] == '\n';
}

// The offset of to less that of from, counted by the bytes' kinds alone, which the
// compiler does many at a time: a byte that starts a character is one unit, one that starts a
// character of four bytes one more (a surrogate pair), and every LF one less (the LF of a
// CR LF makes the pair one unit, a soft end is none).
std::size_t unitsBetween(std::string_view buffer, std::size_t from, std::size_t to)
{
    std::size_t units = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.data());
    for (std::size_t i = from; i < to; ++i) {
        const unsigned b = bytes[i];
        units += std::size_t((b & 0xC0) != 0x80) + std::size_t((b & 0xF8) == 0xF0) -
                 std::size_t(b == '\n');
    }
    // A CR LF that the range's edges cut: its CR counts for nothing, its LF for the pair.
    return units + std::size_t(splitsLineEnd(buffer, from)) -
           std::size_t(splitsLineEnd(buffer, to));
}

} // namespace

void OffsetIndex::markUpTo(std::string_view buffer, std::size_t mark)
{
    while (m_marks.size() <= mark && (m_marks.size() - 1) * MarkBytes < buffer.size()) {
        const std::size_t from = (m_marks.size() - 1) * MarkBytes;
        const std::size_t to = std::min(from + MarkBytes, buffer.size());
        m_marks.push_back(m_marks.back() + unitsBetween(buffer, from, to));
    }
}

std::size_t OffsetIndex::desktopOffset(std::string_view buffer, std::size_t position)
{
    position = std::min(position, buffer.size());
    markUpTo(buffer, position / MarkBytes);
    const std::size_t mark = std::min(position / MarkBytes, m_marks.size() - 1);
    std::size_t offset = m_marks[mark];
    for (std::size_t i = mark * MarkBytes; i < position; ++i)
        offset += unitsAt(buffer, i);
    return offset;
}

std::size_t OffsetIndex::bufferPosition(std::string_view buffer, std::size_t offset)
{
    // The last mark before the offset, the marks made as far as needed: the position sought
    // comes after it (a mark of the offset itself may stand just after the CR of a line end,
    // where the character sought begins).
    while (m_marks.back() < offset && (m_marks.size() - 1) * MarkBytes < buffer.size())
        markUpTo(buffer, m_marks.size());
    const auto first = std::lower_bound(m_marks.begin(), m_marks.end(), offset);
    const std::size_t mark =
        first == m_marks.begin() ? 0 : std::size_t(first - m_marks.begin()) - 1;
    std::size_t counted = m_marks[mark];
    for (std::size_t i = mark * MarkBytes; i < buffer.size(); ++i) {
        if (counted >= offset && !isContinuation(buffer[i]))
            return i;
        counted += unitsAt(buffer, i);
    }
    return buffer.size();
}

void OffsetIndex::changedAt(std::size_t position)
{
    // A mark counts the bytes before it, and the last of them only together with the byte at
    // the mark (a CR before an LF): it holds while the change begins after it.
    const std::size_t keep = position == 0 ? 1 : (position - 1) / MarkBytes + 1;
    if (m_marks.size() > keep)
        m_marks.resize(keep);
}

const detail::ByteForm *detail::byteForms()
{
    static const std::array<ByteForm, 256> forms = makeByteForms();
    return forms.data();
}

namespace {

// The bound for content of size bytes in which no byte takes more than its own: one line end
// more at the end, and soft ends, which come every dozen characters or more, or after every
// few tabs (a tab stop is 80 pixels), so one a tab. Scintilla counts one line more after the
// last line end.
BufferBound leastBufferBound(std::size_t size)
{
    const std::size_t softEnds = size / 12 + 1;
    return {size + 2 + softEnds, 2 + softEnds};
}

// The buffer and what comes with it: the content, held beside the buffer until converted and a
// second time while it is handed on, the conversion's chunk of a megabyte, and Scintilla's
// index of lines, about 16 bytes a line. Measured, a note of 100 MB in 1,000,000 lines took
// 287 MiB of address space beyond a short note's.
std::uint64_t holdingCost(std::uint64_t size, const BufferBound &buffer)
{
    return 2 * size + (std::uint64_t(1) << 20) + buffer.bytes + 16 * std::uint64_t(buffer.lines);
}

} // namespace

BufferBound noteFileBufferBound(std::string_view content)
{
    // A byte takes at most three bytes (two more), a CR or an LF at most two more; a CR ends a
    // line, and a tab may bring a soft end.
    BufferBound bound = leastBufferBound(content.size());
    for (const char b : content) {
        const auto u = static_cast<unsigned char>(b);
        const std::size_t tab = std::size_t(u == '\t');
        bound.bytes += 2 * std::size_t((u >= 0x80) | (u == '\n') | (u == '\r')) + tab;
        bound.lines += std::size_t(u == '\r') + tab;
    }
    return bound;
}

std::uint64_t noteFileHoldingCost(std::string_view content)
{
    return holdingCost(content.size(), noteFileBufferBound(content));
}

std::uint64_t leastNoteFileHoldingCost(std::uint64_t size)
{
    return holdingCost(size, leastBufferBound(std::size_t(size)));
}

std::string fromText(std::u16string_view text, LineFeed lineFeed)
{
    // Written a piece at a time into room reserved for mostly ASCII text: memory is touched
    // only as the bytes come, never for the three bytes a unit might take.
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    char piece[1 << 16];
    char *o = piece;
    const auto flush = [&] {
        out.append(piece, std::size_t(o - piece));
        o = piece;
    };
    const auto put = [&o](char32_t c) { o = putUtf8(o, c); };
    const auto lineEnd = [&o] {
        *o++ = '\r';
        *o++ = '\n';
    };
    notefile::forEachLine(text, [&](std::u16string_view line, bool ended) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Room for the largest form a unit or a pair takes.
            if (o - piece > std::ptrdiff_t(sizeof piece) - 8)
                flush();
            const char16_t u = line[i];
            if (u < 0x80 && u != u'\n') {
                *o++ = char(u);
            } else if (u == u'\n') {
                if (lineFeed == LineFeed::Text)
                    put(lineSeparator);
                else
                    lineEnd();
            } else if (u == lineSeparator) {
                put(heldLineSeparator);
            } else if (notefile::detail::isHighSurrogate(u) && i + 1 < line.size() &&
                       notefile::detail::isLowSurrogate(line[i + 1])) {
                put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(line[i + 1]) - 0xDC00));
                ++i;
            } else {
                put(u);
            }
        }
        if (ended) {
            if (o - piece > std::ptrdiff_t(sizeof piece) - 8)
                flush();
            lineEnd();
        }
    });
    flush();
    return out;
}

std::size_t toText(std::string_view buffer, char16_t *out)
{
    char16_t *o = out;
    forEachCharacter(
        buffer,
        [&o](const char *p, const char *end) {
            while (p < end)
                *o++ = char16_t(static_cast<unsigned char>(*p++));
        },
        [&o](char32_t c) {
            if (c >= 0x10000) {
                *o++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
                *o++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                *o++ = char16_t(c);
            }
        });
    return std::size_t(o - out);
}

void appendNoteFileBytes(std::string &out, std::string_view buffer, notefile::LostCharacters *lost)
{
    const std::size_t start = out.size();
    // Every note character takes at least one buffer byte and gives exactly one file byte.
    out.resize(start + buffer.size());
    char *o = out.data() + start;
    forEachCharacter(
        buffer,
        [&o](const char *p, const char *end) {
            for (; p < end; ++p)
                *o++ = *p;
        },
        [&o, lost](char32_t c) {
            const int b = noteFileByte(c);
            if (b >= 0) {
                *o++ = char(b);
                return;
            }
            *o++ = '?';
            if (lost)
                lost->note(c);
        });
    out.resize(std::size_t(o - out.data()));
}

void findLostCharacters(std::string_view buffer, notefile::LostCharacters &lost)
{
    forEachCharacter(
        buffer, [](const char *, const char *) {},
        [&lost](char32_t c) {
            if (noteFileByte(c) < 0)
                lost.note(c);
        });
}

std::size_t splitPoint(std::string_view buffer, std::size_t want)
{
    std::size_t at = std::min(want, buffer.size());
    while (at > 0 && at < buffer.size() && (isContinuation(buffer[at]) || buffer[at - 1] == '\r'))
        --at;
    return at;
}

} // namespace notebuffer
