#include "notefile/codepage.h"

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

std::u16string decodeCp1252(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    decodeCp1252(bytes, text.data());
    return text;
}

namespace {

constexpr std::ptrdiff_t block = 64;

// Widens up to one block; true when it holds a byte in 0x80..0x9F. A full block has a fixed
// trip count and the two sides cannot overlap, so the compiler vectorises it even at -O2.
template <std::ptrdiff_t Size>
bool widen(const unsigned char *__restrict in, char16_t *__restrict out, std::ptrdiff_t size = Size)
{
    unsigned char upper = 0;
    for (std::ptrdiff_t i = 0; i < (Size > 0 ? Size : size); ++i) {
        out[i] = in[i];
        upper |= (in[i] & 0xE0) == 0x80;
    }
    return upper;
}

} // namespace

void decodeCp1252(std::string_view bytes, char16_t *out)
{
    const std::ptrdiff_t n = std::ptrdiff_t(bytes.size());
    const auto *const in = reinterpret_cast<const unsigned char *>(bytes.data());
    // Blocks without a byte in 0x80..0x9F only widen; only the other blocks need the table.
    for (std::ptrdiff_t start = 0; start < n; start += block) {
        const std::ptrdiff_t size = std::min(block, n - start);
        const bool upper = size == block ? widen<block>(in + start, out + start)
                                         : widen<0>(in + start, out + start, size);
        if (upper) {
            for (std::ptrdiff_t i = start; i < start + size; ++i) {
                if (isUpperControl(out[i]))
                    out[i] = upperControls[out[i] - 0x80];
            }
        }
    }
}

std::string encodeCp1252(std::u16string_view text, LostCharacters *lost)
{
    return encodeCp1252<std::string>(text, lost, 0,
                                     [](char16_t) { return std::optional<Substitute>(); });
}

std::vector<char32_t> unencodableCharacters(std::u16string_view text, std::size_t limit)
{
    LostCharacters lost(limit);
    encodeCp1252(text, &lost);
    return lost.characters();
}

} // namespace notefile
