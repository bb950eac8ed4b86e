// Round-trip oracle for the text box's buffer: for any note file's content, the buffer made from
// it, laid out with soft ends in pieces as a load makes it, gives back the note's bytes (each
// line followed by CR LF) whatever the pieces; its size and its lines never pass the estimate
// that the box allocates from and asks the room for; no buffer line passes SoftLineBytes; and
// after an edit anywhere, laying out again from the edit gives the layout of the whole new text.
#include "notebuffer/linebreaks.h"
#include "notebuffer/notebuffer.h"
#include "softends.h"

#include "notefile/lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace notebuffer;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Widths like the box's font: glyphs of 2 to 14 pixels, lines of 273.
TextWidths widths()
{
    return TextWidths(273, 79.4, 3.6, [](char32_t c) { return 2.0 + double(c % 13); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view content(reinterpret_cast<const char *>(data), size);
    TextWidths w = widths();
    LineBreaker breaker(w);
    std::string laid;
    check(convertNoteFile(content, [&](std::string_view piece) {
        breaker.add(piece);
        laid += breaker.take();
        return true;
    }));
    laid += breaker.output();
    const BufferBound bound = noteFileBufferBound(content);
    check(laid.size() <= bound.bytes);
    check(std::size_t(std::count(laid.begin(), laid.end(), '\n')) + 1 <= bound.lines);

    std::string expected;
    notefile::forEachLine(content, [&](std::string_view line) {
        expected += line;
        expected += "\r\n";
    });
    std::string back;
    appendNoteFileBytes(back, laid, nullptr);
    check(back == expected);

    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= laid.size(); ++i) {
        if (i == laid.size() || laid[i] == '\n') {
            check(i - lineStart <= SoftLineBytes + 1);
            lineStart = i + 1;
        }
    }

    // An edit: the input's first bytes choose where and how much to remove, and put "x y"
    // there, as Scintilla would, among the soft ends.
    if (size >= 3 && !laid.empty()) {
        std::size_t from = (std::size_t(data[0]) << 8 | data[1]) % laid.size();
        std::size_t to = std::min(laid.size(), from + data[2] % 16);
        const auto inside = [&](std::size_t at) {
            return at > 0 && at < laid.size() &&
                   ((static_cast<unsigned char>(laid[at]) & 0xC0) == 0x80 || laid[at - 1] == '\r');
        };
        while (inside(from))
            --from;
        while (inside(to))
            ++to;
        std::string edited = laid;
        edited.replace(from, to - from, "x y");
        const Relayout again =
            relayout(w, edited.size(), from, from + 3, [&](std::size_t at, std::size_t bytes) {
                return std::string_view(edited).substr(at, bytes);
            });
        edited.replace(again.start, again.end - again.start, again.bytes);
        LineBreaker whole(w);
        whole.add(withoutSoftEnds(edited));
        check(edited == whole.output());
    }
    return 0;
}
