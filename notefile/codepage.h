#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notefile {

// Note files hold Windows-1252. Every byte decodes to exactly one character and encodes back
// to itself; the five bytes the page leaves unassigned decode to the C1 controls of the same value.
std::u16string decodeCp1252(std::string_view bytes);
// The same into out, which has room for bytes.size() characters: a caller's own string (a
// QString, say) takes the text without a second copy.
void decodeCp1252(std::string_view bytes, char16_t *out);

// The character of each byte, as decodeCp1252 gives it.
extern const std::array<char16_t, 256> cp1252Characters;

// The distinct characters that an encoding could not hold, in order of first appearance, at
// most limit of them.
class LostCharacters
{
public:
    explicit LostCharacters(std::size_t limit) : m_limit(limit) {}
    void note(char32_t c)
    {
        if (c > 0x10FFFF)
            return;
        // One bit for each code point, made at the first character that is lost.
        if (m_seen.empty())
            m_seen.resize(0x110000);
        if (m_seen[c])
            return;
        m_seen[c] = true;
        if (m_found.size() < m_limit)
            m_found.push_back(c);
        else
            ++m_more;
    }
    // The first limit distinct characters, in order of first appearance.
    const std::vector<char32_t> &characters() const { return m_found; }
    // How many distinct characters came after those.
    std::size_t more() const { return m_more; }

private:
    std::size_t m_limit;
    std::vector<char32_t> m_found;
    std::vector<bool> m_seen;
    std::size_t m_more = 0;
};

// What a caller's own rule makes of a character that the page has no byte for: the bytes to
// write instead (at most two), and the character to report as lost, or 0 for none.
struct Substitute
{
    std::string_view bytes;
    char32_t lost = 0;
};

namespace detail {

// The byte for a character of 0x80..0x9F's table, or -1.
int upperByteFor(char16_t c);

// True for a character whose byte has its value.
constexpr bool ownByte(char16_t c)
{
    return c < 0x80 || (c >= 0xA0 && c < 0x100);
}

inline int byteFor(char16_t c)
{
    return ownByte(c) ? c : upperByteFor(c);
}

constexpr bool isHighSurrogate(char16_t c)
{
    return (c & 0xFC00) == 0xD800;
}

constexpr bool isLowSurrogate(char16_t c)
{
    return (c & 0xFC00) == 0xDC00;
}

constexpr std::ptrdiff_t run = 32;

// Writes the run of characters at p to out when each stands for its own byte; false, with
// nothing written, when one does not.
inline bool narrowRun(const char16_t *__restrict p, char *__restrict out)
{
    unsigned other = 0;
    for (std::ptrdiff_t i = 0; i < run; ++i)
        other |= unsigned(p[i] >= 0x100) | unsigned((p[i] & 0xFFE0) == 0x80);
    if (other)
        return false;
    for (std::ptrdiff_t i = 0; i < run; ++i)
        out[i] = char(p[i]);
    return true;
}

} // namespace detail

// Encodes text in one pass onto the end of bytes (std::string, or any string of char with
// size(), resize() and data(), such as a QByteArray), so that a caller can reuse one buffer for
// many texts. A character the page lacks first goes to rule(char16_t), which returns a
// Substitute or std::nullopt for the page's own treatment: one '?' (a surrogate pair counts as
// one character), noted in lost.
template <typename Bytes, typename Rule>
void appendCp1252(Bytes &bytes, std::u16string_view text, LostCharacters *lost, Rule rule)
{
    using Size = decltype(bytes.size());
    const std::ptrdiff_t n = std::ptrdiff_t(text.size());
    const std::size_t start = std::size_t(bytes.size());
    bytes.resize(Size(start + std::size_t(n)));
    char *out = bytes.data() + start;
    const char16_t *p = text.data();
    const char16_t *const end = p + n;
    while (p < end) {
        // Characters that stand for their own byte narrow a run at a time in loops that the
        // compiler vectorises, then one at a time up to the next other character.
        while (end - p >= detail::run && detail::narrowRun(p, out)) {
            p += detail::run;
            out += detail::run;
        }
        const char16_t *const stop = std::min(end, p + detail::run);
        while (p < stop && detail::ownByte(*p))
            *out++ = char(*p++);
        if (p == stop)
            continue;
        const char16_t c = *p;
        const int b = detail::byteFor(c);
        if (b >= 0) {
            *out++ = char(b);
            ++p;
            continue;
        }
        std::string_view put = "?";
        char32_t gone = c;
        if (const std::optional<Substitute> substitute = rule(c)) {
            put = substitute->bytes;
            gone = substitute->lost;
        } else if (detail::isHighSurrogate(c) && p + 1 < end && detail::isLowSurrogate(p[1])) {
            gone = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            ++p;
        }
        ++p;
        // Every character still to come needs a byte; only a substitute longer than one byte
        // can run short of that.
        const std::size_t used = std::size_t(out - bytes.data());
        const std::size_t needed = used + put.size() + std::size_t(end - p);
        if (needed > std::size_t(bytes.size())) {
            bytes.resize(Size(needed + std::size_t(n) / 16));
            out = bytes.data() + used;
        }
        for (const char x : put)
            *out++ = x;
        if (gone && lost)
            lost->note(gone);
    }
    bytes.resize(Size(out - bytes.data()));
}

// appendCp1252 into a new Bytes with room for reserve bytes more at the end.
template <typename Bytes = std::string, typename Rule>
Bytes encodeCp1252(std::u16string_view text, LostCharacters *lost, std::size_t reserve, Rule rule)
{
    Bytes bytes;
    bytes.reserve(decltype(bytes.size())(text.size() + reserve));
    appendCp1252(bytes, text, lost, rule);
    return bytes;
}

// Encodes text by the page's own rule: a character it cannot hold is written as one '?' and
// noted in lost when lost is given.
std::string encodeCp1252(std::u16string_view text, LostCharacters *lost = nullptr);

// The distinct characters of text that encodeCp1252 would turn into '?', in order of first
// appearance, at most limit of them. Empty when the text encodes without loss.
std::vector<char32_t> unencodableCharacters(std::u16string_view text, std::size_t limit);

} // namespace notefile
