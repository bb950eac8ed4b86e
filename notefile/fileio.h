#pragma once

// The floor of the note library's file work, with the C library alone: the error that a file
// operation throws, a path as a person may see it, a descriptor owned for one operation, opening
// a regular file, reading one to its end, writing all of some bytes, and bytes handed on in
// chunks. The note format (notefile.h) and the save (savefile.h) stand on it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace notefile {

// A path as a person may safely see it, in UTF-8: decoded as UTF-8, with every byte that is
// not part of valid UTF-8 shown as \xNN, the controls C0 and DEL as \xNN, C1, bidirectional
// controls and the line and paragraph separators as \uNNNN, and the backslash as \\. The
// result holds nothing that a terminal or a text layout would act on, so it can neither move
// the cursor nor reorder the text around it.
std::string printablePath(std::string_view path);

// A file operation that failed: the path as given and the system's reason.
class FileError : public std::exception
{
public:
    // The reason is strerror(errorCode).
    FileError(std::string path, int errorCode);
    // For a failure that has no errno value of its own; reason is UTF-8.
    FileError(std::string path, std::string reason);
    // For a failure of the system's kind with a reason of its own; reason is UTF-8.
    FileError(std::string path, int errorCode, std::string reason);

    const std::string &path() const { return m_path; }
    // 0 when the failure has no errno value.
    int errorCode() const { return m_errorCode; }
    // UTF-8.
    const std::string &reason() const { return m_reason; }
    // "path: reason" in UTF-8, with the path made printable, for a message box or standard
    // error.
    std::string message() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_path;
    int m_errorCode = 0;
    std::string m_reason;
    std::string m_what;
};

// Owns a file descriptor for the span of one operation.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        Fd gone(std::exchange(m_fd, std::exchange(other.m_fd, -1)));
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes now, so that a failing close can be reported; returns false with errno set.
    bool close();

private:
    int m_fd;
};

// Opens path with flags (O_NONBLOCK, O_NOCTTY and O_CLOEXEC added; mode is for O_CREAT) and makes
// sure that a regular file was opened, so that a FIFO or a device can never hang the caller;
// st receives its status. A symbolic link as the last name is followed by the rule of folders
// that others may write (sharedlinks.h). Throws FileError.
Fd openRegularFile(const std::string &path, int flags, struct stat &st, mode_t mode = 0666);

// One read of at most size bytes from fd into into, retried when a signal interrupts it: the
// number of bytes read, 0 at the end. Throws FileError for path.
std::size_t readSome(int fd, const std::string &path, char *into, std::size_t size);

// Reads the regular file fd from its start to its end into bytes, whatever its offset; false
// with errno set. The first allocation is sizeHint bytes and one more, so that a file that
// grew meanwhile is still read to its end. The reading stops once bytes holds more than limit
// bytes: the file is then larger than that. A failed allocation throws std::bad_alloc.
bool readToEnd(int fd, std::string &bytes, std::size_t sizeHint, std::size_t limit = SIZE_MAX);

// Writes all of bytes to fd, retrying after a signal or a short write; false with errno set
// on failure. A short write happens only when the next write would bring the reason for it.
bool writeAll(int fd, std::string_view bytes);

// Takes each chunk of a file's bytes in turn; false, with errno set, when it could not be
// written.
using ChunkSink = std::function<bool(std::string_view chunk)>;
// Hands the bytes of a file to put in chunks, in order, and returns what the last call of put
// returned (true when there was nothing to put), stopping at the first false.
using ChunkSource = std::function<bool(const ChunkSink &put)>;

// A source of bytes at hand, in one chunk; the bytes must outlive it.
ChunkSource bytesSource(std::string_view bytes);

} // namespace notefile
