// Round-trip oracle for the note file format: for any bytes, lines hold no CR, the lines split
// from the bytes fed in chunks are the lines of the bytes whole, the code page
// gives back every byte, and saving the display text then reading it back gives the same lines
// plus one empty line. Joining a note's lines gives the same text by either way, the board's
// text is the join of the lines that are not "#SHOW" lines, and a save in chunks writes the
// same file as a save of the bytes whole.
#include "notefile/codepage.h"
#include "notefile/notefile.h"
#include "notefile/savefile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string scratchPath()
{
    // A memory-backed folder keeps each save's fsync cheap.
    struct stat st = {};
    const std::string base = ::stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
    return base + "/fuzz_notefile." + std::to_string(::getpid());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string path = scratchPath();
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    const notefile::NoteLines lines(bytes);
    const std::vector<std::string_view> views = lines.lines();
    for (const std::string_view line : views)
        check(line.find('\r') == std::string_view::npos);
    const std::size_t chunk = 1 + (size > 0 ? data[0] % 16 : 0);
    std::vector<std::string> chunkLines;
    bool open = false;
    notefile::LineSplitter<char> splitter;
    for (std::size_t at = 0; at < size; at += chunk) {
        splitter.feed(std::string_view(bytes).substr(at, chunk),
                      [&](std::string_view part, bool ended) {
                          if (!open)
                              chunkLines.emplace_back();
                          chunkLines.back() += part;
                          open = !ended;
                      });
    }
    check(std::equal(chunkLines.begin(), chunkLines.end(), views.begin(), views.end()));
    check(notefile::encodeCp1252(notefile::decodeCp1252(bytes)) == bytes);

    // The shortcut for a note already in display form gives the same text as the plain join.
    const std::string text = notefile::JoinNoteLines(views);
    check(notefile::JoinNoteLines(notefile::NoteLines(bytes)) == text);

    // The board's text leaves out the directive lines, and only those; the streamed reading of
    // the file finds the same directives.
    std::vector<std::string_view> shownLines;
    bool show = false;
    std::size_t directives = 0;
    for (const std::string_view line : views) {
        const std::optional<notefile::Directive> directive = notefile::parseDirective(line);
        if (!directive)
            shownLines.push_back(line);
        else
            ++directives;
        show = show || notefile::IsShowLine(line);
    }
    const notefile::ShownNote shown = notefile::shownNote(bytes);
    check(shown.text == notefile::JoinNoteLines(shownLines));
    check(shown.directives.show == show);
    check(shown.directives.from.size() + shown.directives.until.size() +
              shown.directives.groups.size() + (show ? 1 : 0) <=
          directives);

    notefile::WriteNote(path, notefile::decodeCp1252(text));
    std::vector<std::string_view> expected = views;
    expected.emplace_back();
    const notefile::NoteLines back = notefile::ReadNoteLines(path);
    check(back.lines() == expected);

    const std::string whole = text + "\r\n";
    notefile::saveFile(path, [&](const notefile::ChunkSink &put) {
        for (std::size_t at = 0; at < whole.size(); at += chunk) {
            if (!put(std::string_view(whole).substr(at, chunk)))
                return false;
        }
        return true;
    });
    check(notefile::readFile(path) == whole);
    check(notefile::readDirectives(path) == notefile::shownNote(whole).directives);
    return 0;
}
