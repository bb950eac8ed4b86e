/* The floor of a log-on: what the board must do when every note is suppressed, written with the
 * C library alone. It lists the note folder keeping the first 50 names in byte order, formats
 * the 50 notes' stamps with strftime, reads the configuration file from its end in chunks
 * until every stamp is found there, and reads each note for a "#SHOW" line (a note with one
 * would be shown all the same), then ends with status 0 (1 when a stamp is missing or a note
 * has such a line).
 * Usage: logon_floor SRC/ CFG */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { MaxNotes = 50, Chunk = 128 * 1024, Longest = 64 };

static char names[MaxNotes][256];
static int count;

/* True when the file at path has a line that is "#SHOW" in any letter case; lines end at CR. */
static int hasShowLine(const char *path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    static char chunk[1 << 16];
    /* The length of the line being read so far, and whether its first five bytes can still
     * be "#SHOW". */
    size_t length = 0;
    int maybe = 1;
    int found = 0;
    ssize_t n;
    while (!found && (n = read(fd, chunk, sizeof chunk)) > 0) {
        for (const char *p = chunk, *end = chunk + n; p < end;) {
            const char *cr = memchr(p, '\r', (size_t)(end - p));
            const char *stop = cr ? cr : end;
            for (const char *c = p; c < stop && maybe && length + (size_t)(c - p) < 5; ++c) {
                const char upper = *c >= 'a' && *c <= 'z' ? (char)(*c - 'a' + 'A') : *c;
                maybe = upper == "#SHOW"[length + (size_t)(c - p)];
            }
            length += (size_t)(stop - p);
            if (!cr)
                break;
            if (maybe && length == 5) {
                found = 1;
                break;
            }
            length = 0;
            maybe = 1;
            p = cr + 1;
            if (p < end && *p == '\n')
                ++p;
        }
    }
    close(fd);
    return found || (maybe && length == 5);
}

/* Keeps name among the first MaxNotes names in byte order (names[] stays sorted). */
static void keep(const char *name)
{
    int at = count;
    if (count == MaxNotes && strcmp(name, names[MaxNotes - 1]) >= 0)
        return;
    while (at > 0 && strcmp(name, names[at - 1]) < 0)
        --at;
    if (count < MaxNotes)
        ++count;
    memmove(names[at + 1], names[at], (size_t)(count - 1 - at) * sizeof names[0]);
    strcpy(names[at], name);
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    setlocale(LC_ALL, "");
    const size_t srcLength = strlen(argv[1]);
    DIR *dir = opendir(argv[1]);
    if (!dir)
        return 0;
    struct dirent *entry;
    while ((entry = readdir(dir))) {
        if (entry->d_name[0] != '.' && entry->d_type == DT_REG)
            keep(entry->d_name);
    }
    closedir(dir);

    char stamps[MaxNotes][Longest];
    size_t lengths[MaxNotes];
    int found[MaxNotes] = {0};
    char path[4096];
    for (int i = 0; i < count; ++i) {
        struct stat st;
        memcpy(path, argv[1], srcLength);
        strcpy(path + srcLength, names[i]);
        if (stat(path, &st) != 0)
            return 1;
        struct tm local;
        localtime_r(&st.st_mtim.tv_sec, &local);
        lengths[i] = strftime(stamps[i], Longest, "%x %X", &local);
    }

    const int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return 1;
    static char buffer[Chunk + Longest];
    /* The bytes of the line that the later chunk began, kept after the chunk. */
    size_t carried = 0;
    off_t end = st.st_size;
    int left = count;
    while (end > 0 && left > 0) {
        const off_t from = end > Chunk ? end - Chunk : 0;
        const size_t size = (size_t)(end - from);
        memmove(buffer + size, buffer, carried);
        if (pread(fd, buffer, size, from) != (ssize_t)size)
            return 1;
        char *lineEnd = buffer + size + carried;
        char *p = lineEnd;
        while (p > buffer && left > 0) {
            char *cr = memrchr(buffer, '\r', (size_t)(p - buffer));
            /* The file's first line begins at its start. */
            if (!cr && from > 0)
                break;
            char *line = cr ? cr + 1 : buffer;
            size_t length = (size_t)(lineEnd - line);
            if (length > 0 && *line == '\n')
                ++line, --length;
            for (int i = 0; i < count; ++i) {
                if (!found[i] && lengths[i] == length && memcmp(stamps[i], line, length) == 0) {
                    found[i] = 1;
                    --left;
                }
            }
            if (!cr)
                break;
            p = lineEnd = cr;
        }
        carried = (size_t)(lineEnd - buffer);
        if (carried > Longest)
            carried = 0;
        end = from;
    }
    close(fd);
    if (left > 0)
        return 1;
    for (int i = 0; i < count; ++i) {
        memcpy(path, argv[1], srcLength);
        strcpy(path + srcLength, names[i]);
        if (hasShowLine(path))
            return 1;
    }
    return 0;
}
