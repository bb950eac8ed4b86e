/* What the board program hands its window part: a C header, so that nothing of either side's
 * C++ library crosses. The module may come from another release than the program (a package
 * manager replaces the two files one at a time): the struct has fixed-size fields, fixed
 * numbers and byte ranges, its version and size first, and goes through one entry whose name
 * carries the version. A release that changes what the struct means raises the version, and
 * with it the entry's name, so that a program never calls a module that would misread it: it
 * finds no entry, and says so. handoverconvert.h turns it into the board's own types and back. */
#ifndef NOTICE_HANDOVER_H
#define NOTICE_HANDOVER_H

#include <stddef.h>
#include <stdint.h>

#define NOTICE_HANDOVER_VERSION 2

#define NOTICE_HANDOVER_JOIN_(name, version) name##version
#define NOTICE_HANDOVER_JOIN(name, version) NOTICE_HANDOVER_JOIN_(name, version)
#define NOTICE_HANDOVER_TEXT_(version) #version
#define NOTICE_HANDOVER_TEXT(version) NOTICE_HANDOVER_TEXT_(version)
/* The entry's name: notice_show_windows_v2 for version 2. */
#define NOTICE_SHOW_WINDOWS NOTICE_HANDOVER_JOIN(notice_show_windows_v, NOTICE_HANDOVER_VERSION)
#define NOTICE_SHOW_WINDOWS_NAME                                                                   \
    "notice_show_windows_v" NOTICE_HANDOVER_TEXT(NOTICE_HANDOVER_VERSION)

/* The most notes a note list holds, and the most words of the command line after the
 * program's name that the board reads. */
#define NOTICE_MAX_NOTES 50
#define NOTICE_MAX_ARGS 2

/* What start-up decided to show. */
#define NOTICE_SHOW_NOTHING 0
#define NOTICE_SHOW_USAGE 1
#define NOTICE_SHOW_NOTE 2
#define NOTICE_SHOW_FAILURE 3

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes owned by the program, valid for the whole call of the entry. */
typedef struct NoticeBytes
{
    const char *data;
    size_t size;
} NoticeBytes;

/* Bytes allocated with malloc that the receiver owns: it frees them, whatever it does with
 * the rest, and leaves data null. */
typedef struct NoticeOwnedBytes
{
    char *data;
    size_t size;
} NoticeOwnedBytes;

typedef struct NoticeHandover
{
    uint32_t version; /* NOTICE_HANDOVER_VERSION */
    uint32_t size;    /* sizeof(NoticeHandover) */
    int32_t show;     /* a NOTICE_SHOW_ number */
    int32_t dontShowEnabled;
    int32_t argCount;
    int32_t noteCount;
    int32_t currentNote;
    /* args[0] to args[argCount], and noteFiles[0] to noteFiles[noteCount]. */
    NoticeBytes args[NOTICE_MAX_ARGS + 1];
    NoticeBytes noteFiles[NOTICE_MAX_NOTES + 1];
    NoticeBytes configFile;
    NoticeBytes noteStamp;
    /* The module's: a large note is held once, not once on each side. */
    NoticeOwnedBytes noteText;
    NoticeBytes failurePath;
    NoticeBytes failureReason;
} NoticeHandover;

/* Shows what start-up decided and runs the windows until the program ends; returns the exit
 * status where the windows cannot be shown or the handover is not one this module reads. It
 * takes the note's text in every case. argc and argv are the program's own, for the toolkit. */
int NOTICE_SHOW_WINDOWS(NoticeHandover *handover, int *argc, char **argv);
typedef int (*NoticeShowWindowsEntry)(NoticeHandover *handover, int *argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif
