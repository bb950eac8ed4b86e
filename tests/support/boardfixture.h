#pragma once

// Fakes of the notice window and the process, and a note directory built for one test.

#include "boardcore/boardfiles.h"
#include "boardcore/noticeboard.h"
#include "notebytes/notebytes.h"
#include "testfiles.h"

#include <QByteArrayList>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The note's stamp, as the board takes it.
inline QByteArray stampOf(const QByteArray &path)
{
    return QByteArray::fromStdString(boardcore::modificationStamp(path.toStdString()));
}

inline QByteArrayList byteArrays(const std::vector<std::string> &strings)
{
    QByteArrayList list;
    for (const std::string &s : strings)
        list.append(QByteArray::fromStdString(s));
    return list;
}

class FakeView : public boardcore::NoticeView
{
public:
    void setNoticeText(std::string value) override
    {
        if (textBoxOutOfMemory)
            throw std::bad_alloc();
        text = notebytes::decodeNote(value);
        shown.append(text);
    }
    bool dontShowTicked() const override { return ticked; }
    void untickDontShow() override { ticked = false; }
    void setDontShowEnabled(bool value) override { enabled = value; }
    void showUsage() override { ++usageShown; }
    void hideNotice() override { hidden = true; }
    void reportFailure(const notefile::FileError &error) override
    {
        failures.append(QString::fromStdString(error.message()));
    }

    QString text;
    QStringList shown;
    bool ticked = false;
    bool enabled = true;
    int usageShown = 0;
    bool hidden = false;
    // The text box cannot take the note: memory runs out.
    bool textBoxOutOfMemory = false;
    QStringList failures;
};

class FakeSystem : public boardcore::BoardSystem
{
public:
    std::string commandLine() const override { return line.toStdString(); }
    std::string stamp(const std::string &file) const override
    {
        const QByteArray path = QByteArray::fromStdString(file);
        if (unstampable.contains(path))
            throw notefile::FileError(file, ENOENT);
        return stamps.contains(path) ? stamps.value(path).toStdString()
                                     : boardcore::modificationStamp(file);
    }
    void end(int value) override
    {
        if (!status)
            status = value;
        ++ends;
    }

    QByteArray line;
    // Stamps that stand in for a file's own, keyed by path.
    QHash<QByteArray, QByteArray> stamps;
    // Files whose stamp cannot be taken.
    QSet<QByteArray> unstampable;
    std::optional<int> status;
    int ends = 0;
};

// A note directory and a configuration file beside it, in a fresh temporary folder.
class BoardFixture
{
    QTemporaryDir m_dir; // first, so that it exists before the paths below are made

public:
    BoardFixture() : src(QFile::encodeName(m_dir.filePath(QStringLiteral("notes"))) + '/')
    {
        ::mkdir(src.constData(), 0755);
        cfg = QFile::encodeName(m_dir.filePath(QStringLiteral("board.cfg")));
    }

    QByteArray path(const QByteArray &relative) const
    {
        return QFile::encodeName(m_dir.path()) + '/' + relative;
    }

    // Writes a note whose modification time is minutesAgo minutes before a fixed moment, so
    // that every note has a stamp of its own unless a test asks for equal ones.
    QByteArray addNote(const QByteArray &name, const QByteArray &content, int minutesAgo = 0)
    {
        const QByteArray notePath = src + name;
        writeBytes(notePath, content);
        setMinutesAgo(notePath, minutesAgo);
        return notePath;
    }

    static void setMinutesAgo(const QByteArray &file, int minutesAgo)
    {
        const timespec when{1766400000 - minutesAgo * 60, 0};
        const timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, file.constData(), times, 0);
    }

    QByteArray src;
    QByteArray cfg;
};
