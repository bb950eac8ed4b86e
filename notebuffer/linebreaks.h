#pragma once

// Word wrap made by the box itself: both windows have a fixed size, so the width of the box's
// lines never changes, and the box puts a soft end (notebuffer.h) wherever word wrap breaks a
// line. Scintilla then runs without wrap, one buffer line a screen line, and never has to lay
// out a whole note to show a place far down in it (its own wrap lays out every line above the
// caret, shaping each whole, before it can show the caret).
//
// The rule is Scintilla's word wrap: a character, blanks included, whose end reaches the width
// breaks its line at the last place where a blank is followed by another character, or, when
// the line has none, before the character; a character alone on a line stays there however
// wide. A screen line also ends before it would pass SoftLineBytes, so that a run of characters
// that take no room still makes short lines. Widths come from a table of the font's advances
// (TextWidths), each line measured from its own start.

#include "notebuffer/notebuffer.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace notebuffer {

// How wide the box draws each character, in pixels, and how wide a line may be.
class TextWidths
{
public:
    // measure gives the advance of a character that the box draws as a glyph. A tab reaches
    // the next multiple of tabStop at least two pixels on; every character drawn as a mark
    // (a control character, the lone LF's U+2028, a byte that is no character) is markWidth.
    TextWidths(double lineWidth, double tabStop, double markWidth,
               std::function<double(char32_t)> measure);

    double lineWidth() const { return m_lineWidth; }
    // Where a tab that starts at x ends.
    double tabEnd(double x) const;
    // The width of a character of the buffer, not a tab, a CR or an LF.
    double of(char32_t c)
    {
        return c < m_small.size() && m_small[c] >= 0 ? m_small[c] : measure(c);
    }
    double mark() const { return m_mark; }
    // A copy that measures nothing more, for a thread where the measure cannot run: a character
    // not measured yet takes the mark's width and is listed in unmeasured(), once.
    TextWidths knownOnly() const;
    const std::vector<char32_t> &unmeasured() const { return m_unmeasured; }

private:
    double measure(char32_t c);

    double m_lineWidth;
    double m_tabStop;
    double m_mark;
    std::function<double(char32_t)> m_measure;
    // Code points below 0x800, measured when first met (negative until then), and the others.
    std::array<double, 0x800> m_small;
    std::unordered_map<char32_t, double> m_large;
    std::vector<char32_t> m_unmeasured;
};

// A width summed along a line: whole 1/4096 pixels, each character's rounded up, so that sums
// are exact (a line measures the same however it was reached: laid out whole or again after an
// edit) and never less than what is drawn.
using Width = std::int64_t;
inline Width fixedWidth(double pixels)
{
    return Width(std::ceil(pixels * 4096));
}

// The breaks of text given a run of whole characters at a time: buffer bytes with no soft ends,
// lines ended by CR LF. The bytes with a soft end at every break collect in output(); the
// bytes before settled() no longer change, so a caller may take them away (take()) while
// more is added.
class LineBreaker
{
public:
    explicit LineBreaker(TextWidths &widths);

    void add(std::string_view bytes);
    // Room for the bytes that will be added and their soft ends, so that a long text is not
    // copied as its output grows.
    void reserve(std::size_t bytes) { m_out.reserve(bytes); }
    // Takes the settled bytes out of output().
    std::string take();
    const std::string &output() const { return m_out; }
    // All of output(), taken out: the breaker is done.
    std::string release() { return std::move(m_out); }
    std::size_t settled() const { return m_lineStart; }
    // Where in output() each soft end made stands, from when recordBreaks() is called.
    void recordBreaks() { m_recording = true; }
    const std::vector<std::size_t> &breaks() const { return m_breaks; }

private:
    struct Unit
    {
        Width width;
        std::size_t bytes;
        bool blank;
        bool tab;
    };
    // The character at p, before end.
    Unit unitAt(const unsigned char *p, const unsigned char *end);
    void addUnit(const char *bytes, const Unit &unit);
    // Breaks the current line before its byte at;  what follows moves to the new line.
    void breakAt(std::size_t at);
    Width advance(Width x, const Unit &unit) const
    {
        return unit.tab ? fixedWidth(m_widths.tabEnd(double(x) / 4096)) : x + unit.width;
    }

    TextWidths &m_widths;
    // The widths of printable ASCII, looked up for every character of most notes; negative
    // until first met, since measuring one costs a shaping of it.
    std::array<Width, 0x80> m_ascii;
    Width m_lineWidth;
    std::string m_out;
    // Where the current screen line starts in m_out, its bytes and its width.
    std::size_t m_lineStart = 0;
    std::size_t m_lineBytes = 0;
    Width m_x = 0;
    // The last place in the line where a blank is followed by another character (its bytes
    // from the line's start, 0 for none), the width before it, and whether a tab came after
    // it, which would measure otherwise on a line of its own.
    std::size_t m_goodBreak = 0;
    Width m_goodX = 0;
    bool m_tabSinceGood = false;
    bool m_lastBlank = false;
    bool m_recording = false;
    std::vector<std::size_t> m_breaks;
};

// Buffer bytes with no soft ends that start a line, laid out: the bytes one LineBreaker gives,
// in pieces to be joined in order, made on several threads for a long text. A line end resets
// the breaker, so the text is cut after line ends into pieces laid out on their own; they are
// handed back apart, so that they need not be held twice to be joined.
std::vector<std::string> layOut(TextWidths &widths, std::string_view bytes);

// The bytes of a piece of the buffer that starts a line, soft ends left out; and the place in it
// after plain such bytes, past a soft end that stands there.
std::size_t plainLength(std::string_view bytes);
std::size_t positionOfPlain(std::string_view bytes, std::size_t plain);

// The bytes that lay the buffer out again after a change between from and to: the buffer's
// range [start, end) is to be replaced by bytes. Found from the screen line before the one
// where the word of from begins (a word that became shorter may move back up to it), on until a
// break falls where the buffer already has a soft end past to, or a line ends past to.
// read(position, length) gives the buffer's bytes there, or fewer at its end.
struct Relayout
{
    std::size_t start;
    std::size_t end;
    std::string bytes;
};
Relayout relayout(TextWidths &widths, std::size_t length, std::size_t from, std::size_t to,
                  const std::function<std::string_view(std::size_t, std::size_t)> &read);

} // namespace notebuffer
