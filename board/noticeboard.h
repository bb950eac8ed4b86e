#pragma once

#include "notefile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <array>

// What the board needs of the notice window. The widgets implement it; tests fake it.
class NoticeView
{
public:
    virtual ~NoticeView() = default;
    virtual void setNoticeText(const QString &text) = 0;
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
    virtual QByteArray commandLine() const = 0;
    // The note file's modification stamp; throws notefile::FileError.
    virtual QByteArray stamp(const QByteArray &path) const = 0;
    // Ends the program at once. A test's fake returns, and the board then does nothing more.
    virtual void end(int status) = 0;
};

// The board's command-line text: the arguments after the program name, joined with single
// spaces. Taken before Qt sees them.
QByteArray joinArguments(int argc, const char *const *argv);

// Exit statuses of the board.
enum BoardStatus : int { StatusDone = 0, StatusFailed = 1, StatusUsage = 2 };

// The board's logic: the command line, the note list, the display of a note, the suppression
// list and the advance from note to note.
class NoticeBoard
{
public:
    static constexpr qint16 MaxNotes = 50;
    // A larger note is refused as a failure: shown, it would cost about eight times its size
    // in memory at every log-on.
    static constexpr qint64 MaxNoteSize = qint64(128) << 20;

    NoticeBoard(NoticeView &view, BoardSystem &system);

    // Start-up, before the notice window is first shown.
    void Form_Load();
    void CloseButton_Click();

    // True once the board has ended the program; it then does nothing more.
    bool ended() const { return m_ended; }

    // Splits the command line into words: element 0 stays empty, elements 1 to ArgCount hold
    // the words; sets ArgCount.
    QByteArrayList GetCommandLine(qint16 MaxArgs = 10);

    QByteArrayList Args;
    qint16 ArgCount = 0;
    // Slots 0 to NoteCount - 1 hold the notes' paths, slot NoteCount the text of src alone.
    std::array<QByteArray, MaxNotes + 1> NoteFiles;
    qint16 NoteCount = 0;
    qint16 CurrentNote = 0;
    QByteArray ConfigFile;
    QByteArray NoteStamp;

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
