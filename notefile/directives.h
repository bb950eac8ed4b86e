#pragma once

// The directive lines of a note: "#SHOW", and the conditions "#FROM", "#UNTIL" and "#GROUP".
// A directive line is the keyword in any letter case, then, for a condition, one space and its
// value, and nothing else: no blank before or after, the fields of a value separated by single
// spaces. A line that looks like one but does not parse is an ordinary line of the note's text,
// so that a typing mistake shows the note rather than hiding it.
//
//   #FROM YYYY-MM-DD [HH:MM]    shown from that local time on; a date alone is its 00:00
//   #UNTIL YYYY-MM-DD [HH:MM]   shown until that minute begins; a date alone, to its end
//   #GROUP NAME [NAME ...]      shown only to members of one of the groups
//
// The board leaves every directive line out of the note it shows; the editor treats them as
// text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notefile {

// A minute of local time, as a directive names it.
struct LocalMinute
{
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
    int hour = 0;
    int minute = 0;
    bool operator==(const LocalMinute &) const = default;
};

struct Directive
{
    enum class Kind { Show, From, Until, Group };
    Kind kind = Kind::Show;
    // For From and Until: the minute it names; a date alone is 00:00 of that day for From and
    // 00:00 of the next day for Until.
    LocalMinute at;
    // For Group: the names, in the line's order.
    std::vector<std::string> groups;
};

// A directive line longer than this is an ordinary line.
inline constexpr std::size_t LongestDirectiveLine = 4096;

// The directive that line is, if it is one.
std::optional<Directive> parseDirective(std::string_view line);

// Whether line starts with a directive's keyword (in any case, blanks before it allowed),
// whether or not it parses: a line that an administrator most likely meant as one.
bool looksLikeDirective(std::string_view line);

// What a note's directive lines say, in file order.
struct NoteDirectives
{
    bool show = false;
    std::vector<LocalMinute> from;
    std::vector<LocalMinute> until;
    // One list of names for each #GROUP line.
    std::vector<std::vector<std::string>> groups;

    void add(const Directive &directive);
    bool operator==(const NoteDirectives &) const = default;
};

} // namespace notefile
