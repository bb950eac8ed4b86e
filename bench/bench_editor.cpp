// The editor against floors measured in the same run, each a median of five repetitions:
// - opening a 10 MB note against putting the same text into a bare QPlainTextEdit;
// - opening a 1 MB line without blanks against a 1 MB line of words, and one keystroke in
//   the middle of each;
// - saving a 100 MB note against a raw write, fsync and rename of the same bytes;
// - the peak memory of opening a 100 MB note against a bare QPlainTextEdit::setPlainText of
//   the same text, each in a process of its own (bench_editor --peak editor|bare FILE).
#include "codepage.h"
#include "editorfakes.h"
#include "mainform.h"
#include "notebytes.h"
#include "notefile.h"
#include "notetextedit.h"
#include "savefile.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QTemporaryDir *scratch = nullptr;

QString scratchPath(const char *name)
{
    return scratch->filePath(QString::fromLatin1(name));
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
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

void editorOpen(benchmark::State &state, const char *name)
{
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    for (auto _ : state) {
        if (!form.editor().ShowNote(scratchPath(name)))
            std::abort();
        QCoreApplication::processEvents();
        state.PauseTiming();
        form.setNoticeText(QString());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void bareTextEdit(benchmark::State &state)
{
    const QString text = decodeNote(notefile::JoinNoteLines(
        notefile::ReadNoteLines(QFile::encodeName(scratchPath("words10mb")).toStdString())));
    QPlainTextEdit edit;
    edit.show();
    for (auto _ : state) {
        edit.setPlainText(text);
        QCoreApplication::processEvents();
        state.PauseTiming();
        edit.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// One typed letter in the middle of the note's first line, shown.
void keystroke(benchmark::State &state, const char *name)
{
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    if (!form.editor().ShowNote(scratchPath(name)))
        std::abort();
    auto *text = form.findChild<NoteTextEdit *>(QStringLiteral("NoticeText"));
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(text->document()->firstBlock().length() / 2);
    text->setTextCursor(cursor);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(text, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(text, &release);
        QCoreApplication::processEvents();
    }
}

void editorSave(benchmark::State &state)
{
    FakeDialog dialog;
    MainForm form(&dialog);
    form.editor().ShowNote(scratchPath("words100mb"));
    for (auto _ : state) {
        if (!form.editor().SaveNote(scratchPath("saved")))
            std::abort();
    }
}

void rawSave(benchmark::State &state)
{
    std::string bytes =
        notefile::readFile(QFile::encodeName(scratchPath("words100mb")).toStdString());
    bytes += "\r\n";
    const QByteArray temporary = QFile::encodeName(scratchPath(".raw"));
    const QByteArray target = QFile::encodeName(scratchPath("raw"));
    for (auto _ : state) {
        const int fd =
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !notefile::writeAll(fd, bytes) || ::fsync(fd) != 0 || ::close(fd) != 0 ||
            ::rename(temporary.constData(), target.constData()) != 0)
            std::abort();
    }
}

// In a process of its own: opens the note and prints the peak resident size in KiB.
int peak(const QString &how, const QString &path)
{
    if (how == QStringLiteral("editor")) {
        FakeDialog dialog;
        MainForm form(&dialog);
        form.show();
        if (!form.editor().ShowNote(path))
            return 1;
        QCoreApplication::processEvents();
    } else {
        // The text alone is alive when the box takes it: the file's lines are gone by then.
        const QString text = decodeNote(notefile::JoinNoteLines(
            notefile::ReadNoteLines(QFile::encodeName(path).toStdString())));
        QPlainTextEdit edit;
        edit.show();
        edit.setPlainText(text);
        QCoreApplication::processEvents();
    }
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

// The median over three runs of a child's peak resident size, in MiB.
double medianPeak(const char *how)
{
    QList<double> peaks;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--peak"), QString::fromLatin1(how), scratchPath("words100mb")});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::abort();
        peaks.append(child.readAllStandardOutput().trimmed().toDouble() / 1024);
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks[1];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--peak")
        return peak(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QTemporaryDir dir;
    scratch = &dir;
    writeBytes(scratchPath("words10mb"), wordsNote(10 << 20));
    writeBytes(scratchPath("unbroken1mb"), oneLine(1 << 20, false));
    writeBytes(scratchPath("words1mb"), oneLine(1 << 20, true));
    writeBytes(scratchPath("words100mb"), wordsNote(100 << 20));

    const auto add = [](const char *name, auto &&function) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    };
    add("bare QPlainTextEdit::setPlainText 10 MB", bareTextEdit);
    add("quillet ShowNote 10 MB", [](benchmark::State &s) { editorOpen(s, "words10mb"); });
    add("open 1 MB line of words", [](benchmark::State &s) { editorOpen(s, "words1mb"); });
    add("open 1 MB line without blanks", [](benchmark::State &s) { editorOpen(s, "unbroken1mb"); });
    add("keystroke in 1 MB line of words", [](benchmark::State &s) { keystroke(s, "words1mb"); });
    add("keystroke in 1 MB line without blanks",
        [](benchmark::State &s) { keystroke(s, "unbroken1mb"); });
    add("raw write + fsync + rename 100 MB", rawSave);
    add("quillet SaveNote 100 MB", editorSave);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto ratio = [&reporter](const char *measured, const char *floor, double target) {
        const std::string suffix = "/repeats:5/real_time_median";
        reporter.printRatio(measured + suffix, floor + suffix, target);
    };
    ratio("quillet ShowNote 10 MB", "bare QPlainTextEdit::setPlainText 10 MB", 1.3);
    ratio("open 1 MB line without blanks", "open 1 MB line of words", 2);
    ratio("keystroke in 1 MB line without blanks", "keystroke in 1 MB line of words", 2);
    ratio("quillet SaveNote 100 MB", "raw write + fsync + rename 100 MB", 2);

    const double editor = medianPeak("editor");
    const double bare = medianPeak("bare");
    std::printf("peak memory opening a 100 MB note (median of 3): quillet %.0f MiB, bare "
                "QPlainTextEdit::setPlainText %.0f MiB, ratio %.2f\n",
                editor, bare, editor / bare);
    return 0;
}
