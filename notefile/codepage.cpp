#include "codepage.h"

#include <algorithm>
#include <array>

namespace notefile {

namespace {

// Bytes 0x80 to 0x9F; every other byte is the Latin-1 character of the same value.
constexpr std::array<char16_t, 32> upperControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr bool isUpperControl(char16_t c)
{
    return (c & 0xFFE0) == 0x80;
}

constexpr std::array<char16_t, 256> makeCharacters()
{
    std::array<char16_t, 256> characters = {};
    for (std::size_t b = 0; b < characters.size(); ++b)
        characters[b] = isUpperControl(char16_t(b)) ? upperControls[b - 0x80] : char16_t(b);
    return characters;
}

} // namespace

const std::array<char16_t, 256> cp1252Characters = makeCharacters();

int detail::upperByteFor(char16_t c)
{
    for (std::size_t i = 0; i < upperControls.size(); ++i) {
        if (upperControls[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

QString decodeCp1252(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    QString text(n, Qt::Uninitialized);
    char16_t *const out = reinterpret_cast<char16_t *>(text.data());
    const auto *const in = reinterpret_cast<const unsigned char *>(bytes.data());
    // Blocks without a byte in 0x80..0x9F widen in a loop that the compiler vectorises; only
    // the other blocks need the table.
    constexpr qsizetype block = 64;
    for (qsizetype start = 0; start < n; start += block) {
        const qsizetype end = std::min(n, start + block);
        unsigned char upper = 0;
        for (qsizetype i = start; i < end; ++i) {
            out[i] = in[i];
            upper |= (in[i] & 0xE0) == 0x80;
        }
        if (upper) {
            for (qsizetype i = start; i < end; ++i) {
                if (isUpperControl(out[i]))
                    out[i] = upperControls[out[i] - 0x80];
            }
        }
    }
    return text;
}

QByteArray encodeCp1252(QStringView text, LostCharacters *lost)
{
    return encodeCp1252(text, lost, 0, [](char16_t) { return std::optional<Substitute>(); });
}

} // namespace notefile
