// Opening a 10 MB note in the editor (read, join, put into the text box) against the floor of
// putting the same text into a bare QPlainTextEdit. Prints both and their ratio.
#include "editorfakes.h"
#include "mainform.h"
#include "notefile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QString notePath()
{
    return QDir::tempPath() + QStringLiteral("/bench_editor_10mb.txt");
}

void makeNote(qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + 256);
    QRandomGenerator random(7);
    while (bytes.size() < size) {
        // Words of 1 to 10 letters, lines of up to 20 words.
        const int words = int(random.bounded(21u));
        for (int w = 0; w < words; ++w) {
            const int letters = 1 + int(random.bounded(10u));
            for (int i = 0; i < letters; ++i)
                bytes.append(char('a' + random.bounded(26u)));
            bytes.append(' ');
        }
        bytes.append("\r\n");
    }
    QFile file(notePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

void bareTextEdit(benchmark::State &state)
{
    const QString text =
        notefile::JoinNoteLines(notefile::ReadNoteLines(QFile::encodeName(notePath())).lines());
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

void editorOpen(benchmark::State &state)
{
    FakeDialog dialog;
    MainForm form(&dialog);
    form.show();
    for (auto _ : state) {
        if (!form.editor().ShowNote(notePath()))
            std::abort();
        QCoreApplication::processEvents();
        state.PauseTiming();
        form.setNoticeText(QString());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    makeNote(10 << 20);
    benchmark::RegisterBenchmark("bare QPlainTextEdit::setPlainText", bareTextEdit)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("quillet ShowNote", editorOpen)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    QFile::remove(notePath());
    reporter.printRatio("quillet ShowNote", "bare QPlainTextEdit::setPlainText", 1.3);
    return 0;
}
