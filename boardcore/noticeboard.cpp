#include "boardcore/noticeboard.h"

#include "boardcore/boardfiles.h"
#include "boardcore/stampscan.h"
#include "notebuffer/notebuffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

using notefile::FileError;

namespace boardcore {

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

std::vector<std::string> NoticeBoard::splitCommandLine(int maxArgs)
{
    std::vector<std::string> args(std::size_t(maxArgs + 1));
    int &argCount = m_state.argCount;
    argCount = 0;
    bool inWord = false;
    const std::string text = m_system.commandLine();
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            inWord = false;
            continue;
        }
        if (!inWord) {
            // The limit is tested only where a word would begin, so the last word is whole.
            if (argCount == maxArgs)
                break;
            ++argCount;
            inWord = true;
        }
        args[std::size_t(argCount)] += c;
    }
    args.resize(std::size_t(argCount + 1));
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

BoardStep NoticeBoard::start()
{
    try {
        BoardState &s = m_state;
        s.noteCount = 0;
        s.currentNote = 0;
        s.args = splitCommandLine(2);
        if (s.argCount != 2)
            return showing(BoardStep::Show::Usage);
        const std::string src = s.args[1];
        // The list keeps the first notes in byte order; slot noteCount marks the end with src.
        const auto passOver = [this](const FileError &why) { m_system.passOver(why); };
        for (const std::string &name : listOrdinaryFiles(src, MaxNotes, passOver))
            s.noteFiles[std::size_t(s.noteCount++)] = src + name;
        s.noteFiles[std::size_t(s.noteCount)] = src;
        if (s.noteCount > 0)
            return findNoteToShow();
        return BoardStep{};
    } catch (const FileError &error) {
        return failed(error);
    }
}

BoardStep NoticeBoard::findNoteToShow()
{
    BoardState &s = m_state;
    s.configFile = s.args[2];
    s.noteStamp = m_system.stamp(s.currentNoteFile());
    // One scan finds which of the notes still to consider the file lists; the advance then
    // skips the listed ones, and a stamp that cannot be taken fails only when the advance
    // reaches its note. The scan serves the whole advance: it reads on past the first note it
    // does not find, and so knows every note after it too.
    std::optional<ListedStamps> listed;
    if (!listOrdinaryFiles(s.configFile, 1).empty())
        listed.emplace(s.configFile, s.currentNote, s.noteCount, s.noteStamp, [this](int note) {
            return m_system.stamp(m_state.noteFiles[std::size_t(note)]);
        });
    for (;;) {
        // A note with a "#SHOW" line is always shown while it is due: its stamp never counts.
        const bool suppressed =
            listed && listed->lists(s.currentNote) && !alwaysShown(s.currentNoteFile());
        if (!suppressed) {
            if (std::optional<BoardStep> step = loadCurrentNote())
                return std::move(*step);
        }
        // Suppressed, or not for this user now: passed over.
        ++s.currentNote;
        if (s.currentNote == s.noteCount)
            return BoardStep{};
        s.noteStamp = listed ? listed->stamp(s.currentNote) : m_system.stamp(s.currentNoteFile());
    }
}

bool NoticeBoard::isDue(const notefile::NoteDirectives &directives) const
{
    return boardcore::isDue(directives, m_system.now(),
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

std::optional<BoardStep> NoticeBoard::loadCurrentNote()
{
    BoardStep step = showing(BoardStep::Show::Note);
    const std::string &path = m_state.currentNoteFile();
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

BoardStep NoticeBoard::closeNote(bool dontShowTicked)
{
    try {
        if (dontShowTicked)
            appendStamp(m_state.configFile, m_state.noteStamp);
        ++m_state.currentNote;
        if (m_state.currentNote < m_state.noteCount)
            return findNoteToShow();
        return BoardStep{};
    } catch (const FileError &error) {
        return failed(error);
    }
}

BoardStart decideStart(BoardSystem &system)
{
    NoticeBoard board(system);
    BoardStep step = board.start();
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
        m_view.reportFailure(FileError(state().currentNoteFile(), ENOMEM));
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

} // namespace boardcore
