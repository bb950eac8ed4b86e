#include "noticeboard.h"

#include "boardfiles.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

using notefile::FileError;

namespace {

// A 12-bit key from a line's length and its last eight bytes, where stamps differ most.
std::size_t lineKey(std::string_view line)
{
    std::uint64_t tail = 0;
    const std::size_t n = std::min<std::size_t>(line.size(), sizeof tail);
    if (n > 0)
        std::memcpy(&tail, line.data() + line.size() - n, n);
    return std::size_t(((tail ^ line.size()) * 0x9E3779B97F4A7C15u) >> 52);
}

} // namespace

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
        // One pass over the configuration file tests each line against the stamps of all the
        // notes still to consider, rather than one rescan of the file per note. A stamp that
        // cannot be taken is reported only if the advance reaches its note.
        struct Candidate
        {
            std::optional<QByteArray> stamp;
            std::optional<FileError> error;
            bool listed = false;
        };
        std::vector<Candidate> candidates(static_cast<std::size_t>(NoteCount));
        std::unordered_multimap<std::string_view, qint16> waiting;
        for (qint16 i = CurrentNote; i < NoteCount; ++i) {
            Candidate &candidate = candidates[std::size_t(i)];
            try {
                candidate.stamp =
                    i == CurrentNote ? NoteStamp : m_system.stamp(NoteFiles[std::size_t(i)]);
            } catch (const FileError &error) {
                candidate.error = error;
                continue;
            }
            waiting.emplace(std::string_view(candidate.stamp->constData(),
                                             std::size_t(candidate.stamp->size())),
                            i);
        }

        // A cheap key of each line rules out nearly every line before the exact lookup, and
        // the scan stops once every stamp has been found.
        std::bitset<4096> mayMatch;
        for (const auto &[stamp, note] : waiting)
            mayMatch.set(lineKey(stamp));
        notefile::scanLines(ConfigFile, [&](QByteArrayView line) {
            const std::string_view text(line.data(), std::size_t(line.size()));
            if (!mayMatch.test(lineKey(text)))
                return true;
            // A line suppresses a note only when it equals the note's stamp byte for byte.
            const auto [first, last] = waiting.equal_range(text);
            for (auto it = first; it != last; ++it)
                candidates[std::size_t(it->second)].listed = true;
            waiting.erase(first, last);
            return !waiting.empty();
        });

        while (candidates[std::size_t(CurrentNote)].listed) {
            ++CurrentNote;
            if (CurrentNote == NoteCount) {
                end(StatusDone);
                return;
            }
            const Candidate &next = candidates[std::size_t(CurrentNote)];
            if (next.error)
                throw *next.error;
            NoteStamp = *next.stamp;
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
    try {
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
    } catch (const std::bad_alloc &) {
        throw FileError(path, ENOMEM);
    }
    m_view.setNoticeText(text);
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
