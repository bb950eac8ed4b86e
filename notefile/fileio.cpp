/*
 * Opens, reads and writes files through POSIX descriptors and builds the text of the error when
 * that fails. Opening and single reads throw FileError; reading to the end, writing everything and
 * closing return false and leave the reason in errno. A FileError composes its message once, at
 * construction, from a reason in UTF-8 and a path passed through printablePath.
 */
#include "notefile/fileio.h"

#include "notefile/sharedlinks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

namespace notefile {

namespace {

// The ranges pick the sequence length, and each trailing byte carries six bits: U+20AC gives E2 82
// AC.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendEscape(std::string &out, const char *format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

// Text in the C library's character set for LC_CTYPE (strerror's) as UTF-8; a byte that does
// not decode is shown as \xNN.
std::string localeTextToUtf8(const char *text)
{
    const std::string_view bytes(text);
    const char *codeset = ::nl_langinfo(CODESET);
    if (codeset && std::string_view(codeset) == "UTF-8")
        return std::string(bytes);
    std::string out;
    std::mbstate_t state{};
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, p, std::size_t(end - p), &state);
        // Invalid, cut short at the end, or a null character: none gives a length to step by, so
        // one byte is shown and skipped, which keeps the loop moving.
        if (n == std::size_t(-1) || n == std::size_t(-2) || n == 0) {
            appendEscape(out, "\\x%02x", static_cast<unsigned char>(*p));
            // The conversion state is unspecified after an encoding error, so decoding restarts
            // from the initial state.
            state = std::mbstate_t{};
            ++p;
            continue;
        }
        appendUtf8(out, char32_t(c));
        p += n;
    }
    return out;
}

} // namespace

FileError::FileError(std::string path, int errorCode)
    : FileError(std::move(path), errorCode, localeTextToUtf8(std::strerror(errorCode)))
{}

FileError::FileError(std::string path, std::string reason)
    : FileError(std::move(path), 0, std::move(reason))
{}

// m_what must stay declared after m_path and m_reason, because message() reads both while the
// members are being initialised.
FileError::FileError(std::string path, int errorCode, std::string reason)
    : m_path(std::move(path)), m_errorCode(errorCode), m_reason(std::move(reason)),
      m_what(message())
{}

std::string FileError::message() const
{
    return printablePath(m_path) + ": " + m_reason;
}

namespace {

bool mustEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The character that a well-formed UTF-8 sequence at p encodes, and its length; length 0 when
// the bytes there are not one (overlong forms and surrogates included).
std::pair<char32_t, int> decodeUtf8(const unsigned char *p, const unsigned char *end)
{
    // Reads a byte at once, so p must be before end.
    const unsigned char b = *p;
    if (b < 0x80)
        return {b, 1};
    // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF.
    const int length = b >= 0xC2 && b <= 0xDF   ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
    if (length == 0 || end - p < length)
        return {0, 0};
    // Keeps the lead byte's payload bits: for length 3 the mask is 0x0F, so E2 gives 2.
    char32_t c = b & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Indexed by length, the smallest value that needs it: E0 80 80 decodes to 0, below 0x800, and
    // is refused as overlong.
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

} // namespace

std::string printablePath(std::string_view path)
{
    std::string text;
    text.reserve(path.size());
    const auto *p = reinterpret_cast<const unsigned char *>(path.data());
    const auto *const end = p + path.size();
    while (p < end) {
        const auto [c, length] = decodeUtf8(p, end);
        // Only one byte is given up, so decoding resumes at the next: C3 41 becomes \xc3A.
        if (length == 0) {
            appendEscape(text, "\\x%02x", *p);
            ++p;
            continue;
        }
        // Doubled so that a backslash in a name cannot be mistaken for the start of an escape.
        if (c == u'\\')
            text += "\\\\";
        else if (c < 0x80 && mustEscape(c))
            appendEscape(text, "\\x%02x", unsigned(c));
        else if (mustEscape(c))
            appendEscape(text, "\\u%04x", unsigned(c));
        else
            text.append(reinterpret_cast<const char *>(p), std::size_t(length));
        p += length;
    }
    return text;
}

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Fd::close()
{
    // The descriptor is given up before the call, so the destructor does not close the same number
    // again, even when this close fails.
    return ::close(std::exchange(m_fd, -1)) == 0;
}

Fd openRegularFile(const std::string &path, int flags, struct stat &st, mode_t mode)
{
    flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // With O_NOFOLLOW a link as the last name fails with ELOOP instead of being followed silently.
    Fd fd(::open(path.c_str(), flags | O_NOFOLLOW, mode));
    // The last name is a link: followed by the rule of shared folders.
    if (!fd.isOpen() && errno == ELOOP) {
        LinkEnd end = followLinks(path);
        fd = openAtEnd(end, flags, mode);
    }
    // The status comes from the descriptor, not the path, so it describes the file actually opened
    // even if the name is replaced meanwhile.
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        throw FileError(path, errno);
    if (S_ISDIR(st.st_mode))
        throw FileError(path, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError(path, "Not a regular file");
    return fd;
}

std::size_t readSome(int fd, const std::string &path, char *into, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            throw FileError(path, errno);
    }
}

bool readToEnd(int fd, std::string &bytes, std::size_t sizeHint, std::size_t limit)
{
    // With an exact hint of 10 the buffer is 11 bytes: the first read fills 10, the second finds
    // the end in the spare byte, and no doubling is needed. The extra byte also keeps the size
    // above zero, so doubling always grows it.
    bytes.resize(sizeHint + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        // An explicit offset leaves the descriptor's own position untouched.
        const ssize_t n = ::pread(fd, bytes.data() + used, bytes.size() - used, off_t(used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        used += std::size_t(n);
        // Passing the limit still returns true; the caller has to compare the size of bytes with
        // the limit.
        if (used > limit)
            break;
    }
    bytes.resize(used);
    return true;
}

// On failure, bytes written by earlier rounds stay in the file.
bool writeAll(int fd, std::string_view bytes)
{
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

ChunkSource bytesSource(std::string_view bytes)
{
    // The lambda holds only the view, and put is not called for empty bytes.
    return [bytes](const ChunkSink &put) { return bytes.empty() || put(bytes); };
}

} // namespace notefile
