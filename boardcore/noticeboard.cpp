#include "noticeboard.h"

#include "boardfiles.h"
#include "notebuffer.h"
#include "stampscan.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

using notefile::FileError;

std::string joinArguments(int argc, const char *const *argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

std::string ProcessSystem::stamp(const std::string &path) const
{
    return modificationStamp(path);
}

void BoardSystem::passOver(const FileError &why)
{
    std::fprintf(stderr, "notice: %s\n", why.message().c_str());
}

std::time_t BoardSystem::now() const
{
    // The precise clock: time() reads a coarse one, which can still show the second before the
    // one at which the watch's timer of the same clock woke it to show a note that is due.
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
}

bool BoardSystem::isMember(const std::string &group) const
{
    if (!m_groups)
        m_groups.emplace();
    return m_groups->isMember(group);
}

void ProcessSystem::end(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

NoticeBoard::NoticeBoard(BoardSystem &system, BoardState state)
    : m_state(std::move(state)), m_system(system)
{}

std::vector<std::string> NoticeBoard::GetCommandLine(std::int16_t MaxArgs)
{
    std::vector<std::string> args(std::size_t(MaxArgs + 1));
    std::int16_t &ArgCount = m_state.ArgCount;
    ArgCount = 0;
    bool inWord = false;
    const std::string text = m_system.commandLine();
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            inWord = false;
            continue;
        }
        if (!inWord) {
            // The limit is tested only where a word would begin, so the last word is whole.
            if (ArgCount == MaxArgs)
                break;
            ++ArgCount;
            inWord = true;
        }
        args[std::size_t(ArgCount)] += c;
    }
    args.resize(std::size_t(ArgCount + 1));
    return args;
}

namespace {

BoardStep showing(BoardStep::Show show)
{
    BoardStep step;
    step.show = show;
    return step;
}

BoardStep failed(const FileError &error)
{
    BoardStep step = showing(BoardStep::Show::Failure);
    step.failure = error;
    return step;
}

} // namespace

BoardStep NoticeBoard::Form_Load()
{
    try {
        BoardState &s = m_state;
        s.NoteCount = 0;
        s.CurrentNote = 0;
        s.Args = GetCommandLine(2);
        if (s.ArgCount != 2)
            return showing(BoardStep::Show::Usage);
        const std::string src = s.Args[1];
        // The list keeps the first notes in byte order; slot NoteCount marks the end with src.
        const auto passOver = [this](const FileError &why) { m_system.passOver(why); };
        for (const std::string &name : listOrdinaryFiles(src, MaxNotes, passOver))
            s.NoteFiles[std::size_t(s.NoteCount++)] = src + name;
        s.NoteFiles[std::size_t(s.NoteCount)] = src;
        if (s.NoteCount > 0)
            return ShowNextNote();
        return BoardStep{};
    } catch (const FileError &error) {
        return failed(error);
    }
}

BoardStep NoticeBoard::ShowNextNote()
{
    BoardState &s = m_state;
    s.ConfigFile = s.Args[2];
    s.NoteStamp = m_system.stamp(s.currentNote());
    // One scan finds which of the notes still to consider the file lists; the advance then
    // skips the listed ones, and a stamp that cannot be taken fails only when the advance
    // reaches its note. The scan serves the whole advance: it reads on past the first note it
    // does not find, and so knows every note after it too.
    std::optional<ListedStamps> listed;
    if (!listOrdinaryFiles(s.ConfigFile, 1).empty())
        listed.emplace(s.ConfigFile, s.CurrentNote, s.NoteCount, s.NoteStamp,
                       [this](std::int16_t note) {
                           return m_system.stamp(m_state.NoteFiles[std::size_t(note)]);
                       });
    for (;;) {
        // A note with a "#SHOW" line is always shown while it is due: its stamp never counts.
        const bool suppressed =
            listed && listed->lists(s.CurrentNote) && !alwaysShown(s.currentNote());
        if (!suppressed) {
            if (std::optional<BoardStep> step = LoadNote())
                return std::move(*step);
        }
        // Suppressed, or not for this user now: passed over.
        ++s.CurrentNote;
        if (s.CurrentNote == s.NoteCount)
            return BoardStep{};
        s.NoteStamp = listed ? listed->stamp(s.CurrentNote) : m_system.stamp(s.currentNote());
    }
}

bool NoticeBoard::isDue(const notefile::NoteDirectives &directives) const
{
    return ::isDue(directives, m_system.now(),
                   [this](const std::string &group) { return m_system.isMember(group); });
}

// True for a note that has a "#SHOW" line and is due. A note that cannot be read here, or that
// is too large to be shown, counts as one without: its stamp suppresses it, as for any other
// note, and a log-on never reads more than the board could show.
bool NoticeBoard::alwaysShown(const std::string &path) const
{
    try {
        const notefile::NoteDirectives directives =
            notefile::readDirectives(path, NoticeBoard::MaxNoteSize);
        return directives.show && isDue(directives);
    } catch (const FileError &) {
        return false;
    }
}

std::optional<BoardStep> NoticeBoard::LoadNote()
{
    BoardStep step = showing(BoardStep::Show::Note);
    const std::string &path = m_state.currentNote();
    try {
        notefile::ShownNote note = notefile::shownNote(notefile::readFile(path, MaxNoteSize));
        if (!isDue(note.directives))
            return std::nullopt;
        // A note the process has no room to show is refused before any window or text is
        // built.
        notefile::checkRoomToHold(path, note.text.size(),
                                  notebuffer::noteFileHoldingCost(note.text), WindowPartAllowance);
        step.noteText = std::move(note.text);
        step.dontShowEnabled = !note.directives.show;
    } catch (const std::bad_alloc &) {
        throw FileError(path, ENOMEM);
    }
    return step;
}

BoardStep NoticeBoard::CloseButton_Click(bool dontShowTicked)
{
    try {
        if (dontShowTicked)
            appendStamp(m_state.ConfigFile, m_state.NoteStamp);
        ++m_state.CurrentNote;
        if (m_state.CurrentNote < m_state.NoteCount)
            return ShowNextNote();
        return BoardStep{};
    } catch (const FileError &error) {
        return failed(error);
    }
}

BoardStart decideStart(BoardSystem &system)
{
    NoticeBoard board(system);
    BoardStep step = board.Form_Load();
    return BoardStart{std::move(step), board.state()};
}

ShownBoard::ShownBoard(NoticeView &view, BoardSystem &system, BoardState state)
    : m_view(view), m_system(system), m_board(system, std::move(state))
{}

void ShownBoard::show(BoardStep step)
{
    switch (step.show) {
    case BoardStep::Show::Nothing:
        end(StatusDone);
        return;
    case BoardStep::Show::Usage:
        m_view.showUsage();
        m_view.hideNotice();
        return;
    case BoardStep::Show::Failure:
        m_view.reportFailure(*step.failure);
        end(StatusFailed);
        return;
    case BoardStep::Show::Note:
        break;
    }
    try {
        m_view.setNoticeText(std::move(step.noteText));
    } catch (const std::bad_alloc &) {
        m_view.reportFailure(FileError(state().currentNote(), ENOMEM));
        end(StatusFailed);
        return;
    }
    m_view.setDontShowEnabled(step.dontShowEnabled);
    m_view.untickDontShow();
}

void ShownBoard::end(int status)
{
    m_ended = true;
    m_system.end(status);
}
