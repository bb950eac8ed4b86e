#include "notebuffer/linebreaks.h"

#include "notebuffer/inparallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace notebuffer {

namespace {

// How far a read ahead reaches at a time.
constexpr std::size_t readBytes = 1 << 16;

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Whether the box draws a code point as a mark rather than a glyph: the C1 controls and the two
// separators have marks of their own in Scintilla, like the C0 controls.
bool drawnAsMark(char32_t c)
{
    return (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

} // namespace

TextWidths::TextWidths(double lineWidth, double tabStop, double markWidth,
                       std::function<double(char32_t)> measure)
    : m_lineWidth(lineWidth), m_tabStop(std::max(tabStop, 1.0)), m_mark(markWidth),
      m_measure(std::move(measure))
{
    m_small.fill(-1);
}

double TextWidths::tabEnd(double x) const
{
    return (std::floor((x + 2) / m_tabStop) + 1) * m_tabStop;
}

TextWidths TextWidths::knownOnly() const
{
    TextWidths copy = *this;
    copy.m_measure = nullptr;
    copy.m_unmeasured.clear();
    return copy;
}

double TextWidths::measure(char32_t c)
{
    const bool asMark = c < 0x20 || c == 0x7F || drawnAsMark(c);
    if (c >= m_small.size()) {
        const auto found = m_large.find(c);
        if (found != m_large.end())
            return found->second;
    }
    // A copy that measures nothing takes the mark's width for the character from now on: its
    // layout is laid out again once the character is measured.
    const bool unmeasured = !asMark && !m_measure;
    if (unmeasured)
        m_unmeasured.push_back(c);
    const double width = asMark || unmeasured ? m_mark : m_measure(c);
    if (c < m_small.size())
        m_small[c] = width;
    else
        m_large.emplace(c, width);
    return width;
}

LineBreaker::LineBreaker(TextWidths &widths)
    : m_widths(widths), m_lineWidth(Width(std::floor(widths.lineWidth() * 4096)))
{
    m_ascii.fill(-1);
}

LineBreaker::Unit LineBreaker::unitAt(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = *p;
    if (b < 0x80) {
        const bool tab = b == '\t';
        return {tab ? 0 : fixedWidth(m_widths.of(b)), 1, tab || b == ' ', tab};
    }
    // A character by its shape; what has no shape is one byte, drawn as a mark, and so is each
    // byte of a surrogate's form.
    const std::size_t size = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    bool whole = size > 1 && b < 0xF8 && std::size_t(end - p) >= size;
    char32_t c = b & (0x7Fu >> size);
    for (std::size_t i = 1; whole && i < size; ++i) {
        whole = isContinuation(p[i]);
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    if (!whole)
        return {fixedWidth(m_widths.mark()), 1, false, false};
    const bool surrogate = c >= 0xD800 && c < 0xE000;
    return {fixedWidth(surrogate ? double(size) * m_widths.mark() : m_widths.of(c)), size, false,
            false};
}

void LineBreaker::add(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = p + bytes.size();
    const Width lineWidth = m_lineWidth;
    while (p < end) {
        // Printable ASCII, nearly all of most notes, is measured here, its state held in
        // locals, and copied a run at a time; the rest, and every break, takes the unit's way.
        const unsigned char *run = p;
        Width x = m_x;
        std::size_t lineBytes = m_lineBytes;
        bool lastBlank = m_lastBlank;
        for (; p < end && *p >= ' ' && *p < 0x7F; ++p) {
            Width width = m_ascii[*p];
            if (width < 0)
                width = m_ascii[*p] = fixedWidth(m_widths.of(*p));
            if (lineBytes != 0 && !(x + width < lineWidth && lineBytes < SoftLineBytes))
                break;
            const bool blank = *p == ' ';
            if (lastBlank && !blank) {
                m_goodBreak = lineBytes;
                m_goodX = x;
                m_tabSinceGood = false;
            }
            lastBlank = blank;
            x += width;
            ++lineBytes;
        }
        m_x = x;
        m_lineBytes = lineBytes;
        m_lastBlank = lastBlank;
        m_out.append(reinterpret_cast<const char *>(run), std::size_t(p - run));
        if (p == end)
            break;
        if (*p == '\r') {
            // Always half of a CR LF: the buffer has no other CR.
            const std::size_t ending = end - p >= 2 && p[1] == '\n' ? 2 : 1;
            m_out.append(reinterpret_cast<const char *>(p), ending);
            p += ending;
            m_lineStart = m_out.size();
            m_lineBytes = 0;
            m_x = 0;
            m_goodBreak = 0;
            m_lastBlank = false;
        } else {
            const Unit unit = unitAt(p, end);
            addUnit(reinterpret_cast<const char *>(p), unit);
            p += unit.bytes;
        }
    }
}

void LineBreaker::addUnit(const char *bytes, const Unit &unit)
{
    if (m_lastBlank && !unit.blank) {
        m_goodBreak = m_lineBytes;
        m_goodX = m_x;
        m_tabSinceGood = false;
    }
    while (m_lineBytes > 0 &&
           (advance(m_x, unit) >= m_lineWidth || m_lineBytes + unit.bytes > SoftLineBytes))
        breakAt(m_goodBreak != 0 ? m_goodBreak : m_lineBytes);
    m_out.append(bytes, unit.bytes);
    m_x = advance(m_x, unit);
    m_lineBytes += unit.bytes;
    m_lastBlank = unit.blank;
    m_tabSinceGood = m_tabSinceGood || unit.tab;
}

void LineBreaker::breakAt(std::size_t at)
{
    const std::size_t where = m_lineStart + at;
    m_out.insert(m_out.begin() + std::ptrdiff_t(where), '\n');
    if (m_recording)
        m_breaks.push_back(where);
    m_lineStart = where + 1;
    m_lineBytes -= at;
    // What moves down is a word and the blanks after it, with no place to break in it. A tab
    // in it reaches another stop on a line of its own, so it is measured again.
    if (at == m_goodBreak && !m_tabSinceGood) {
        m_x -= m_goodX;
    } else {
        m_x = 0;
        const auto *p = reinterpret_cast<const unsigned char *>(m_out.data()) + m_lineStart;
        const unsigned char *const end = p + m_lineBytes;
        while (p < end) {
            const Unit unit = unitAt(p, end);
            m_x = advance(m_x, unit);
            p += unit.bytes;
        }
    }
    m_goodBreak = 0;
}

std::string LineBreaker::take()
{
    std::string settled = m_out.substr(0, m_lineStart);
    m_out.erase(0, m_lineStart);
    m_lineStart = 0;
    return settled;
}

std::vector<std::string> layOut(TextWidths &widths, std::string_view bytes)
{
    // Below a few megabytes a thread costs more than it saves.
    constexpr std::size_t pieceBytes = 2 << 20;
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t want = std::max(pieceBytes, bytes.size() / threads + 1);
    std::vector<std::string_view> pieces;
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::size_t lineEnd =
            rest.size() <= want ? std::string_view::npos : rest.find("\r\n", want);
        const std::size_t size = lineEnd == std::string_view::npos ? rest.size() : lineEnd + 2;
        pieces.push_back(rest.substr(0, size));
        rest.remove_prefix(size);
    }
    const auto layPiece = [](TextWidths &with, std::string_view piece) {
        LineBreaker breaker(with);
        // Ordinary lines take a soft end every 45 bytes or so.
        breaker.reserve(piece.size() + piece.size() / 32 + 16);
        breaker.add(piece);
        return breaker.release();
    };
    std::vector<std::string> laid(pieces.size());
    if (pieces.size() < 2 || threads < 2) {
        if (!pieces.empty())
            laid.front() = layPiece(widths, bytes);
        return laid;
    }

    // Each piece on a thread of its own, with a copy of the widths known so far; printable ASCII
    // is measured first. A piece that meets characters not measured yet lists them: they are
    // measured here, and the piece laid out again on a thread. One whose thread could not start
    // or ran out of memory (under an address-space limit) is laid out again too, here in the
    // end: the text is laid out all the same, or the failure is this thread's.
    for (char32_t c = ' '; c < 0x7F; ++c)
        widths.of(c);
    std::vector<std::vector<char32_t>> unmeasured(pieces.size());
    const auto attempt = [&](std::size_t i) {
        TextWidths known = widths.knownOnly();
        laid[i] = layPiece(known, pieces[i]);
        unmeasured[i] = known.unmeasured();
        return unmeasured[i].empty();
    };
    std::vector<std::size_t> again;
    inParallel(pieces.size(), attempt, [&](std::size_t i) { again.push_back(i); });
    for (const std::size_t i : again)
        for (const char32_t c : unmeasured[i])
            widths.of(c);
    inParallel(
        again.size(), [&](std::size_t k) { return attempt(again[k]); },
        [&](std::size_t k) { laid[again[k]] = layPiece(widths, pieces[again[k]]); });
    return laid;
}

std::size_t plainLength(std::string_view bytes)
{
    std::size_t softEnds = 0;
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1))
        softEnds += isSoftEnd(bytes, at) ? 1U : 0U;
    return bytes.size() - softEnds;
}

std::size_t positionOfPlain(std::string_view bytes, std::size_t plain)
{
    // Every byte before the first soft end counts; from each soft end on, one byte fewer.
    std::size_t softEnds = 0;
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        if (!isSoftEnd(bytes, at))
            continue;
        if (at - softEnds > plain)
            break;
        ++softEnds;
    }
    return std::min(bytes.size(), plain + softEnds);
}

Relayout relayout(TextWidths &widths, std::size_t length, std::size_t from, std::size_t to,
                  const std::function<std::string_view(std::size_t, std::size_t)> &read)
{
    // Where laying out starts: at the line before the one where the word of from begins, since
    // a word that became shorter may move back up to it. A word longer than two lines cannot,
    // and a line's own break depends on its own characters and the next: the search for the
    // word's start stops two lines back. The bytes read hold those lines and the one before.
    constexpr std::size_t lineBytes = SoftLineBytes + 2;
    const std::size_t base = from - std::min(from, 4 * lineBytes + 2);
    const std::string_view before = read(base, from - base);
    const auto softEndAt = [&](std::size_t position) {
        return before[position - base] == '\n' &&
               (position == 0 || (position > base && before[position - base - 1] != '\r'));
    };
    const auto lineStart = [&](std::size_t position) {
        while (position > base && before[position - base - 1] != '\n')
            --position;
        return position;
    };
    std::size_t word = from;
    while (word > base && from - word < 2 * lineBytes) {
        const char c = before[word - base - 1];
        if (c == ' ' || c == '\t' || (c == '\n' && !softEndAt(word - 1)))
            break;
        --word;
    }
    std::size_t start = lineStart(word);
    if (start > base && softEndAt(start - 1))
        start = lineStart(start - 1);

    LineBreaker breaker(widths);
    breaker.recordBreaks();
    // The buffer's own soft ends met so far: where each stands, and how many plain bytes come
    // before the line it starts.
    struct OldEnd
    {
        std::size_t position;
        std::size_t plain;
    };
    std::vector<OldEnd> oldEnds;
    std::size_t checkedBreaks = 0;
    std::size_t nextOld = 0;
    std::size_t plain = 0;
    const auto resynced = [&](Relayout &done) {
        const std::vector<std::size_t> &breaks = breaker.breaks();
        for (; checkedBreaks < breaks.size(); ++checkedBreaks) {
            const std::size_t breakPlain = breaks[checkedBreaks] - checkedBreaks;
            while (nextOld < oldEnds.size() && oldEnds[nextOld].plain < breakPlain)
                ++nextOld;
            if (nextOld < oldEnds.size() && oldEnds[nextOld].plain == breakPlain &&
                oldEnds[nextOld].position >= to) {
                done = {start, oldEnds[nextOld].position + 1, breaker.release()};
                done.bytes.resize(breaks[checkedBreaks] + 1);
                return true;
            }
        }
        return false;
    };

    std::size_t position = start;
    char last = position > 0 ? read(position - 1, 1).front() : '\0';
    Relayout done;
    while (position < length) {
        // Whole characters, and never a CR without its LF: a few bytes more show where.
        std::string_view window = read(position, readBytes + 4);
        if (window.empty())
            break;
        if (window.size() > readBytes)
            window = window.substr(0, splitPoint(window, readBytes));
        std::size_t run = 0;
        // Each LF, found with memchr, is a soft end or the end of a CR LF; a window never ends
        // between the two.
        for (const char *lf = window.data();
             (lf = static_cast<const char *>(
                  std::memchr(lf, '\n', window.size() - std::size_t(lf - window.data()))));
             ++lf) {
            const auto at = std::size_t(lf - window.data());
            if ((at == 0 ? last : window[at - 1]) == '\r') {
                // A line ends: past the change, nothing after it moves.
                if (at > 0 && position + at - 1 >= to) {
                    breaker.add(window.substr(run, at - 1 - run));
                    if (resynced(done))
                        return done;
                    return {start, position + at - 1, breaker.release()};
                }
                continue;
            }
            breaker.add(window.substr(run, at - run));
            plain += at - run;
            run = at + 1;
            oldEnds.push_back({position + at, plain});
            if (resynced(done))
                return done;
        }
        last = window.back();
        breaker.add(window.substr(run));
        plain += window.size() - run;
        if (resynced(done))
            return done;
        position += window.size();
    }
    return {start, length, breaker.release()};
}

} // namespace notebuffer
