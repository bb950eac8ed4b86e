#pragma once

#include "boardcore/duenotes.h"
#include "notefile/memoryroom.h"
#include "notefile/notefile.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace boardcore {

// What the board needs of the process and the clock.
class BoardSystem
{
public:
    virtual ~BoardSystem() = default;
    // The arguments after the program name, joined with single spaces.
    virtual std::string commandLine() const = 0;
    // The note file's modification stamp; throws notefile::FileError.
    virtual std::string stamp(const std::string &path) const = 0;
    // Ends the program at once. A test's fake returns, and the board then does nothing more.
    virtual void end(int status) = 0;
    // Told of a note passed over with no window and no box: another user's link in a folder
    // that others may write, which would otherwise let that user put boxes on every screen.
    // One line on standard error.
    virtual void passOver(const notefile::FileError &why);
    // The time now, for the notes' #FROM and #UNTIL lines.
    virtual std::time_t now() const;
    // Whether the user is a member of the group, for the notes' #GROUP lines.
    virtual bool isMember(const std::string &group) const;

private:
    mutable std::optional<UserGroups> m_groups;
};

// The running program's: its own command line, the files' own stamps, and an immediate end.
class ProcessSystem : public BoardSystem
{
public:
    explicit ProcessSystem(std::string commandLine) : m_commandLine(std::move(commandLine)) {}

    std::string commandLine() const override { return m_commandLine; }
    std::string stamp(const std::string &path) const override;
    // Nothing is shown or written after it.
    [[noreturn]] void end(int status) override;

private:
    std::string m_commandLine;
};

// The board's command-line text: the arguments after the program name, joined with single
// spaces.
std::string joinArguments(int argc, const char *const *argv);

// Exit statuses of the board.
enum BoardStatus : int { StatusDone = 0, StatusFailed = 1, StatusUsage = 2 };

// The board's window-level state.
struct BoardState
{
    static constexpr int MaxNotes = 50;

    std::vector<std::string> args;
    int argCount = 0;
    // Slots 0 to noteCount - 1 hold the notes' paths, slot noteCount the text of src alone.
    std::array<std::string, MaxNotes + 1> noteFiles;
    int noteCount = 0;
    int currentNote = 0;
    std::string configFile;
    std::string noteStamp;

    // The path of the note on display.
    const std::string &currentNoteFile() const { return noteFiles[std::size_t(currentNote)]; }
};

// What the windows show after a step of the board: nothing more (the program ends with
// StatusDone), the usage window, a note, or a failure (reported, then the program ends with
// StatusFailed). Plain data: the windows show it and never decide.
struct BoardStep
{
    enum class Show { Nothing, Usage, Note, Failure };
    Show show = Show::Nothing;
    // For a note (the state's current one): its display text (bytes of the code page;
    // decodeCp1252 gives the characters) and whether its box may be ticked.
    std::string noteText;
    bool dontShowEnabled = true;
    // For a failure: what to report.
    std::optional<notefile::FileError> failure;
};

// The board's logic: the command line, the note list, the display of a note, the suppression
// list and the advance from note to note, on its own state. Each event returns what the
// windows are to show next.
class NoticeBoard
{
public:
    static constexpr int MaxNotes = BoardState::MaxNotes;
    // A larger note is refused as a failure: shown, it would cost about eight times its size
    // in memory at every log-on.
    static constexpr std::int64_t MaxNoteSize = notefile::LargestShownNote;
    // What the window part takes when it is loaded to show a note, measured with a short note
    // (440 MiB of address space at the peak, most of it reserved by Qt's threads, and 32 MiB
    // resident): Qt's libraries, fonts and the display connection.
    static constexpr notefile::HoldingAllowance WindowPartAllowance{448 << 20, 48 << 20};

    // A board at start-up, or, given the state that start-up left elsewhere, one that goes on
    // from the note on display.
    explicit NoticeBoard(BoardSystem &system, BoardState state = {});

    // Start-up, before the notice window is first shown.
    BoardStep start();
    // The note on display is closed, its box ticked or not.
    BoardStep closeNote(bool dontShowTicked);

    const BoardState &state() const { return m_state; }

    // Splits the command line into words: element 0 stays empty, elements 1 to argCount hold
    // the words, at most maxArgs of them; sets argCount.
    std::vector<std::string> splitCommandLine(int maxArgs = 10);

private:
    // From the note on display on, the first one that is neither suppressed nor out of its
    // time or groups; nothing more when there is none.
    BoardStep findNoteToShow();
    // The note on display, or nothing when it is not due for this user now.
    std::optional<BoardStep> loadCurrentNote();
    // Whether every condition of the note holds for this user now.
    bool isDue(const notefile::NoteDirectives &directives) const;
    bool alwaysShown(const std::string &path) const;

    BoardState m_state;
    BoardSystem &m_system;
};

// What start-up decided, before any window exists, and the state it leaves for the windows'
// board to go on from.
struct BoardStart
{
    BoardStep step;
    BoardState state;
};

// The board's start-up with the core alone: the command line, the listing, the stamps, the
// configuration scan and the first note's text. Never ends the program.
BoardStart decideStart(BoardSystem &system);

// What the board needs of the notice window. The widgets implement it; tests fake it.
class NoticeView
{
public:
    virtual ~NoticeView() = default;
    // The note's display text, in bytes of the note code page (decodeCp1252 gives the
    // characters); taken over by the view.
    virtual void setNoticeText(std::string text) = 0;
    virtual bool dontShowTicked() const = 0;
    virtual void untickDontShow() = 0;
    virtual void setDontShowEnabled(bool enabled) = 0;
    // Creates the usage window and shows it without blocking.
    virtual void showUsage() = 0;
    virtual void hideNotice() = 0;
    virtual void reportFailure(const notefile::FileError &error) = 0;
};

// The board with its every step shown on a view: what the windows run, from start-up or from
// the state that start-up left elsewhere.
class ShownBoard
{
public:
    ShownBoard(NoticeView &view, BoardSystem &system, BoardState state = {});

    void start() { show(m_board.start()); }
    void closeNote() { show(m_board.closeNote(m_view.dontShowTicked())); }
    // Shows the step on the view; ends the program when nothing more is shown, and after
    // reporting a failure. A text box that cannot take the note is reported like a failed
    // read.
    void show(BoardStep step);

    const BoardState &state() const { return m_board.state(); }
    // True once the program has been ended; a test's system returns, and nothing more is
    // then shown.
    bool ended() const { return m_ended; }

private:
    void end(int status);

    NoticeView &m_view;
    BoardSystem &m_system;
    NoticeBoard m_board;
    bool m_ended = false;
};

} // namespace boardcore
