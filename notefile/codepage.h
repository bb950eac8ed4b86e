#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace notefile {

// Note files hold Windows-1252. Every byte decodes to exactly one character and encodes back
// to itself; the five bytes the page leaves unassigned decode to the C1 controls of the same value.
QString decodeCp1252(QByteArrayView bytes);
// The same into out, which has room for bytes.size() characters.
void decodeCp1252(QByteArrayView bytes, char16_t *out);

// The character of each byte, as decodeCp1252 gives it.
extern const std::array<char16_t, 256> cp1252Characters;

// The distinct characters that an encoding could not hold, in order of first appearance, at
// most limit of them.
class LostCharacters
{
public:
    explicit LostCharacters(qsizetype limit) : m_limit(limit) {}
    void note(char32_t c)
    {
        if (m_found.size() < m_limit && !m_found.contains(c))
            m_found.append(c);
    }
    const QList<char32_t> &characters() const { return m_found; }

private:
    qsizetype m_limit;
    QList<char32_t> m_found;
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

constexpr qsizetype run = 32;

// Writes the run of characters at p to out when each stands for its own byte; false, with
// nothing written, when one does not.
inline bool narrowRun(const char16_t *__restrict p, char *__restrict out)
{
    unsigned other = 0;
    for (qsizetype i = 0; i < run; ++i)
        other |= unsigned(p[i] >= 0x100) | unsigned((p[i] & 0xFFE0) == 0x80);
    if (other)
        return false;
    for (qsizetype i = 0; i < run; ++i)
        out[i] = char(p[i]);
    return true;
}

} // namespace detail

// Encodes text in one pass, with room for reserve bytes more at the end. A character the page
// lacks first goes to rule(char16_t), which returns a Substitute or std::nullopt for the
// page's own treatment: one '?' (a surrogate pair counts as one character), noted in lost.
template <typename Rule>
QByteArray encodeCp1252(QStringView text, LostCharacters *lost, qsizetype reserve, Rule rule)
{
    const qsizetype n = text.size();
    QByteArray bytes(n + reserve, Qt::Uninitialized);
    char *out = bytes.data();
    const char16_t *p = text.utf16();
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
        } else if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
            gone = QChar::surrogateToUcs4(c, p[1]);
            ++p;
        }
        ++p;
        // Every character still to come needs a byte and the caller its reserve; only a
        // substitute longer than one byte can run short of that.
        const qsizetype used = out - bytes.data();
        const qsizetype needed = used + qsizetype(put.size()) + (end - p) + reserve;
        if (needed > bytes.size()) {
            bytes.resize(needed + n / 16);
            out = bytes.data() + used;
        }
        for (const char x : put)
            *out++ = x;
        if (gone && lost)
            lost->note(gone);
    }
    bytes.truncate(out - bytes.data());
    return bytes;
}

// Encodes text by the page's own rule: a character it cannot hold is written as one '?' and
// noted in lost when lost is given.
QByteArray encodeCp1252(QStringView text, LostCharacters *lost = nullptr);

// The distinct characters of text that encodeCp1252 would turn into '?', in order of first
// appearance, at most limit of them. Empty when the text encodes without loss.
QList<char32_t> unencodableCharacters(QStringView text, qsizetype limit);

} // namespace notefile
