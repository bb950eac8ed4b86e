#pragma once

// The one place where the handover (handover.h) and the board's own types meet, both ways.
// Each side compiles it against the handover it was built with.

// Found on the include path, where a build for another release puts its own handover ahead of
// this one (tests/notice).
#include "boardcore/handover.h"

#include "boardcore/noticeboard.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace boardcore {

static_assert(NOTICE_MAX_NOTES == BoardState::MaxNotes);
static_assert(NOTICE_SHOW_NOTHING == int(BoardStep::Show::Nothing) &&
              NOTICE_SHOW_USAGE == int(BoardStep::Show::Usage) &&
              NOTICE_SHOW_NOTE == int(BoardStep::Show::Note) &&
              NOTICE_SHOW_FAILURE == int(BoardStep::Show::Failure));

namespace handover {

inline NoticeBytes bytes(const std::string &s)
{
    return NoticeBytes{s.data(), s.size()};
}

inline std::string string(NoticeBytes b)
{
    return b.data ? std::string(b.data, b.size) : std::string();
}

// Frees the owned text and leaves the handover without it.
inline void release(NoticeOwnedBytes &text)
{
    std::free(text.data);
    text = NoticeOwnedBytes{nullptr, 0};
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
    h.argCount = std::int32_t(state.args.size()) - 1;
    h.noteCount = state.noteCount;
    h.currentNote = state.currentNote;
    for (std::size_t i = 0; i < state.args.size() && i < std::size(h.args); ++i)
        h.args[i] = bytes(state.args[i]);
    for (std::size_t i = 0; i < state.noteFiles.size(); ++i)
        h.noteFiles[i] = bytes(state.noteFiles[i]);
    h.configFile = bytes(state.configFile);
    h.noteStamp = bytes(state.noteStamp);
    if (!step.noteText.empty()) {
        auto *text = static_cast<char *>(std::malloc(step.noteText.size()));
        if (!text)
            throw std::bad_alloc();
        std::memcpy(text, step.noteText.data(), step.noteText.size());
        h.noteText = NoticeOwnedBytes{text, step.noteText.size()};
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
// The text is freed on every way out. Throws std::bad_alloc.
inline std::optional<BoardStart> takeOver(NoticeHandover *h)
{
    using handover::string;
    if (!h)
        return std::nullopt;
    // The size is checked first: only then does the text's field stand where this release
    // put it.
    if (h->version != NOTICE_HANDOVER_VERSION || h->size != sizeof *h)
        return std::nullopt;
    struct Release
    {
        NoticeOwnedBytes &text;
        ~Release() { handover::release(text); }
    } release{h->noteText};
    if (h->show < NOTICE_SHOW_NOTHING || h->show > NOTICE_SHOW_FAILURE || h->argCount < 0 ||
        h->argCount > NOTICE_MAX_ARGS || h->noteCount < 0 || h->noteCount > NOTICE_MAX_NOTES ||
        h->currentNote < 0 || h->currentNote > h->noteCount)
        return std::nullopt;
    BoardStart start;
    BoardStep &step = start.step;
    step.show = BoardStep::Show(h->show);
    step.dontShowEnabled = h->dontShowEnabled != 0;
    step.noteText.assign(h->noteText.data ? h->noteText.data : "", h->noteText.size);
    if (step.show == BoardStep::Show::Failure)
        step.failure.emplace(string(h->failurePath), string(h->failureReason));
    BoardState &state = start.state;
    for (int i = 0; i <= h->argCount; ++i)
        state.args.push_back(string(h->args[i]));
    state.argCount = h->argCount;
    state.noteCount = h->noteCount;
    state.currentNote = h->currentNote;
    for (int i = 0; i <= h->noteCount; ++i)
        state.noteFiles[std::size_t(i)] = string(h->noteFiles[i]);
    state.configFile = string(h->configFile);
    state.noteStamp = string(h->noteStamp);
    return start;
}

} // namespace boardcore
