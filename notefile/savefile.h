#pragma once

#include "notefile.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace notefile {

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
// st receives its status. Throws FileError.
Fd openRegularFile(const std::string &path, int flags, struct stat &st, mode_t mode = 0666);

// Writes all of bytes to fd, retrying after a signal or a short write; false with errno set
// on failure. A short write happens only when the next write would bring the reason for it.
bool writeAll(int fd, std::string_view bytes);

// Creates or replaces the file at path with bytes, giving the same file that writing it in
// place would give: owner, group, mode, ACL and every other extended attribute stay, hard
// links see the new content, and a file that the caller may not write is refused. On top of
// that the save is atomic where that costs nothing else: the bytes go to a hidden, locked
// temporary file that is renamed over the old one once complete. Where the rename could not
// keep all of the above (another owner or group, several links, a folder that refuses new
// files or the rename, a file that is a mount point), the file is written in place and, when
// that fails, its old content is written back. The kernel opens path as given, so that its
// protections of sticky folders decide; a symbolic link that it follows has its target
// replaced. Only a regular file is ever written: a FIFO, socket or device is refused and left
// untouched. Dead temporary files that earlier saves of the same note by the same user left
// are removed; no other file is. Throws FileError with the system's reason.
void saveFile(const std::string &path, std::string_view bytes);

// Takes each chunk of a file's bytes in turn; false, with errno set, when it could not be
// written.
using ChunkSink = std::function<bool(std::string_view chunk)>;
// Hands the bytes of a file to put in chunks, in order, and returns what the last call of put
// returned (true when there was nothing to put), stopping at the first false.
using ChunkSource = std::function<bool(const ChunkSink &put)>;

// saveFile for bytes that source produces in chunks, written as they come, so that the caller
// never holds them whole. Where a save falls back to writing in place after the temporary file
// was written, source is called a second time and must produce the same bytes.
void saveFile(const std::string &path, const ChunkSource &source);

} // namespace notefile
