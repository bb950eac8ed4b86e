#include "noticeboard.h"

#include "boardfiles.h"
#include "stampscan.h"

#include <cerrno>
#include <new>

using notefile::FileError;

QByteArray joinArguments(int argc, const char *const *argv)
{
    QByteArray text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

NoticeBoard::NoticeBoard(NoticeView &view, BoardSystem &system) : m_view(view), m_system(system) {}

QByteArrayList NoticeBoard::GetCommandLine(qint16 MaxArgs)
{
    QByteArrayList args(MaxArgs + 1);
    ArgCount = 0;
    bool inWord = false;
    const QByteArray text = m_system.commandLine();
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
        args[ArgCount] += c;
    }
    args.resize(ArgCount + 1);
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
        const QByteArray src = Args[1];
        // The list keeps the first notes in byte order; slot NoteCount marks the end with src.
        const QByteArrayList names = listOrdinaryFiles(src);
        for (const QByteArray &name : names) {
            if (NoteCount == MaxNotes)
                break;
            NoteFiles[std::size_t(NoteCount++)] = src + name;
        }
        NoteFiles[std::size_t(NoteCount)] = src;
        if (NoteCount > 0)
            ShowNextNote();
        else
            end(StatusDone);
    } catch (const FileError &error) {
        fail(error);
    }
}

void NoticeBoard::ShowNextNote()
{
    ConfigFile = Args[2];
    NoteStamp = m_system.stamp(NoteFiles[std::size_t(CurrentNote)]);

    if (!listOrdinaryFiles(ConfigFile).isEmpty()) {
        // One scan finds which of the notes still to consider the file lists; the advance
        // then skips the listed ones, and a stamp that cannot be taken fails only when the
        // advance reaches its note.
        const ListedStamps listed(
            ConfigFile, CurrentNote, NoteCount, NoteStamp,
            [this](qint16 note) { return m_system.stamp(NoteFiles[std::size_t(note)]); });
        while (listed.lists(CurrentNote)) {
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
    const QByteArray &path = NoteFiles[std::size_t(CurrentNote)];
    QString text;
    bool showLine = false;
    // Memory can run out reading the note, and also while the text box takes it (the windows
    // are built only then): either is reported like a failed read.
    try {
        {
            // The lines go before the text box takes its copy: a large note is held once less.
            const notefile::NoteLines lines = notefile::ReadNoteLines(path, MaxNoteSize);
            QList<QStringView> shown;
            shown.reserve(lines.size());
            for (const QStringView line : lines) {
                if (notefile::IsShowLine(line))
                    showLine = true;
                else
                    shown.append(line);
            }
            text = notefile::JoinNoteLines(shown);
        }
        m_view.setNoticeText(text);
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
