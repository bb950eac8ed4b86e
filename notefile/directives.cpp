/*
 * Turns one line of a note into a Directive, or reports that it is not one, and gathers the parsed
 * results for a whole note. parseDirective is strict: it checks length, the leading '#' and
 * spacing before it hands a date to parseMinute or splits the group names. looksLikeDirective is
 * deliberately looser and matches the keyword alone, so a line can pass it and still fail to
 * parse. Nothing here keeps state between calls except the NoteDirectives that add fills.
 */
#include "notefile/directives.h"

#include "notefile/notefile.h"

#include <algorithm>
#include <iterator>

namespace notefile {

namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Only text is folded, so word must already be in upper case.
bool equalsFolded(std::string_view text, std::string_view word)
{
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                    [](char a, char b) { return upper(a) == b; });
}

// The number that digits spell, or -1 when they are not all digits.
int number(std::string_view digits)
{
    int n = 0;
    for (const char c : digits) {
        // Signs and blanks fail here too, so "-1" or " 5" gives -1, which the range checks in
        // parseMinute reject.
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// month must be 1 to 12, as it indexes the table; parseMinute tests it first and relies on
// short-circuiting.
int daysIn(int month, int year)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM"; a date alone is its 00:00, or for an end the next
// day's 00:00.
std::optional<LocalMinute> parseMinute(std::string_view value, bool end)
{
    // The two exact lengths make the fixed positions read below valid.
    if (value.size() != 10 && value.size() != 16)
        return std::nullopt;
    if (value[4] != '-' || value[7] != '-' ||
        (value.size() == 16 && (value[10] != ' ' || value[13] != ':')))
        return std::nullopt;
    LocalMinute at{number(value.substr(0, 4)), number(value.substr(5, 2)),
                   number(value.substr(8, 2)), 0, 0};
    if (at.year < 0 || at.month < 1 || at.month > 12 || at.day < 1 ||
        at.day > daysIn(at.month, at.year))
        return std::nullopt;
    if (value.size() == 16) {
        at.hour = number(value.substr(11, 2));
        at.minute = number(value.substr(14, 2));
        if (at.hour < 0 || at.hour > 23 || at.minute < 0 || at.minute > 59)
            return std::nullopt;
    } else if (end && ++at.day > daysIn(at.month, at.year)) {
        // Carries the day past the month's end: an end of 2023-12-31 becomes day 32, then
        // 2024-01-01 00:00. With 2024-02-28 the day becomes 29, which a leap February has, so
        // nothing carries.
        at.day = 1;
        if (++at.month > 12) {
            at.month = 1;
            ++at.year;
        }
    }
    return at;
}

constexpr std::string_view keywords[] = {"SHOW", "FROM", "UNTIL", "GROUP"};

} // namespace

std::optional<Directive> parseDirective(std::string_view line)
{
    if (line.size() > LongestDirectiveLine || line.empty() || line[0] != '#')
        return std::nullopt;
    // Tested before the search for a space, since a line without one is rejected below.
    if (IsShowLine(line))
        return Directive{};
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view keyword = line.substr(1, space - 1);
    const std::string_view value = line.substr(space + 1);
    // One space between fields, none at either end, no tab anywhere.
    if (value.empty() || value.front() == ' ' || value.back() == ' ' ||
        value.find("  ") != std::string_view::npos || line.find('\t') != std::string_view::npos)
        return std::nullopt;
    Directive directive;
    if (equalsFolded(keyword, "FROM") || equalsFolded(keyword, "UNTIL")) {
        directive.kind =
            equalsFolded(keyword, "FROM") ? Directive::Kind::From : Directive::Kind::Until;
        const std::optional<LocalMinute> at =
            parseMinute(value, directive.kind == Directive::Kind::Until);
        if (!at)
            return std::nullopt;
        directive.at = *at;
        return directive;
    }
    if (!equalsFolded(keyword, "GROUP"))
        return std::nullopt;
    directive.kind = Directive::Kind::Group;
    // The spacing checks above mean that no name is empty. After the last name, at becomes
    // value.size() + 1, which ends the loop.
    for (std::size_t at = 0; at <= value.size();) {
        std::size_t next = value.find(' ', at);
        if (next == std::string_view::npos)
            next = value.size();
        directive.groups.emplace_back(value.substr(at, next - at));
        at = next + 1;
    }
    return directive;
}

bool looksLikeDirective(std::string_view line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    line.remove_prefix(start == std::string_view::npos ? line.size() : start);
    if (line.empty() || line[0] != '#')
        return false;
    // The word ends at the first non-letter, so "#from:2024" matches but "#FROMAGE" does not.
    std::size_t end = 1;
    while (end < line.size() && upper(line[end]) >= 'A' && upper(line[end]) <= 'Z')
        ++end;
    const std::string_view word = line.substr(1, end - 1);
    return std::any_of(std::begin(keywords), std::end(keywords),
                       [word](std::string_view keyword) { return equalsFolded(word, keyword); });
}

// Repeated conditions accumulate rather than replace one another, and each group line keeps its
// own list.
void NoteDirectives::add(const Directive &directive)
{
    switch (directive.kind) {
    case Directive::Kind::Show:
        show = true;
        break;
    case Directive::Kind::From:
        from.push_back(directive.at);
        break;
    case Directive::Kind::Until:
        until.push_back(directive.at);
        break;
    case Directive::Kind::Group:
        groups.push_back(directive.groups);
        break;
    }
}

} // namespace notefile
