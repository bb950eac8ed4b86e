#include "notefile.h"

#include "codepage.h"
#include "savefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace notefile {

namespace {

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendEscape(std::string &out, const char *format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

// Text in the C library's character set for LC_CTYPE (strerror's) as UTF-8; a byte that does
// not decode is shown as \xNN.
std::string localeTextToUtf8(const char *text)
{
    const std::string_view bytes(text);
    const char *codeset = ::nl_langinfo(CODESET);
    if (codeset && std::string_view(codeset) == "UTF-8")
        return std::string(bytes);
    std::string out;
    std::mbstate_t state{};
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, p, std::size_t(end - p), &state);
        if (n == std::size_t(-1) || n == std::size_t(-2) || n == 0) {
            appendEscape(out, "\\x%02x", static_cast<unsigned char>(*p));
            state = std::mbstate_t{};
            ++p;
            continue;
        }
        appendUtf8(out, char32_t(c));
        p += n;
    }
    return out;
}

} // namespace

FileError::FileError(std::string path, int errorCode)
    : FileError(std::move(path), errorCode, localeTextToUtf8(std::strerror(errorCode)))
{}

FileError::FileError(std::string path, std::string reason)
    : FileError(std::move(path), 0, std::move(reason))
{}

FileError::FileError(std::string path, int errorCode, std::string reason)
    : m_path(std::move(path)), m_errorCode(errorCode), m_reason(std::move(reason)),
      m_what(message())
{}

std::string FileError::message() const
{
    return printablePath(m_path) + ": " + m_reason;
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

std::string printablePath(std::string_view path)
{
    std::string text;
    text.reserve(path.size());
    const auto *p = reinterpret_cast<const unsigned char *>(path.data());
    const auto *const end = p + path.size();
    while (p < end) {
        const auto [c, length] = decodeUtf8(p, end);
        if (length == 0) {
            appendEscape(text, "\\x%02x", *p);
            ++p;
            continue;
        }
        if (c == u'\\')
            text += "\\\\";
        else if (c < 0x80 && mustEscape(c))
            appendEscape(text, "\\x%02x", unsigned(c));
        else if (mustEscape(c))
            appendEscape(text, "\\u%04x", unsigned(c));
        else
            text.append(reinterpret_cast<const char *>(p), std::size_t(length));
        p += length;
    }
    return text;
}

namespace {

// One read, retried when a signal interrupts it; throws FileError.
std::size_t readSome(int fd, const std::string &path, char *into, std::size_t size)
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
bool couldBeHeld(std::int64_t size)
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages <= 0 || pageSize <= 0 || size / pageSize < pages / 2;
}

FileError tooLarge(const std::string &path, std::int64_t sizeLimit)
{
    return FileError(path,
                     "File too large (the limit is " +
                         (sizeLimit % (1 << 20) == 0 ? std::to_string(sizeLimit >> 20) + " MiB"
                                                     : std::to_string(sizeLimit) + " bytes") +
                         ")");
}

} // namespace

std::string readFile(const std::string &path, std::int64_t sizeLimit,
                     const std::function<void(std::int64_t)> &sized)
{
    struct stat st = {};
    const Fd fd = openRegularFile(path, O_RDONLY, st);
    if (st.st_size > sizeLimit)
        throw tooLarge(path, sizeLimit);
    if (!couldBeHeld(st.st_size))
        throw FileError(path, "File too large to hold in memory");
    if (sized)
        sized(st.st_size);
    try {
        // One byte more than the size, so that a file that grew meanwhile is still read to
        // its end.
        std::string bytes(std::size_t(st.st_size) + 1, '\0');
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size())
                bytes.resize(bytes.size() * 2);
            const std::size_t n =
                readSome(fd.get(), path, bytes.data() + used, bytes.size() - used);
            if (n == 0)
                break;
            used += n;
            if (std::int64_t(used) > sizeLimit)
                throw tooLarge(path, sizeLimit);
        }
        bytes.resize(used);
        return bytes;
    } catch (const std::bad_alloc &) {
        throw FileError(path, ENOMEM);
    }
}

namespace {

// Whether line, a view into bytes, is followed there by CR LF, as every line of display text is.
bool followedByLineEnd(std::string_view bytes, std::string_view line)
{
    const std::size_t end = std::size_t(line.data() - bytes.data()) + line.size();
    return bytes.substr(end, LineEnd.size()) == LineEnd;
}

} // namespace

NoteLines::NoteLines(std::string content) : m_content(std::move(content))
{
    const std::string_view bytes = m_content;
    // The lines counted first, so that the list of lines is made once at its size.
    m_lines.reserve(countLines(bytes));
    forEachLine(bytes, [&](std::string_view line) {
        m_lines.emplace_back(std::size_t(line.data() - bytes.data()), line.size());
        if (!followedByLineEnd(bytes, line))
            m_endsInCrLf = false;
    });
}

std::vector<std::string_view> NoteLines::lines() const
{
    std::vector<std::string_view> views;
    views.reserve(m_lines.size());
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        views.push_back((*this)[i]);
    return views;
}

NoteLines ReadNoteLines(const std::string &path, std::int64_t sizeLimit)
{
    std::string content = readFile(path, sizeLimit);
    try {
        return NoteLines(std::move(content));
    } catch (const std::bad_alloc &) {
        throw FileError(path, ENOMEM);
    }
}

std::string JoinNoteLines(NoteLines &&lines)
{
    // A file whose every line ends in CR LF is its own display text; it is taken, not copied.
    if (lines.m_endsInCrLf) {
        lines.m_lines.clear();
        return std::move(lines.m_content);
    }
    return JoinNoteLines(lines.lines());
}

std::string JoinNoteLines(const std::vector<std::string_view> &lines)
{
    std::size_t size = 0;
    for (const std::string_view line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string_view line : lines) {
        text += line;
        text += LineEnd;
    }
    return text;
}

std::size_t countLines(std::string_view bytes)
{
    std::size_t lines = 0;
    forEachLine(bytes, [&lines](std::string_view) { ++lines; });
    return lines;
}

bool IsShowLine(std::string_view line)
{
    // Only ASCII letters fold.
    static constexpr char word[] = "#SHOW";
    if (line.size() != 5)
        return false;
    for (std::size_t i = 0; i < 5; ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

NoteDirectives readDirectives(const std::string &path, std::int64_t sizeLimit)
{
    struct stat st = {};
    const Fd fd = openRegularFile(path, O_RDONLY, st);
    NoteDirectives directives;
    if (st.st_size > sizeLimit)
        return directives;
    // Reads as large as cat's and larger: a suppressed note is read whole for its lines, and a
    // folder may hold fifty notes of the largest size shown, whose reading then costs what the
    // number of reads costs. A small note takes a small buffer from the heap.
    const std::size_t chunkSize =
        std::size_t(std::min<std::int64_t>(std::int64_t(256) << 10, st.st_size + 1));
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
    // The line being read while it may be a directive line, and its length.
    std::string head;
    std::size_t length = 0;
    bool candidate = false;
    const auto endLine = [&] {
        if (candidate)
            if (const std::optional<Directive> directive = parseDirective(head))
                directives.add(*directive);
        head.clear();
        length = 0;
        candidate = false;
    };
    LineSplitter<char> lines;
    // A read that reaches the size the file had when it was opened is the last one.
    std::int64_t left = st.st_size;
    std::size_t n = 0;
    for (; left > 0 && (n = readSome(fd.get(), path, chunk.get(), chunkSize)) > 0;
         left -= std::int64_t(n)) {
        lines.feed(std::string_view(chunk.get(), n), [&](std::string_view part, bool ended) {
            // Only a line that starts with '#' and is short enough can be one.
            if (length == 0)
                candidate = !part.empty() && part.front() == '#';
            if (candidate && length + part.size() <= LongestDirectiveLine)
                head += part;
            else
                candidate = false;
            length += part.size();
            if (ended)
                endLine();
        });
    }
    endLine();
    return directives;
}

ShownNote shownNote(std::string content)
{
    ShownNote note;
    std::size_t size = 0;
    bool inDisplayForm = true;
    bool anyDirective = false;
    const std::string_view bytes = content;
    const auto directiveOf = [](std::string_view line) {
        return line.empty() || line[0] != '#' ? std::nullopt : parseDirective(line);
    };
    forEachLine(bytes, [&](std::string_view line) {
        if (!followedByLineEnd(bytes, line))
            inDisplayForm = false;
        if (const std::optional<Directive> directive = directiveOf(line)) {
            note.directives.add(*directive);
            anyDirective = true;
        } else {
            size += line.size() + 2;
        }
    });
    if (inDisplayForm && !anyDirective) {
        note.text = std::move(content);
        return note;
    }
    note.text.reserve(size);
    forEachLine(bytes, [&](std::string_view line) {
        if (!directiveOf(line)) {
            note.text += line;
            note.text += LineEnd;
        }
    });
    return note;
}

void WriteNote(const std::string &path, std::u16string_view text)
{
    std::string bytes =
        encodeCp1252(text, nullptr, 2, [](char16_t) { return std::optional<Substitute>(); });
    bytes += LineEnd;
    saveFile(path, bytes);
}

} // namespace notefile
