#pragma once

#include "notefile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    std::vector<std::string> Args;
    std::int16_t ArgCount = 0;
    // Slots 0 to NoteCount - 1 hold the notes' paths, slot NoteCount the text of src alone.
    std::array<std::string, 51> NoteFiles;
    std::int16_t NoteCount = 0;
    std::int16_t CurrentNote = 0;
    std::string ConfigFile;
    std::string NoteStamp;
};

// The board's logic: the command line, the note list, the display of a note, the suppression
// list and the advance from note to note.
class NoticeBoard : public BoardState
{
public:
    static constexpr std::int16_t MaxNotes = 50;
    // A larger note is refused as a failure: shown, it would cost about eight times its size
    // in memory at every log-on.
    static constexpr std::int64_t MaxNoteSize = std::int64_t(128) << 20;

    NoticeBoard(NoticeView &view, BoardSystem &system);

    // Start-up, before the notice window is first shown.
    void Form_Load();
    void CloseButton_Click();
    // Takes over the state of a board whose start-up ran elsewhere (decideStart), so that
    // this one goes on from the note on display.
    void resume(BoardState state);

    // True once the board has ended the program; it then does nothing more.
    bool ended() const { return m_ended; }

    // Splits the command line into words: element 0 stays empty, elements 1 to ArgCount hold
    // the words; sets ArgCount.
    std::vector<std::string> GetCommandLine(std::int16_t MaxArgs = 10);

private:
    void ShowNextNote();
    void LoadNote();
    void end(int status);
    // Reports the failure and ends the program.
    void fail(const notefile::FileError &error);

    NoticeView &m_view;
    BoardSystem &m_system;
    bool m_ended = false;
};

// What start-up decided, before any window exists: the program ends (nothing to show), or
// it shows the usage window, the first note that is not suppressed, or a failure.
struct BoardStart
{
    enum class Show { Nothing, Usage, Note, Failure };
    Show show = Show::Nothing;
    // For a note: the board's state with the note on display, the note's display text (bytes
    // of the code page) and whether its box may be ticked.
    BoardState state;
    std::string noteText;
    bool dontShowEnabled = true;
    // For a failure: what to report.
    std::optional<notefile::FileError> failure;
};

// Runs the board's start-up with the core alone: the command line, the listing, the stamps,
// the configuration scan and the first note's text. Never ends the program: system.end is not
// called.
BoardStart decideStart(BoardSystem &system);
