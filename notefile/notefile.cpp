#include "notefile/notefile.h"

#include "notefile/codepage.h"
#include "notefile/savefile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace notefile {

namespace {

// A note is held as its content and the text box's buffer beside it, which takes at least one
// byte for each byte of the file; one that needs more than the machine's memory could only end
// in an allocation failure, or worse, in the kernel killing the program part-way through
// reading it.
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
        std::string bytes;
        if (!readToEnd(fd.get(), bytes, std::size_t(st.st_size), std::size_t(sizeLimit)))
            throw FileError(path, errno);
        if (std::int64_t(bytes.size()) > sizeLimit)
            throw tooLarge(path, sizeLimit);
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
