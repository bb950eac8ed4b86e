// Oracles for the configuration scan and the choice of the next note:
// - the lines read from the end in chunks, at every chunk size, are forEachLine's lines in
//   reverse, less those longer than the limit;
// - the board, run over real files (a note directory and a configuration file), shows the
//   notes, writes the stamps and fails exactly where a plain model of the rewind scan does:
//   read the file line by line, and after each match advance to the next note and start
//   again at the file's first line.
// The input holds the notes' stamps, the ticks of the box and the configuration file.
#include "../tests/board/scannedlines.h"
#include "boardfiles.h"
#include "noticeboard.h"
#include "savefile.h"
#include "stampscan.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using notefile::FileError;

namespace {

constexpr int MaxNotes = NoticeBoard::MaxNotes;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void writeBytes(const QByteArray &path, QByteArrayView bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0 && notefile::writeAll(fd, bytes));
    ::close(fd);
}

QByteArray noteName(int i)
{
    return 'n' + QByteArray::number(i).rightJustified(2, '0');
}

// Folders d1/ to d50/ in a memory-backed scratch folder; dK/ holds K notes n00 to nK-1, and
// every fifth note holds a "#SHOW" line.
QByteArray scratch()
{
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = (QDir(shm).exists() ? shm : QDir::tempPath()) +
                         QStringLiteral("/fuzz_stampscan.") + QString::number(::getpid());
    const QByteArray root = QFile::encodeName(base) + '/';
    ::mkdir(root.constData(), 0700);
    for (int count = 1; count <= MaxNotes; ++count) {
        const QByteArray dir = root + 'd' + QByteArray::number(count) + '/';
        ::mkdir(dir.constData(), 0700);
        for (int i = 0; i < count; ++i)
            writeBytes(dir + noteName(i), i % 5 == 4 ? "#SHOW\r\n" : "n" + QByteArray::number(i));
    }
    return root;
}

// Takes bytes off the front of the input; zeros once it is used up.
struct Input
{
    const std::uint8_t *data;
    std::size_t size;
    std::uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    bool done() const { return size == 0; }
};

class View : public NoticeView
{
public:
    void setNoticeText(const QString &) override {}
    bool dontShowTicked() const override { return ticked; }
    void untickDontShow() override { ticked = false; }
    void setDontShowEnabled(bool value) override { enabled = value; }
    void showUsage() override { std::abort(); }
    void hideNotice() override { std::abort(); }
    void reportFailure(const FileError &error) override { failed = error.path(); }

    bool ticked = false;
    bool enabled = true;
    std::optional<QByteArray> failed;
};

class System : public BoardSystem
{
public:
    QByteArray commandLine() const override { return line; }
    QByteArray stamp(const QByteArray &path) const override
    {
        const int i = path.mid(path.lastIndexOf('/') + 2).toInt();
        if (!stamps[std::size_t(i)])
            throw FileError(path, ENOENT);
        return *stamps[std::size_t(i)];
    }
    void end(int value) override
    {
        check(!status);
        status = value;
    }

    QByteArray line;
    std::vector<std::optional<QByteArray>> stamps;
    std::optional<int> status;
};

// The board as the rewind scan runs it, over the configuration file held in memory.
struct Model
{
    Model(int notes, const std::vector<std::optional<QByteArray>> &noteStamps,
          std::optional<QByteArray> bytes)
        : count(notes), stamps(noteStamps), config(std::move(bytes))
    {}

    int count;
    const std::vector<std::optional<QByteArray>> &stamps;
    std::optional<QByteArray> config;
    int current = 0;
    QByteArray noteStamp;
    std::optional<int> status;
    std::optional<int> failedNote;

    bool takeStamp()
    {
        if (!stamps[std::size_t(current)]) {
            failedNote = current;
            status = StatusFailed;
            return false;
        }
        noteStamp = *stamps[std::size_t(current)];
        return true;
    }

    void showNextNote()
    {
        if (!takeStamp() || !config)
            return;
        QByteArrayList lines;
        notefile::forEachLine(*config,
                              [&](QByteArrayView line) { lines.append(line.toByteArray()); });
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i] != noteStamp)
                continue;
            if (++current == count) {
                status = StatusDone;
                return;
            }
            i = -1;
            if (!takeStamp())
                return;
        }
    }

    void close(bool ticked)
    {
        if (ticked) {
            QByteArray &bytes = config ? *config : config.emplace();
            if (!bytes.isEmpty() && !bytes.endsWith('\r') && !bytes.endsWith("\r\n"))
                bytes += "\r\n";
            bytes += noteStamp + "\r\n";
        }
        if (++current < count)
            showNextNote();
        else
            status = StatusDone;
    }
};

void checkLineScan(QByteArrayView content, Input &in, qsizetype longestStamp,
                   const QByteArray &path)
{
    // Every chunk size for a short file (from one chunk per byte to the whole file in one);
    // for a longer one the small sizes, sizes near the whole and a few the input picks.
    const qsizetype n = content.size();
    std::vector<qsizetype> sizes;
    for (qsizetype size = 1; size <= std::min<qsizetype>(n + 1, n <= 128 ? n + 1 : 16); ++size)
        sizes.push_back(size);
    if (n > 128) {
        for (const qsizetype size : {n / 3, n / 2, n - 1, n, n + 1})
            sizes.push_back(size);
        for (int i = 0; i < 4; ++i)
            sizes.push_back(1 + (in.byte() << 8 | in.byte()) % n);
    }
    const qsizetype limits[] = {longestStamp, in.byte() % 8, content.size() + 1};
    for (const qsizetype longest : limits) {
        const QByteArrayList expected = forwardLinesReversed(content, longest);
        for (const qsizetype size : sizes) {
            MemoryChunksFromEnd chunks(content, size);
            qsizetype i = 0;
            forEachLineFromEnd(chunks, longest, [&](QByteArrayView line) {
                check(i < expected.size() && expected[i] == line);
                ++i;
                return true;
            });
            check(i == expected.size());
        }
        ChunksFromEnd file(path, 1 + in.byte() % 64);
        check(scannedLines(file, longest) == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QByteArray root = scratch();
    static const QByteArray cfg = root + "board.cfg";
    Input in{data, size};

    const std::uint8_t flags = in.byte();
    const int count = 1 + in.byte() % MaxNotes;
    // Stamps of up to five bytes, drawn from a few letters so that they often meet.
    std::vector<std::optional<QByteArray>> stamps(static_cast<std::size_t>(count));
    qsizetype longestStamp = 0;
    for (auto &stamp : stamps) {
        const std::uint8_t b = in.byte();
        if (b % 16 == 15)
            continue;
        stamp.emplace();
        for (int n = b % 6; n > 0; --n)
            stamp->append("ab\n\r "[in.byte() % 5]);
        longestStamp = std::max(longestStamp, stamp->size());
    }
    std::uint64_t ticks = 0;
    for (int i = 0; i < 8; ++i)
        ticks = ticks << 8 | in.byte();

    // The configuration file: stamps of notes, line ends and other bytes.
    QByteArray config;
    while (!in.done()) {
        const std::uint8_t t = in.byte();
        switch (t % 6) {
        case 0:
        case 1:
            if (const auto &stamp = stamps[std::size_t(in.byte() % count)])
                config += *stamp;
            break;
        case 2:
            config += "\r\n";
            break;
        case 3:
            config += '\r';
            break;
        case 4:
            config += '\n';
            break;
        default:
            config += char(in.byte());
            break;
        }
    }
    const bool missing = flags & 1;
    if (missing)
        ::unlink(cfg.constData());
    else
        writeBytes(cfg, config);

    Input params{data, std::min<std::size_t>(size, 16)};
    if (!missing)
        checkLineScan(config, params, longestStamp, cfg);

    // The scan alone, at a small chunk size, decides the first advance as the model does.
    if (!missing && stamps[0]) {
        Model first(count, stamps, config);
        first.showNextNote();
        const ListedStamps listed(
            cfg, 0, qint16(count), *stamps[0],
            [&](qint16 note) {
                if (!stamps[std::size_t(note)])
                    throw FileError("n", ENOENT);
                return *stamps[std::size_t(note)];
            },
            1 + params.byte() % 7);
        int note = 0;
        bool failed = false;
        while (note < count && listed.lists(qint16(note))) {
            if (++note == count)
                break;
            try {
                check(listed.stamp(qint16(note)) == *stamps[std::size_t(note)]);
            } catch (const FileError &) {
                failed = true;
                break;
            }
        }
        check(failed == first.failedNote.has_value());
        check(failed ? *first.failedNote == note : first.current == note);
    }

    View view;
    System system;
    system.line = root + 'd' + QByteArray::number(count) + "/ " + cfg;
    system.stamps = stamps;
    NoticeBoard board(view, system);
    Model model(count, stamps, missing ? std::nullopt : std::optional(config));

    board.Form_Load();
    model.showNextNote();
    for (int close = 0;; ++close) {
        check(board.ended() == model.status.has_value());
        if (board.ended())
            break;
        check(board.CurrentNote == model.current && board.NoteStamp == model.noteStamp);
        check(view.enabled == (model.current % 5 != 4));
        // The user ticks the box only while it can be ticked.
        view.ticked = view.enabled && (ticks >> (close % 64) & 1);
        const bool ticked = view.ticked;
        board.CloseButton_Click();
        model.close(ticked);
    }
    check(system.status == model.status);
    if (model.failedNote)
        check(view.failed ==
              root + 'd' + QByteArray::number(count) + '/' + noteName(*model.failedNote));
    else
        check(!view.failed);
    const bool exists = ::access(cfg.constData(), F_OK) == 0;
    check(exists == model.config.has_value());
    if (exists)
        check(notefile::readFile(cfg) == *model.config);
    return 0;
}
