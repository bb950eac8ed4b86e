// Oracles for the configuration scan and the choice of the next note:
// - the lines read from the end in chunks, at every chunk size, are forEachLine's lines in
//   reverse, less those longer than the limit;
// - the board, run over real files (a note directory and a configuration file), shows the
//   notes, writes the stamps and fails exactly where a plain model of the rewind scan does:
//   read the file line by line, and after each match advance to the next note and start
//   again at the file's first line; a note with a "#SHOW" line is never skipped.
// The input holds the notes' stamps, the ticks of the box and the configuration file.
#include "boardcore/boardfiles.h"
#include "boardcore/noticeboard.h"
#include "boardcore/stampscan.h"
#include "notefile/fileio.h"
#include "scannedlines.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace boardcore;
using notefile::FileError;

namespace {

constexpr int MaxNotes = NoticeBoard::MaxNotes;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void writeBytes(const std::string &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0 && notefile::writeAll(fd, bytes));
    ::close(fd);
}

std::string noteName(int i)
{
    return std::string(i < 10 ? "n0" : "n") + std::to_string(i);
}

// Folders d1/ to d50/ in a memory-backed scratch folder; dK/ holds K notes n00 to nK-1, and
// every fifth note holds a "#SHOW" line.
std::string scratch()
{
    struct stat st = {};
    const std::string root = std::string(::stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp") +
                             "/fuzz_stampscan." + std::to_string(::getpid()) + '/';
    ::mkdir(root.c_str(), 0700);
    for (int count = 1; count <= MaxNotes; ++count) {
        const std::string dir = root + 'd' + std::to_string(count) + '/';
        ::mkdir(dir.c_str(), 0700);
        for (int i = 0; i < count; ++i)
            writeBytes(dir + noteName(i), i % 5 == 4 ? "#SHOW\r\n" : "n" + std::to_string(i));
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
    void setNoticeText(std::string) override {}
    bool dontShowTicked() const override { return ticked; }
    void untickDontShow() override { ticked = false; }
    void setDontShowEnabled(bool value) override { enabled = value; }
    void showUsage() override { std::abort(); }
    void hideNotice() override { std::abort(); }
    void reportFailure(const FileError &error) override { failed = error.path(); }

    bool ticked = false;
    bool enabled = true;
    std::optional<std::string> failed;
};

class System : public BoardSystem
{
public:
    std::string commandLine() const override { return line; }
    std::string stamp(const std::string &path) const override
    {
        const int i = std::atoi(path.c_str() + path.rfind('/') + 2);
        if (!stamps[std::size_t(i)])
            throw FileError(path, ENOENT);
        return *stamps[std::size_t(i)];
    }
    void end(int value) override
    {
        check(!status);
        status = value;
    }

    std::string line;
    std::vector<std::optional<std::string>> stamps;
    std::optional<int> status;
};

// The board as the rewind scan runs it, over the configuration file held in memory.
struct Model
{
    // honourShow: a note with a "#SHOW" line (every fifth) is never skipped, as the board
    // does; without it, the model is the plain scan of the stamps.
    Model(int notes, const std::vector<std::optional<std::string>> &noteStamps,
          std::optional<std::string> bytes, bool honourShow)
        : count(notes), stamps(noteStamps), config(std::move(bytes)), showNotes(honourShow)
    {}

    int count;
    const std::vector<std::optional<std::string>> &stamps;
    std::optional<std::string> config;
    bool showNotes;
    int current = 0;
    std::string noteStamp;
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
        std::vector<std::string> lines;
        notefile::forEachLine(*config, [&](std::string_view line) { lines.emplace_back(line); });
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (showNotes && current % 5 == 4)
                return;
            if (lines[i] != noteStamp)
                continue;
            if (++current == count) {
                status = StatusDone;
                return;
            }
            if (!takeStamp())
                return;
            i = std::size_t(-1);
        }
    }

    void close(bool ticked)
    {
        if (ticked) {
            std::string &bytes = config ? *config : config.emplace();
            if (!bytes.empty() && !bytes.ends_with('\r') && !bytes.ends_with("\r\n"))
                bytes += "\r\n";
            bytes += noteStamp + "\r\n";
        }
        if (++current < count)
            showNextNote();
        else
            status = StatusDone;
    }
};

void checkLineScan(std::string_view content, Input &in, std::size_t longestStamp,
                   const std::string &path)
{
    // Every chunk size for a short file (from one chunk per byte to the whole file in one);
    // for a longer one the small sizes, sizes near the whole and a few the input picks.
    const std::size_t n = content.size();
    std::vector<std::size_t> sizes;
    for (std::size_t size = 1; size <= std::min<std::size_t>(n + 1, n <= 128 ? n + 1 : 16); ++size)
        sizes.push_back(size);
    if (n > 128) {
        for (const std::size_t size : {n / 3, n / 2, n - 1, n, n + 1})
            sizes.push_back(size);
        for (int i = 0; i < 4; ++i)
            sizes.push_back(1 + std::size_t(in.byte() << 8 | in.byte()) % n);
    }
    const std::size_t limits[] = {longestStamp, std::size_t(in.byte() % 8), content.size() + 1};
    for (const std::size_t longest : limits) {
        const std::vector<std::string> expected = forwardLinesReversed(content, longest);
        for (const std::size_t size : sizes) {
            MemoryChunksFromEnd chunks(content, size);
            std::size_t i = 0;
            forEachLineFromEnd(chunks, longest, [&](std::string_view line) {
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
    static const std::string root = scratch();
    static const std::string cfg = root + "board.cfg";
    Input in{data, size};

    const std::uint8_t flags = in.byte();
    const int count = 1 + in.byte() % MaxNotes;
    // Stamps of up to five bytes, drawn from a few letters so that they often meet.
    std::vector<std::optional<std::string>> stamps(static_cast<std::size_t>(count));
    std::size_t longestStamp = 0;
    for (auto &stamp : stamps) {
        const std::uint8_t b = in.byte();
        if (b % 16 == 15)
            continue;
        stamp.emplace();
        for (int n = b % 6; n > 0; --n)
            *stamp += "ab\n\r "[in.byte() % 5];
        longestStamp = std::max(longestStamp, stamp->size());
    }
    std::uint64_t ticks = 0;
    for (int i = 0; i < 8; ++i)
        ticks = ticks << 8 | in.byte();

    // The configuration file: stamps of notes, line ends and other bytes.
    std::string config;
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
        ::unlink(cfg.c_str());
    else
        writeBytes(cfg, config);

    Input params{data, std::min<std::size_t>(size, 16)};
    if (!missing)
        checkLineScan(config, params, longestStamp, cfg);

    // The scan alone, at a small chunk size, decides the first advance as the model does.
    if (!missing && stamps[0]) {
        Model first(count, stamps, config, false);
        first.showNextNote();
        const ListedStamps listed(
            cfg, 0, count, *stamps[0],
            [&](int note) {
                if (!stamps[std::size_t(note)])
                    throw FileError("n", ENOENT);
                return *stamps[std::size_t(note)];
            },
            1 + params.byte() % 7);
        int note = 0;
        bool failed = false;
        while (note < count && listed.lists(note)) {
            if (++note == count)
                break;
            try {
                check(listed.stamp(note) == *stamps[std::size_t(note)]);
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
    system.line = root + 'd' + std::to_string(count) + "/ " + cfg;
    system.stamps = stamps;
    ShownBoard board(view, system);
    Model model(count, stamps, missing ? std::nullopt : std::optional(config), true);

    board.start();
    model.showNextNote();
    for (int close = 0;; ++close) {
        check(board.ended() == model.status.has_value());
        if (board.ended())
            break;
        check(board.state().currentNote == model.current &&
              board.state().noteStamp == model.noteStamp);
        check(view.enabled == (model.current % 5 != 4));
        // The user ticks the box only while it can be ticked.
        view.ticked = view.enabled && (ticks >> (close % 64) & 1);
        const bool ticked = view.ticked;
        board.closeNote();
        model.close(ticked);
    }
    check(system.status == model.status);
    if (model.failedNote)
        check(view.failed ==
              root + 'd' + std::to_string(count) + '/' + noteName(*model.failedNote));
    else
        check(!view.failed);
    const bool exists = ::access(cfg.c_str(), F_OK) == 0;
    check(exists == model.config.has_value());
    if (exists)
        check(notefile::readFile(cfg) == *model.config);
    return 0;
}
