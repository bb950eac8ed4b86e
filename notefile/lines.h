#pragma once

// The line rule of the note format: a line ends at CR or at CR LF; an LF that does not directly
// follow a CR is text of its line; a line end at the very end of a text starts no further
// line, so empty text has no lines. Every reader of lines, forwards or backwards, whole or in
// chunks, goes through LineEndChar, afterLineEnd and isLine below, which alone state it.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string.h>
#include <string_view>
#include <type_traits>
#include <vector>

namespace notefile {

// What follows every line of a note file that the programs write.
inline constexpr std::string_view LineEnd = "\r\n";

// The character that ends a line.
template <typename Char> inline constexpr Char LineEndChar = Char('\r');

// The text that follows a line end, without the LF that belongs to that line end.
template <typename Char>
constexpr std::basic_string_view<Char> afterLineEnd(std::basic_string_view<Char> rest)
{
    if (!rest.empty() && rest.front() == Char('\n'))
        rest.remove_prefix(1);
    return rest;
}

// Whether text, followed by a line end or not (ended), is a line: the text after the last line
// end is one only when it holds something.
template <typename Char> constexpr bool isLine(std::basic_string_view<Char> text, bool ended)
{
    return ended || !text.empty();
}

// The first line end character in [p, end), or end.
inline const char *findLineEnd(const char *p, const char *end)
{
    const void *found = std::memchr(p, LineEndChar<char>, std::size_t(end - p));
    return found ? static_cast<const char *>(found) : end;
}

inline const char16_t *findLineEnd(const char16_t *p, const char16_t *end)
{
    return std::find(p, end, LineEndChar<char16_t>);
}

// The last line end character in [begin, end), or null.
inline const char *findLastLineEnd(const char *begin, const char *end)
{
    return static_cast<const char *>(::memrchr(begin, LineEndChar<char>, std::size_t(end - begin)));
}

// Splits a text given whole or in successive chunks into the parts of its lines, in order.
template <typename Char> class LineSplitter
{
public:
    using View = std::basic_string_view<Char>;

    // Calls part(View text, bool ended) for each part of a line that chunk holds: the rest of
    // a line up to its line end (ended true), or up to the chunk's end (ended false), when the
    // line goes on in the next chunk or the text ends there. The views point into chunk. The
    // parts of a line, joined, are the line; a text's last line, if no line end follows it, is
    // the parts given since the last ended one.
    template <typename Part> void feed(View chunk, Part part)
    {
        // An empty chunk leaves a line end at the end of the one before still open to its LF.
        if (chunk.empty())
            return;
        if (m_afterLineEnd)
            chunk = afterLineEnd(chunk);
        m_afterLineEnd = false;
        for (;;) {
            const Char *const begin = chunk.data();
            const Char *const end = begin + chunk.size();
            const Char *const stop = findLineEnd(begin, end);
            if (stop == end) {
                // The start of the last line, or of one that the next chunk goes on with; an
                // empty one is neither.
                if (isLine(chunk, false))
                    part(chunk, false);
                return;
            }
            part(View(begin, std::size_t(stop - begin)), true);
            chunk = View(stop + 1, std::size_t(end - stop - 1));
            if (chunk.empty()) {
                m_afterLineEnd = true;
                return;
            }
            chunk = afterLineEnd(chunk);
        }
    }

private:
    // The last chunk's last line end may go on with an LF at the start of the next chunk.
    bool m_afterLineEnd = false;
};

namespace detail {

template <typename Char, typename Visit>
void forEachLine(std::basic_string_view<Char> text, Visit visit)
{
    LineSplitter<Char>().feed(text, [&visit](std::basic_string_view<Char> line, bool ended) {
        if constexpr (std::is_invocable_v<Visit, std::basic_string_view<Char>, bool>)
            visit(line, ended);
        else
            visit(line);
    });
}

} // namespace detail

// Calls visit(std::string_view line) for each line of bytes, in order, or visit(line, ended),
// where ended is false only for a last line that no line end follows.
template <typename Visit> void forEachLine(std::string_view bytes, Visit visit)
{
    detail::forEachLine<char>(bytes, visit);
}

// The same for the characters of a note (std::u16string_view lines).
template <typename Visit> void forEachLine(std::u16string_view text, Visit visit)
{
    detail::forEachLine<char16_t>(text, visit);
}

// True when text ends in a line end, so that what is appended to it starts a line of its own.
// False for empty text.
inline bool endsWithLineEnd(std::string_view text)
{
    // A line end is at most two bytes: the last two tell.
    bool ended = false;
    LineSplitter<char>().feed(text.substr(text.size() - std::min<std::size_t>(text.size(), 2)),
                              [&ended](std::string_view, bool lineEnded) { ended = lineEnded; });
    return ended;
}

// Calls visit(std::string_view line) for the lines that chunks hold, from the last line to the
// first, by the same rule as forEachLine. chunks.previous() gives the chunk just before the
// one it gave last (the text's last chunk at first), and an empty view once the start is
// reached. A line longer than longest is passed over as it streams by and never held, so
// memory stays at longest + 1 bytes beside the chunk. The view that visit gets lasts only as
// long as the call. The scan stops early when visit returns false.
template <typename Chunks, typename Visit>
void forEachLineFromEnd(Chunks &chunks, std::size_t longest, Visit visit)
{
    // The bytes of the line being read that later chunks held: the end of the line, kept at
    // the end of the buffer. One byte more than longest holds the LF of a CR LF before it.
    const std::size_t capacity = longest + 1;
    std::vector<char> carried(capacity);
    std::size_t carriedSize = 0;
    // The line being read is longer than any that visit takes.
    bool tooLong = false;
    // The line being read ends at the end of the text rather than at a line end.
    bool last = true;
    const auto carry = [&](const char *from, std::size_t size) {
        if (tooLong || carriedSize + size > capacity) {
            tooLong = true;
            return;
        }
        carriedSize += size;
        std::memcpy(carried.data() + (capacity - carriedSize), from, size);
    };
    // The text from just after a line end (or the start of the text) to the end of the line.
    const auto finish = [&](std::string_view text, bool afterEnd) {
        if (afterEnd)
            text = afterLineEnd(text);
        const bool take = !tooLong && isLine(text, !last) && text.size() <= longest;
        carriedSize = 0;
        tooLong = false;
        last = false;
        return !take || visit(text);
    };
    const auto carriedText = [&] {
        return std::string_view(carried.data() + (capacity - carriedSize), carriedSize);
    };

    for (std::string_view chunk = chunks.previous(); !chunk.empty(); chunk = chunks.previous()) {
        const char *const begin = chunk.data();
        const char *p = begin + chunk.size();
        while (p > begin) {
            const char *const stop = findLastLineEnd(begin, p);
            if (!stop) {
                carry(begin, std::size_t(p - begin));
                break;
            }
            bool go;
            if (carriedSize == 0 && !tooLong) {
                go = finish(std::string_view(stop + 1, std::size_t(p - stop - 1)), true);
            } else {
                carry(stop + 1, std::size_t(p - stop - 1));
                go = finish(tooLong ? std::string_view() : carriedText(), true);
            }
            if (!go)
                return;
            p = stop;
        }
    }
    finish(tooLong ? std::string_view() : carriedText(), false);
}

} // namespace notefile
