#include "noticeboard.h"

#include "boardfiles.h"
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

void ProcessSystem::end(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

NoticeBoard::NoticeBoard(NoticeView &view, BoardSystem &system) : m_view(view), m_system(system) {}

void NoticeBoard::resume(BoardState state)
{
    static_cast<BoardState &>(*this) = std::move(state);
}

std::vector<std::string> NoticeBoard::GetCommandLine(std::int16_t MaxArgs)
{
    std::vector<std::string> args(std::size_t(MaxArgs + 1));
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

void NoticeBoard::Form_Load()
{
    try {
        NoteCount = 0;
        CurrentNote = 0;
        Args = GetCommandLine(2);
        if (ArgCount != 2) {
            m_view.showUsage();
            m_view.hideNotice();
            return;
        }
        const std::string src = Args[1];
        // The list keeps the first notes in byte order; slot NoteCount marks the end with src.
        for (const std::string &name : listOrdinaryFiles(src, MaxNotes))
            NoteFiles[std::size_t(NoteCount++)] = src + name;
        NoteFiles[std::size_t(NoteCount)] = src;
        if (NoteCount > 0)
            ShowNextNote();
        else
            end(StatusDone);
    } catch (const FileError &error) {
        fail(error);
    }
}

namespace {

// True for a note that has a "#SHOW" line. A note that cannot be read here, or that is too
// large to be shown, counts as one without: its stamp suppresses it, as for any other note, and
// a log-on never reads more than the board could show.
bool alwaysShown(const std::string &path)
{
    try {
        return notefile::hasShowLine(path, NoticeBoard::MaxNoteSize);
    } catch (const FileError &) {
        return false;
    }
}

} // namespace

void NoticeBoard::ShowNextNote()
{
    ConfigFile = Args[2];
    NoteStamp = m_system.stamp(NoteFiles[std::size_t(CurrentNote)]);

    if (!listOrdinaryFiles(ConfigFile, 1).empty()) {
        // One scan finds which of the notes still to consider the file lists; the advance
        // then skips the listed ones, and a stamp that cannot be taken fails only when the
        // advance reaches its note.
        const ListedStamps listed(
            ConfigFile, CurrentNote, NoteCount, NoteStamp,
            [this](std::int16_t note) { return m_system.stamp(NoteFiles[std::size_t(note)]); });
        // A note with a "#SHOW" line is always shown: its stamp never counts.
        while (listed.lists(CurrentNote) && !alwaysShown(NoteFiles[std::size_t(CurrentNote)])) {
            ++CurrentNote;
            if (CurrentNote == NoteCount) {
                end(StatusDone);
                return;
            }
            NoteStamp = listed.stamp(CurrentNote);
        }
    }

    LoadNote();
    m_view.untickDontShow();
}

void NoticeBoard::LoadNote()
{
    const std::string &path = NoteFiles[std::size_t(CurrentNote)];
    bool showLine = false;
    // Memory can run out reading the note, and also while the text box takes it (the windows
    // are built only then): either is reported like a failed read.
    try {
        notefile::ShownNote note = notefile::shownNote(notefile::readFile(path, MaxNoteSize));
        // A note whose lines the text box could not hold within its bound is refused before
        // any window or text is built.
        notefile::checkHoldable(path, note.text);
        showLine = note.showLine;
        m_view.setNoticeText(std::move(note.text));
    } catch (const std::bad_alloc &) {
        throw FileError(path, ENOMEM);
    }
    if (showLine)
        m_view.setDontShowEnabled(false);
}

void NoticeBoard::CloseButton_Click()
{
    try {
        if (m_view.dontShowTicked())
            appendStamp(ConfigFile, NoteStamp);
        m_view.setDontShowEnabled(true);
        ++CurrentNote;
        if (CurrentNote < NoteCount)
            ShowNextNote();
        else
            end(StatusDone);
    } catch (const FileError &error) {
        fail(error);
    }
}

void NoticeBoard::fail(const FileError &error)
{
    m_view.reportFailure(error);
    end(StatusFailed);
}

void NoticeBoard::end(int status)
{
    m_ended = true;
    m_system.end(status);
}

namespace {

// Takes what start-up asks of the windows, none of which exists yet.
class StartView : public NoticeView
{
public:
    explicit StartView(BoardStart &start) : m_start(start) {}

    void setNoticeText(std::string text) override
    {
        m_start.show = BoardStart::Show::Note;
        m_start.noteText = std::move(text);
    }
    bool dontShowTicked() const override { return false; }
    void untickDontShow() override {}
    void setDontShowEnabled(bool enabled) override { m_start.dontShowEnabled = enabled; }
    void showUsage() override { m_start.show = BoardStart::Show::Usage; }
    void hideNotice() override {}
    void reportFailure(const FileError &error) override
    {
        m_start.show = BoardStart::Show::Failure;
        m_start.failure = error;
    }

private:
    BoardStart &m_start;
};

// The caller's system, except that ending only stops the board.
class StartSystem : public BoardSystem
{
public:
    explicit StartSystem(BoardSystem &system) : m_system(system) {}

    std::string commandLine() const override { return m_system.commandLine(); }
    std::string stamp(const std::string &path) const override { return m_system.stamp(path); }
    void end(int) override {}

private:
    BoardSystem &m_system;
};

} // namespace

BoardStart decideStart(BoardSystem &system)
{
    BoardStart start;
    StartView view(start);
    StartSystem startSystem(system);
    NoticeBoard board(view, startSystem);
    board.Form_Load();
    if (start.show == BoardStart::Show::Note)
        start.state = static_cast<const BoardState &>(board);
    return start;
}
