// The editor against floors that do the same work with nothing extra, each measured in
// interleaved pairs in one run (the order inside a pair alternates), printing the medians,
// the median of the pairs' ratios and their spread:
// - opening a 10 MB note, and one of 1,000,000 lines, against putting the same text into a
//   bare QPlainTextEdit;
// - one keystroke in a 1 MB line (without blanks, and of words) against the same in a bare
//   QPlainTextEdit holding the same line;
// - saving a 100 MB note against a raw write, fsync and rename of the same bytes;
// - the first keystroke at the top of a 100 MB note just opened against a memmove of its bytes;
// - a paste of 10 MB, the undo of "select all, Delete" in 100 MB and opening a single 10 MB
//   line, each against the same in a bare QPlainTextEdit;
// - the peak memory of opening and saving a 100 MB note against a bare QPlainTextEdit holding
//   the same text, each in a process of its own.
// bench_editor [COUNT [NAME]] runs COUNT pairs (21) of each, or only of those whose name holds
// NAME. bench_editor --peak editor|save|bare FILE runs one such process: it prints its peak
// resident size in KiB and whether the note was shown or refused.
#include "editorfakes.h"
#include "notebytes/notebytes.h"
#include "notefile/fileio.h"
#include "notefile/notefile.h"
#include "notewidgets/notetextedit.h"
#include "quantile.h"
#include "quillet/mainform.h"
#include "testfiles.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace notebytes;
using namespace notewidgets;
using namespace quillet;

namespace {

QTemporaryDir *scratch = nullptr;

QString scratchPath(const char *name)
{
    return scratch->filePath(QString::fromLatin1(name));
}

// Lines of up to 20 words of 1 to 10 letters.
QByteArray wordsNote(qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + 256);
    QRandomGenerator random(7);
    while (bytes.size() < size) {
        const int words = int(random.bounded(21u));
        for (int w = 0; w < words; ++w) {
            const int letters = 1 + int(random.bounded(10u));
            for (int i = 0; i < letters; ++i)
                bytes.append(char('a' + random.bounded(26u)));
            bytes.append(' ');
        }
        bytes.append("\r\n");
    }
    return bytes;
}

// One line of letters, with a blank after every seven letters when words is true.
QByteArray oneLine(qsizetype size, bool words)
{
    QByteArray bytes(size, 'a');
    QRandomGenerator random(11);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = words && i % 8 == 7 ? ' ' : char('a' + random.bounded(26u));
    return bytes + "\r\n";
}

// The text as the editor's box holds it, for a bare box to hold the same.
QString noteText(const QString &path)
{
    return decodeNote(
        notefile::JoinNoteLines(notefile::ReadNoteLines(QFile::encodeName(path).toStdString())));
}

// The editor's box, or a bare one given the same size and font.
void likeTheEditor(QPlainTextEdit &bare)
{
    const NoteTextEdit model(NoteTextEdit::Mode::Editable);
    bare.setFont(model.font());
    bare.setFixedSize(297, 105);
}

NoteTextEdit *textBox(MainForm &form)
{
    return form.findChild<NoteTextEdit *>(QStringLiteral("NoticeText"));
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// A standard key pressed in a box, and its effect shown.
void pressKey(QWidget *box, QKeySequence::StandardKey key)
{
    const QKeyCombination combination = QKeySequence::keyBindings(key).constFirst()[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(box, &release);
    settle();
}

// One typed letter at the cursor, and the box painted at once: Scintilla's idle wrapping of a
// text just opened, which the event loop would run too, is left out.
void typeLetterPainted(QAbstractScrollArea *box)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(box, &release);
    box->viewport()->repaint();
}

// One typed letter at the cursor, shown.
void typeLetter(QWidget *box)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(box, &release);
    settle();
}

// The part of the names of the pairs to run (the third argument), or null for all.
const char *onlyPairs = nullptr;

// Runs pairs of measured and floor, alternating which goes first, and prints the medians, the
// median ratio and the ratios' spread (lowest, quartiles, highest).
void pairs(const char *name, int count, const std::function<double()> &measured,
           const std::function<double()> &floor, double target, const char *unit = "ms",
           double scale = 1000)
{
    if (onlyPairs && !std::strstr(name, onlyPairs))
        return;
    std::vector<double> mine, floors, ratios;
    for (int i = 0; i < count; ++i) {
        double m = 0;
        double f = 0;
        if (i % 2) {
            f = floor();
            m = measured();
        } else {
            m = measured();
            f = floor();
        }
        mine.push_back(m);
        floors.push_back(f);
        ratios.push_back(m / f);
    }
    std::printf("%s: %.1f %s against a floor of %.1f %s; ratio median %.2f (target: at most "
                "%.1f), spread %.2f [%.2f %.2f] %.2f over %d pairs\n",
                name, quantile(mine, 0.5) * scale, unit, quantile(floors, 0.5) * scale, unit,
                quantile(ratios, 0.5), target, quantile(ratios, 0), quantile(ratios, 0.25),
                quantile(ratios, 0.75), quantile(ratios, 1), count);
    std::fflush(stdout);
}

// In a process of its own: opens the note (and saves it for "save"), or puts its text in a
// bare box, then prints the peak resident size in KiB and whether the note was shown.
int peak(const QString &how, const QString &path)
{
    bool shown = true;
    if (how == QStringLiteral("bare")) {
        // The text alone is alive when the box takes it: the file's lines are gone by then.
        QPlainTextEdit bare;
        likeTheEditor(bare);
        bare.show();
        bare.setPlainText(noteText(path));
        settle();
    } else {
        FakeDialog dialog;
        MainForm form(&dialog);
        form.show();
        // A refused note is reported in a box, which nobody is there to close.
        QTimer::singleShot(0, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
        shown = form.editor().loadFile(QFile::encodeName(path));
        settle();
        if (how == QStringLiteral("save") &&
            !form.editor().saveFile(QFile::encodeName(path + QStringLiteral(".saved"))))
            return 1;
    }
    // The high-water mark of this program's own memory: getrusage's would also count the
    // parent's memory at the fork, which exec carries over.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            std::printf("%s %s\n", line.mid(6).trimmed().split(' ').value(0).constData(),
                        shown ? "shown" : "refused");
    }
    return 0;
}

double childPeak(const char *how)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak"), QString::fromLatin1(how), scratchPath("words100mb")});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        std::abort();
    return child.readAllStandardOutput().split(' ').value(0).toDouble() / 1024;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--peak")
        return peak(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (argc > 2)
        onlyPairs = argv[2];

    QTemporaryDir dir;
    scratch = &dir;
    writeBytes(scratchPath("words10mb"), wordsNote(10 << 20));
    writeBytes(scratchPath("unbroken1mb"), oneLine(1 << 20, false));
    writeBytes(scratchPath("words1mb"), oneLine(1 << 20, true));
    writeBytes(scratchPath("words100mb"), wordsNote(100 << 20));
    FakeDialog dialog;

    std::string lines;
    while (lines.size() < 8000000)
        lines += "log line\r\n";
    writeBytes(scratchPath("lines1m"), QByteArray::fromStdString(lines));
    writeBytes(scratchPath("words1line10mb"), oneLine(10 << 20, true));
    struct Open
    {
        const char *name;
        // Fewer pairs where the bare box takes seconds a pair.
        int pairs;
        double target;
    };
    for (const Open open : {Open{"words10mb", count, 0.5}, Open{"lines1m", count, 0.5},
                            Open{"words1line10mb", std::min(count, 5), 1.0}}) {
        const char *const name = open.name;
        MainForm form(&dialog);
        form.show();
        QPlainTextEdit bare;
        likeTheEditor(bare);
        bare.show();
        const QString text = noteText(scratchPath(name));
        pairs(
            qPrintable(QStringLiteral("open %1, against a bare QPlainTextEdit's setPlainText")
                           .arg(QLatin1String(name))),
            open.pairs,
            [&] {
                form.setNoticeText(QString());
                settle();
                return seconds([&] {
                    if (!form.editor().loadFile(QFile::encodeName(scratchPath(name))))
                        std::abort();
                    settle();
                });
            },
            [&] {
                bare.clear();
                settle();
                return seconds([&] {
                    bare.setPlainText(text);
                    settle();
                });
            },
            open.target);
    }

    for (const char *name : {"unbroken1mb", "words1mb"}) {
        // A keystroke in the middle of a line of 1 MB, which lays the line out again, beside
        // the same in a bare QPlainTextEdit holding the same line.
        MainForm form(&dialog);
        form.show();
        if (!form.editor().loadFile(QFile::encodeName(scratchPath(name))))
            std::abort();
        NoteTextEdit *text = textBox(form);
        text->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                            static_cast<unsigned long>(text->bufferText().size() / 2));
        QPlainTextEdit bare;
        likeTheEditor(bare);
        bare.setPlainText(noteText(scratchPath(name)));
        bare.show();
        QTextCursor cursor = bare.textCursor();
        cursor.setPosition(bare.document()->firstBlock().length() / 2);
        bare.setTextCursor(cursor);
        settle();
        pairs(
            qPrintable(QStringLiteral("keystroke in the middle of a 1 MB line (%1), against a "
                                      "bare QPlainTextEdit")
                           .arg(QLatin1String(name))),
            count, [&] { return seconds([&] { typeLetter(text); }); },
            [&] { return seconds([&] { typeLetter(&bare); }); }, 1.0);
    }

    {
        MainForm form(&dialog);
        if (!form.editor().loadFile(QFile::encodeName(scratchPath("words100mb"))))
            std::abort();
        std::string bytes =
            notefile::readFile(QFile::encodeName(scratchPath("words100mb")).toStdString());
        bytes += "\r\n";
        const QByteArray temporary = QFile::encodeName(scratchPath(".raw"));
        const QByteArray target = QFile::encodeName(scratchPath("raw"));
        pairs(
            "save 100 MB, against write + fsync + rename", count,
            [&] {
                return seconds([&] {
                    if (!form.editor().saveFile(QFile::encodeName(scratchPath("saved"))))
                        std::abort();
                });
            },
            [&] {
                return seconds([&] {
                    const int fd = ::open(temporary.constData(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0 || !notefile::writeAll(fd, bytes) || ::fsync(fd) != 0 ||
                        ::close(fd) != 0 ||
                        ::rename(temporary.constData(), target.constData()) != 0)
                        std::abort();
                });
            },
            2.0);
    }

    {
        // The floor moves every byte of the note once, as a gap buffer does for an insertion
        // at the top.
        std::vector<char> bytes(std::size_t(100 << 20) + 1, 'x');
        pairs(
            "first keystroke at the top of 100 MB just opened, until painted, against a "
            "memmove of its bytes",
            count,
            [&] {
                MainForm form(&dialog);
                form.show();
                if (!form.editor().loadFile(QFile::encodeName(scratchPath("words100mb"))))
                    std::abort();
                settle();
                return seconds([&] { typeLetterPainted(textBox(form)); });
            },
            [&] {
                return seconds([&] {
                    std::memmove(bytes.data() + 1, bytes.data(), bytes.size() - 1);
                    // Kept, so that the move is not optimised away.
                    if (bytes[1] != 'x')
                        std::abort();
                });
            },
            5.0);
    }

    {
        const QString text = noteText(scratchPath("words10mb"));
        MainForm form(&dialog);
        form.show();
        QPlainTextEdit bare;
        likeTheEditor(bare);
        bare.show();
        pairs(
            "paste of 10 MB, against a bare QPlainTextEdit", count,
            [&] {
                form.setNoticeText(QString());
                QApplication::clipboard()->setText(text);
                settle();
                return seconds([&] { pressKey(textBox(form), QKeySequence::Paste); });
            },
            [&] {
                bare.clear();
                QApplication::clipboard()->setText(text);
                settle();
                return seconds([&] { pressKey(&bare, QKeySequence::Paste); });
            },
            1.0);
    }

    {
        // Each pair loads 100 MB into both boxes: a few of them.
        const QString text = noteText(scratchPath("words100mb"));
        pairs(
            "undo of select all and Delete in 100 MB, against a bare QPlainTextEdit",
            std::min(count, 5),
            [&] {
                MainForm form(&dialog);
                form.show();
                if (!form.editor().loadFile(QFile::encodeName(scratchPath("words100mb"))))
                    std::abort();
                pressKey(textBox(form), QKeySequence::SelectAll);
                pressKey(textBox(form), QKeySequence::Delete);
                return seconds([&] { pressKey(textBox(form), QKeySequence::Undo); });
            },
            [&] {
                QPlainTextEdit bare;
                likeTheEditor(bare);
                bare.show();
                bare.setPlainText(text);
                settle();
                pressKey(&bare, QKeySequence::SelectAll);
                pressKey(&bare, QKeySequence::Delete);
                return seconds([&] { pressKey(&bare, QKeySequence::Undo); });
            },
            1.0);
    }

    pairs(
        "peak memory opening and saving 100 MB, against a bare QPlainTextEdit holding it", count,
        [] { return childPeak("save"); }, [] { return childPeak("bare"); }, 1.1, "MiB", 1);
    return 0;
}
