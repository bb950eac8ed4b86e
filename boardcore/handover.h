#pragma once

// What the board program hands its window part. The module may come from another release
// than the program (a package manager replaces the two files one at a time), so nothing of
// the C++ library crosses: a C struct of fixed-size fields and byte ranges that point into the
// program's own data, its version and size first, through one entry whose name carries the
// version. A release that changes what the struct means raises the version, and with it the
// entry's name, so that a program never calls a module that would misread it: it finds no
// entry, and says so.

#include "noticeboard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#define NOTICE_HANDOVER_VERSION 2

#define NOTICE_HANDOVER_JOIN_(name, version) name##version
#define NOTICE_HANDOVER_JOIN(name, version) NOTICE_HANDOVER_JOIN_(name, version)
#define NOTICE_HANDOVER_TEXT_(version) #version
#define NOTICE_HANDOVER_TEXT(version) NOTICE_HANDOVER_TEXT_(version)
// The entry's name: notice_show_windows_v2 for version 2.
#define NOTICE_SHOW_WINDOWS NOTICE_HANDOVER_JOIN(notice_show_windows_v, NOTICE_HANDOVER_VERSION)
#define NOTICE_SHOW_WINDOWS_NAME                                                                   \
    "notice_show_windows_v" NOTICE_HANDOVER_TEXT(NOTICE_HANDOVER_VERSION)

extern "C" {

// Bytes owned by the program, valid for the whole call of the entry.
struct NoticeBytes
{
    const char *data;
    std::size_t size;
};

struct NoticeHandover
{
    std::uint32_t version; // NOTICE_HANDOVER_VERSION
    std::uint32_t size;    // sizeof(NoticeHandover)
    std::int32_t show;     // a BoardStep::Show
    std::int32_t dontShowEnabled;
    std::int32_t argCount;
    std::int32_t noteCount;
    std::int32_t currentNote;
    // Args[0] to Args[argCount], and NoteFiles[0] to NoteFiles[noteCount].
    NoticeBytes args[3];
    NoticeBytes noteFiles[BoardState::MaxNotes + 1];
    NoticeBytes configFile;
    NoticeBytes noteStamp;
    // Allocated with malloc, and the module's to free once it has taken it: a large note is
    // held once, not once on each side.
    NoticeBytes noteText;
    NoticeBytes failurePath;
    NoticeBytes failureReason;
};

// Shows what start-up decided and runs the windows until the program ends; returns the exit
// status where the windows cannot be shown or the handover is not one this module reads.
// argc and argv are the program's own, for Qt. Throws nothing.
int NOTICE_SHOW_WINDOWS(const NoticeHandover *handover, int *argc, char **argv) noexcept;
using ShowWindowsEntry = int (*)(const NoticeHandover *handover, int *argc, char **argv) noexcept;

} // extern "C"

namespace handover {

inline NoticeBytes bytes(const std::string &s)
{
    return NoticeBytes{s.data(), s.size()};
}

inline std::string string(NoticeBytes b)
{
    return b.data ? std::string(b.data, b.size) : std::string();
}

} // namespace handover

// The program's side: views into start, which must outlive the handover, except for the note's
// text, which moves into a buffer of its own for the module to take. Throws std::bad_alloc.
inline NoticeHandover handOver(BoardStart &start)
{
    using handover::bytes;
    const BoardState &state = start.state;
    BoardStep &step = start.step;
    NoticeHandover h{};
    h.version = NOTICE_HANDOVER_VERSION;
    h.size = sizeof h;
    h.show = std::int32_t(step.show);
    h.dontShowEnabled = step.dontShowEnabled;
    h.argCount = std::int32_t(state.Args.size()) - 1;
    h.noteCount = state.NoteCount;
    h.currentNote = state.CurrentNote;
    for (std::size_t i = 0; i < state.Args.size() && i < std::size(h.args); ++i)
        h.args[i] = bytes(state.Args[i]);
    for (std::size_t i = 0; i < state.NoteFiles.size(); ++i)
        h.noteFiles[i] = bytes(state.NoteFiles[i]);
    h.configFile = bytes(state.ConfigFile);
    h.noteStamp = bytes(state.NoteStamp);
    if (!step.noteText.empty()) {
        void *text = std::malloc(step.noteText.size());
        if (!text)
            throw std::bad_alloc();
        std::memcpy(text, step.noteText.data(), step.noteText.size());
        h.noteText = NoticeBytes{static_cast<const char *>(text), step.noteText.size()};
        step.noteText = std::string();
    }
    if (step.failure) {
        h.failurePath = bytes(step.failure->path());
        h.failureReason = bytes(step.failure->reason());
    }
    return h;
}

// The window part's side: a copy in the board's own types, the note's text taken over, or
// nothing when the handover is not of this release's layout or holds what no start-up decides.
// Throws std::bad_alloc.
inline std::optional<BoardStart> takeOver(const NoticeHandover *h)
{
    using handover::string;
    if (!h || h->version != NOTICE_HANDOVER_VERSION || h->size != sizeof *h)
        return std::nullopt;
    if (h->show < int(BoardStep::Show::Nothing) || h->show > int(BoardStep::Show::Failure) ||
        h->argCount < 0 || h->argCount > 2 || h->noteCount < 0 ||
        h->noteCount > BoardState::MaxNotes || h->currentNote < 0 || h->currentNote > h->noteCount)
        return std::nullopt;
    BoardStart start;
    BoardStep &step = start.step;
    step.show = BoardStep::Show(h->show);
    step.dontShowEnabled = h->dontShowEnabled != 0;
    step.noteText = string(h->noteText);
    std::free(const_cast<char *>(h->noteText.data));
    if (step.show == BoardStep::Show::Failure)
        step.failure.emplace(string(h->failurePath), string(h->failureReason));
    BoardState &state = start.state;
    for (int i = 0; i <= h->argCount; ++i)
        state.Args.push_back(string(h->args[i]));
    state.ArgCount = std::int16_t(h->argCount);
    state.NoteCount = std::int16_t(h->noteCount);
    state.CurrentNote = std::int16_t(h->currentNote);
    for (int i = 0; i <= h->noteCount; ++i)
        state.NoteFiles[std::size_t(i)] = string(h->noteFiles[i]);
    state.ConfigFile = string(h->configFile);
    state.NoteStamp = string(h->noteStamp);
    return start;
}
