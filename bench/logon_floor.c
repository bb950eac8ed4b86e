/* The floor of a log-on: what the board must do when every note is suppressed, written with the
 * C library alone. It lists the note folder keeping the first 50 names in byte order, formats
 * the 50 notes' stamps with strftime, reads the configuration file from its end in chunks
 * until every stamp is found there, and reads each note for its directive lines (a note with a
 * "#SHOW" line whose #FROM, #UNTIL and #GROUP lines hold would be shown all the same), then ends
 * with status 0 (1 when a stamp is missing or a note has such a line). Usage: logon_floor SRC/ CFG
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { MaxNotes = 50, Chunk = 128 * 1024, Longest = 64 };

static char names[MaxNotes][256];
static int count;

/* Whether text, of length n, is word followed by nothing (value 0) or by one space (value 1),
 * in any letter case. */
static int keyword(const char *text, size_t n, const char *word, int value)
{
    const size_t w = strlen(word);
    if (n < w + (size_t)value || (value ? text[w] != ' ' : n != w))
        return 0;
    for (size_t i = 0; i < w; ++i) {
        const char upper = text[i] >= 'a' && text[i] <= 'z' ? (char)(text[i] - 'a' + 'A') : text[i];
        if (upper != word[i])
            return 0;
    }
    return 1;
}

/* The instant that "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" names, a date alone being its 00:00 or,
 * for an end, the next day's; -1 when it is not one. */
static time_t instant(const char *v, size_t n, int end)
{
    struct tm t = {0};
    int used = 0;
    if (n == 16
            ? sscanf(v, "%4d-%2d-%2d %2d:%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                     &t.tm_min, &used) != 5
            : n != 10 || sscanf(v, "%4d-%2d-%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &used) != 3)
        return -1;
    if ((size_t)used != n || t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_hour > 23 ||
        t.tm_min > 59)
        return -1;
    const int month = t.tm_mon;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    if (n == 10 && end)
        ++t.tm_mday;
    t.tm_isdst = -1;
    const time_t at = mktime(&t);
    /* A day past the month's end moved the month on. */
    return t.tm_mon + 1 == month || (n == 10 && end && t.tm_mday == 1) ? at : -1;
}

/* Whether the user is in one of the groups named by the space-separated names. */
static int inGroups(char *names)
{
    gid_t groups[256];
    int count = 256;
    const struct passwd *user = getpwuid(getuid());
    if (!user || getgrouplist(user->pw_name, user->pw_gid, groups, &count) < 0)
        return 0;
    for (char *name = strtok(names, " "); name; name = strtok(NULL, " ")) {
        const struct group *g = getgrnam(name);
        for (int i = 0; g && i < count; ++i) {
            if (groups[i] == g->gr_gid)
                return 1;
        }
    }
    return 0;
}

/* A line of a note that may be a directive: "#SHOW" sets show; "#FROM", "#UNTIL" and "#GROUP"
 * that do not hold now clear due. */
static void directive(char *line, size_t n, time_t now, int *show, int *due)
{
    if (keyword(line, n, "#SHOW", 0)) {
        *show = 1;
    } else if (keyword(line, n, "#FROM", 1)) {
        const time_t at = instant(line + 6, n - 6, 0);
        if (at != -1 && now < at)
            *due = 0;
    } else if (keyword(line, n, "#UNTIL", 1)) {
        const time_t at = instant(line + 7, n - 7, 1);
        if (at != -1 && now >= at)
            *due = 0;
    } else if (keyword(line, n, "#GROUP", 1) && n > 7 && line[7] != ' ' && line[n - 1] != ' ' &&
               !strstr(line, "  ") && !memchr(line, '\t', n)) {
        line[n] = '\0';
        if (!inGroups(line + 7))
            *due = 0;
    }
}

/* True when the file at path has a line that is "#SHOW" in any letter case and every condition
 * of its other directive lines holds; lines end at CR. */
static int hasShowLine(const char *path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    static char chunk[256 << 10];
    /* The line being read while it may be a directive line: it starts with '#' and is at most
     * 4 KiB long. */
    static char head[4097];
    size_t length = 0;
    int candidate = 0;
    int show = 0;
    int due = 1;
    const time_t now = time(NULL);
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        for (const char *p = chunk, *end = chunk + n; p < end;) {
            const char *cr = memchr(p, '\r', (size_t)(end - p));
            const char *stop = cr ? cr : end;
            const size_t part = (size_t)(stop - p);
            if (length == 0 && part > 0)
                candidate = *p == '#';
            if (candidate && length + part <= 4096)
                memcpy(head + length, p, part);
            else
                candidate = 0;
            length += part;
            if (!cr)
                break;
            if (candidate)
                directive(head, length, now, &show, &due);
            length = 0;
            candidate = 0;
            p = cr + 1;
            if (p < end && *p == '\n')
                ++p;
        }
    }
    close(fd);
    if (candidate)
        directive(head, length, now, &show, &due);
    return show && due;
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
