/*
 * Drives the board's core through fake views and systems over real files in a temporary fixture.
 * Most tests write notes and a configuration file, put both paths on the fake command line, call
 * start, and then closeNote for each note shown. The view records what was shown, the system
 * records whether and how the program ended, and the configuration file is read back to see which
 * stamps were appended. Stamps link the steps: one appended on Close decides what a later advance
 * or a later run passes over. The remaining tests call single steps directly, such as splitting
 * the command line, listing files, appending a stamp and deciding the start without a window.
 */
#include "addresslimit.h"
#include "boardfixture.h"

#include <QDir>
#include <QTest>

#include <clocale>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace boardcore;
using notebytes::decodeNote;
using namespace Qt::StringLiterals;

namespace {

// A board over the fixture's directory and configuration file.
struct Run
{
    // extra follows the configuration path directly, so it must bring its own leading blank, as "
    // third fourth" does.
    explicit Run(const BoardFixture &fixture, const QByteArray &extra = {})
    {
        // Leading blanks and a blank with a tab between the words make each run pass through the
        // separator handling too.
        system.line = "  " + fixture.src + " \t" + fixture.cfg + extra;
    }
    // view and system stand before board because board is built with references to them; members
    // are constructed in this order and destroyed in reverse.
    FakeView view;
    FakeSystem system;
    ShownBoard board{view, system};
};

// The exact bytes that a ticked Close adds for a note: its stamp and CR LF.
QByteArray stampLine(const QByteArray &path)
{
    return stampOf(path) + "\r\n";
}

// note may equal noteCount: that entry holds src, the end marker of the list.
QByteArray notePath(const ShownBoard &board, qsizetype note)
{
    return QByteArray::fromStdString(board.state().noteFiles[std::size_t(note)]);
}

} // namespace

// A test that needs files makes its own BoardFixture, so no test relies on files or stamps left by
// another.
class tst_NoticeBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void usage_data();
    void usage();
    void extraWordsIgnored();
    void listing_data();
    void listing();
    void listingKeepsFirstFifty_data();
    void listingKeepsFirstFifty();
    void nameThatIsNotUtf8IsShown();
    void nothingToShowEndsAtOnce_data();
    void nothingToShowEndsAtOnce();
    void display_data();
    void display();
    void nothingKeptFromPreviousNote();
    void suppression_data();
    void suppression();
    void close_data();
    void close();
    void showNoteCannotBeSuppressed();
    void showNoteStampNeverCompared_data();
    void showNoteStampNeverCompared();
    void notesNotDuePassedOver_data();
    void notesNotDuePassedOver();
    void suppressedTooLargeNoteNotRead();
    void appendWholeOrNothing_data();
    void appendWholeOrNothing();
    void startDecided_data();
    void startDecided();
    void stampAppendedEarlierCounts();
    void appendAfterUnendedLine();
    void failures_data();
    void failures();
    void laterStampFailsOnlyWhenReached_data();
    void laterStampFailsOnlyWhenReached();
    void letterCaseMatters();
    void textBoxOutOfMemoryFails();
};

void tst_NoticeBoard::initTestCase()
{
    // Stamps are compared with themselves, but a fixed locale keeps failures readable.
    std::setlocale(LC_ALL, "C");
}

void tst_NoticeBoard::commandLine_data()
{
    QTest::addColumn<QByteArray>("text");
    // -1 stands for a call without the argument, which checks the default limit.
    QTest::addColumn<int>("maxArgs");
    QTest::addColumn<QByteArrayList>("args");

    const QByteArray eleven = "1 2 3 4 5 6 7 8 9 10 11";
    // Entry 0 is present and empty even for an empty line: it is the program name's place, and the
    // words begin at entry 1.
    QTest::newRow("empty") << QByteArray() << 2 << QByteArrayList{""};
    QTest::newRow("blanks only") << QByteArray(" \t  \t") << 2 << QByteArrayList{""};
    QTest::newRow("separators around words")
        << QByteArray(" \t a  \t\tb \t ") << 2 << QByteArrayList{"", "a", "b"};
    QTest::newRow("one word") << QByteArray("src/") << 2 << QByteArrayList{"", "src/"};
    QTest::newRow("more words than allowed")
        << QByteArray("a b c d") << 2 << QByteArrayList{"", "a", "b"};
    // The limit counts words, not characters: "abc" is finished, and "defgh" is not begun.
    QTest::newRow("last word completed")
        << QByteArray("abc defgh") << 1 << QByteArrayList{"", "abc"};
    QTest::newRow("default takes ten")
        << eleven << -1 << QByteArrayList{"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    QTest::newRow("default takes fewer") << QByteArray("x y") << -1 << QByteArrayList{"", "x", "y"};
    QTest::newRow("none allowed") << QByteArray("a b") << 0 << QByteArrayList{""};
    // Quotes do not group words. The blank inside them splits the path, the two halves use up the
    // limit of 2, and "cfg" is dropped.
    QTest::newRow("quotes kept") << QByteArray("\"/my notes/\" cfg") << 2
                                 << QByteArrayList{"", "\"/my", "notes/\""};
    // Only the blank and the tab separate words; a no-break space, a vertical tab and a line feed
    // stay inside them. The c is written \x63 because a plain c after \xA0 would be read as one
    // more hexadecimal digit.
    QTest::newRow("other characters kept") << QByteArray("a,b\xC2\xA0\x63 \"q\"\x0B\n") << 2
                                           << QByteArrayList{"", "a,b\xC2\xA0\x63", "\"q\"\x0B\n"};
}

void tst_NoticeBoard::commandLine()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxArgs);
    QFETCH(QByteArrayList, args);
    FakeSystem system;
    system.line = text;
    // A count left from before must be replaced, not added to: with 99 kept, the last comparison
    // would fail.
    BoardState earlier;
    earlier.argCount = 99;
    NoticeBoard board(system, earlier);
    const QByteArrayList got =
        byteArrays(maxArgs < 0 ? board.splitCommandLine() : board.splitCommandLine(maxArgs));
    QCOMPARE(got, args);
    // argCount leaves out entry 0, so {"", "a", "b"} gives 2.
    QCOMPARE(board.state().argCount, int(args.size() - 1));
}

void tst_NoticeBoard::usage_data()
{
    QTest::addColumn<QByteArray>("line");
    // start needs two words, src and the configuration file; these rows give none or one.
    QTest::newRow("no argument") << QByteArray();
    QTest::newRow("blanks") << QByteArray("   ");
    QTest::newRow("one argument") << QByteArray("/tmp/");
}

void tst_NoticeBoard::usage()
{
    QFETCH(QByteArray, line);
    FakeView view;
    FakeSystem system;
    system.line = line;
    ShownBoard board(view, system);
    board.start();
    QCOMPARE(view.usageShown, 1);
    QVERIFY(view.hidden);
    QVERIFY(view.shown.isEmpty());
    // The program goes on running until the usage window is closed.
    QCOMPARE(system.ends, 0);
    // The lone word "/tmp/" is not listed either: usage is decided before src is looked at.
    QCOMPARE(board.state().noteCount, 0);
}

void tst_NoticeBoard::extraWordsIgnored()
{
    BoardFixture fixture;
    fixture.addNote("a", "note a\r\n");
    Run run(fixture, " third fourth");
    run.board.start();
    // The line holds four words, but start keeps the first two, so the others appear in neither
    // the count nor the list.
    QCOMPARE(run.board.state().argCount, 2);
    QCOMPARE(byteArrays(run.board.state().args), (QByteArrayList{"", fixture.src, fixture.cfg}));
    QCOMPARE(run.view.text, u"note a\r\n"_s);
}

void tst_NoticeBoard::listing_data()
{
    // Entries: f:NAME file, d:NAME directory, p:NAME FIFO, s:NAME socket, l:NAME>TARGET link.
    QTest::addColumn<QStringList>("entries");
    // Added to the fixture's directory without its final slash, so "/" lists the directory and
    // "/a" asks for one name in it.
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArrayList>("names");

    QTest::newRow("three files and a subdirectory")
        << QStringList{"f:b", "d:sub", "f:a", "f:c"} << QByteArray("/")
        << QByteArrayList{"a", "b", "c"};
    // Names are ordered by unsigned byte value, not by the locale: B is 0x42, _ 0x5F, a 0x61, b
    // 0x62, and the accented letter starts with 0xC3. Compared as signed characters, that last
    // name would come first.
    QTest::newRow("byte order") << QStringList{"f:b", "f:B", "f:a", "f:\xC3\xA9", "f:_"}
                                << QByteArray("/")
                                << QByteArrayList{"B", "_", "a", "b", "\xC3\xA9"};
    QTest::newRow("hidden files") << QStringList{"f:.hidden", "f:shown", "f:.x.txt"}
                                  << QByteArray("/") << QByteArrayList{"shown"};
    // Links are followed: one to a file counts as a file, while one to a directory, to nothing or
    // to itself is left out like the FIFO and the socket.
    QTest::newRow("special files and links")
        << QStringList{"f:file",        "d:dir",       "p:fifo",           "s:sock",
                       "l:tofile>file", "l:todir>dir", "l:broken>nothing", "l:loop>loop"}
        << QByteArray("/") << QByteArrayList{"file", "tofile"};
    // Without the slash the pattern names the directory itself, which is no ordinary file.
    QTest::newRow("without trailing separator")
        << QStringList{"f:a"} << QByteArray() << QByteArrayList{};
    QTest::newRow("pattern names a file")
        << QStringList{"f:a"} << QByteArray("/a") << QByteArrayList{"a"};
    // The asterisk is looked up as a file name, and no file here is called that.
    QTest::newRow("wildcard is literal")
        << QStringList{"f:a"} << QByteArray("/*") << QByteArrayList{};
    QTest::newRow("missing directory")
        << QStringList{"f:a"} << QByteArray("/missing/") << QByteArrayList{};
}

void tst_NoticeBoard::listing()
{
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArrayList, names);
    BoardFixture fixture;
    // src ends in a slash; it is cut off so that each row's pattern decides about the separator.
    const QByteArray dir = fixture.src.chopped(1);
    for (const QString &entry : entries) {
        // Drops the two-character kind and, for a link, the target: "l:tofile>file" gives the name
        // "tofile".
        const QByteArray name = entry.mid(2).section(u'>', 0, 0).toUtf8();
        const QByteArray path = dir + '/' + name;
        switch (entry[0].toLatin1()) {
        case 'f':
            fixture.addNote(name, "x");
            break;
        case 'd':
            QVERIFY(QDir().mkdir(QFile::decodeName(path)));
            break;
        case 'p':
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
            break;
        case 's':
            makeSocket(path);
            break;
        case 'l':
            // The target is relative and so resolved from the link's own directory; "loop>loop"
            // points at itself.
            QCOMPARE(::symlink(entry.section(u'>', 1).toUtf8().constData(), path.constData()), 0);
            break;
        }
    }
    QCOMPARE(byteArrays(listOrdinaryFiles((dir + pattern).toStdString(), 50)), names);

    // The rest needs a pattern that works as src, to which the names are simply appended.
    if (!pattern.endsWith('/'))
        return;
    // Start-up puts the same names into the note list, with src as the end marker.
    Run run(fixture);
    run.system.line = dir + pattern + ' ' + fixture.cfg;
    run.board.start();
    QCOMPARE(run.board.state().noteCount, int(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(notePath(run.board, i), dir + pattern + names[i]);
    // The entry after the last name. With nothing listed it is entry 0, as for "/missing/".
    QCOMPARE(notePath(run.board, names.size()), dir + pattern);
}

void tst_NoticeBoard::listingKeepsFirstFifty_data()
{
    QTest::addColumn<int>("files");
    QTest::newRow("exactly fifty") << 50;
    QTest::newRow("fifty-one") << 51;
    QTest::newRow("two hundred") << 200;
}

void tst_NoticeBoard::listingKeepsFirstFifty()
{
    QFETCH(int, files);
    BoardFixture fixture;
    // Created from the highest name down, so creation order cannot pass for sorted order. Starting
    // at 1000 gives each name four digits; otherwise "10" would sort before "2".
    for (int i = files - 1; i >= 0; --i)
        fixture.addNote(QByteArray::number(1000 + i), "n");
    Run run(fixture);
    run.board.start();
    QCOMPARE(run.board.state().noteCount, 50);
    QCOMPARE(notePath(run.board, 0), fixture.src + "1000");
    // Of 200 files the fifty lowest names stay, 1000 to 1049. Cutting the list before sorting it
    // could keep others.
    QCOMPARE(notePath(run.board, 49), fixture.src + "1049");
    // The end marker needs an entry of its own beyond the fifty notes.
    QCOMPARE(notePath(run.board, 50), fixture.src);
}

void tst_NoticeBoard::nameThatIsNotUtf8IsShown()
{
    BoardFixture fixture;
    // Neither \xE9 followed by a hyphen nor \xFF is valid UTF-8, so a path that passed through a
    // text conversion could lose bytes and no longer name the file.
    const QByteArray note = fixture.addNote("caf\xE9-\xFF", "latin-1 name");
    Run run(fixture);
    run.board.start();
    QCOMPARE(notePath(run.board, 0), note);
    QCOMPARE(run.view.text, u"latin-1 name\r\n"_s);
    run.view.ticked = true;
    run.board.closeNote();
    // The same bytes must also open the file when its stamp is taken for the append.
    QCOMPARE(readBytes(fixture.cfg), stampLine(note));
}

void tst_NoticeBoard::nothingToShowEndsAtOnce_data()
{
    QTest::addColumn<QByteArray>("srcSuffix");
    QTest::newRow("empty directory") << QByteArray();
    QTest::newRow("missing directory") << QByteArray("missing/");
}

void tst_NoticeBoard::nothingToShowEndsAtOnce()
{
    QFETCH(QByteArray, srcSuffix);
    BoardFixture fixture;
    // Even the "empty directory" row has an entry, a subdirectory, which must not count as a note.
    QVERIFY(QDir().mkdir(QFile::decodeName(fixture.src + "onlyadirectory")));
    Run run(fixture);
    run.system.line = fixture.src + srcSuffix + ' ' + fixture.cfg;
    run.board.start();
    QCOMPARE(run.system.status, std::optional<int>(StatusDone));
    QVERIFY(run.board.ended());
    QVERIFY(run.view.shown.isEmpty());
    // Ending at once must not create the configuration file.
    QVERIFY(!QFile::exists(QFile::decodeName(fixture.cfg)));
}

void tst_NoticeBoard::display_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("boxEnabled");

    // An empty note gets no line end added; it is shown as an empty text, and its box can be
    // ticked.
    QTest::newRow("empty note") << QByteArray() << QString() << true;
    // The unended last line gains a CR LF, while the blank line in the middle is kept.
    QTest::newRow("plain lines") << QByteArray("a\r\n\r\nb") << u"a\r\n\r\nb\r\n"_s << true;
    // A CR alone also ends a line, and letter case does not count, so both lines are directives
    // and no text is left.
    QTest::newRow("only show lines") << QByteArray("#SHOW\r\n#show\r") << QString() << false;
    QTest::newRow("show first") << QByteArray("#SHOW\r\na\r\nb\r\n") << u"a\r\nb\r\n"_s << false;
    QTest::newRow("show in the middle")
        << QByteArray("a\r\n#Show\r\nb") << u"a\r\nb\r\n"_s << false;
    QTest::newRow("show last, unended")
        << QByteArray("a\r\nb\r\n#sHoW") << u"a\r\nb\r\n"_s << false;
    QTest::newRow("several show lines")
        << QByteArray("#SHOW\r\na\r\n#SHOW\r\nb\r\n#show\r\n") << u"a\r\nb\r\n"_s << false;
    // The line must match as a whole, without blanks around it. An LF does not end a line here, so
    // "#SHOW\n" is a line with one character too many and is shown with a CR LF after it.
    QTest::newRow("near misses are text")
        << QByteArray(" #SHOW\r\n#SHOW \r\n# SHOW\r\n#SHOWN\r\n#SHOW\n")
        << u" #SHOW\r\n#SHOW \r\n# SHOW\r\n#SHOWN\r\n#SHOW\n\r\n"_s << true;
    // Bytes from 0x80 up are decoded as single characters: 0x80 becomes the euro sign, 0xE9 an
    // accented e and 0xA0 a no-break space.
    QTest::newRow("code page") << QByteArray("\x80 \xE9\xA0") << u"\u20AC \u00E9\u00A0\r\n"_s
                               << true;
}

void tst_NoticeBoard::display()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    QFETCH(bool, boxEnabled);
    BoardFixture fixture;
    fixture.addNote("note", content);
    Run run(fixture);
    // Ticked before the first note appears, so the unticked box checked below must come from
    // showing the note.
    run.view.ticked = true;
    run.board.start();
    QVERIFY(!run.board.ended());
    QCOMPARE(run.view.text, text);
    QCOMPARE(run.view.enabled, boxEnabled);
    QVERIFY(!run.view.ticked);
}

void tst_NoticeBoard::nothingKeptFromPreviousNote()
{
    BoardFixture fixture;
    // The three notes run from a long text to an empty one with a disabled box and back, so a
    // leftover of either kind would be seen.
    fixture.addNote("1", "a long first note\r\nwith two lines\r\n", 2);
    fixture.addNote("2", "#SHOW\r\n", 1);
    fixture.addNote("3", "third\r\n", 0);
    Run run(fixture);
    run.board.start();
    run.board.closeNote();
    QCOMPARE(run.view.text, QString());
    QVERIFY(!run.view.enabled);
    run.board.closeNote();
    QCOMPARE(run.view.text, u"third\r\n"_s);
    QVERIFY(run.view.enabled);
    run.board.closeNote();
    QCOMPARE(run.system.status, std::optional<int>(StatusDone));
    // The note without text counts as shown: the board stops at it and waits for Close.
    QCOMPARE(run.view.shown.size(), 3);
}

void tst_NoticeBoard::suppression_data()
{
    // Notes 0, 1, 2 have stamps of their own unless "equal" gives 1 the stamp of 0. In the
    // configuration, {N} stands for the stamp of note N; "missing" means no file at all.
    QTest::addColumn<QByteArray>("config");
    // Two notes saved at one time have the same stamp, and the configuration file knows notes by
    // their stamps alone.
    QTest::addColumn<bool>("equal");
    QTest::addColumn<QList<int>>("shown");

    QTest::newRow("no configuration file") << QByteArray("missing") << false << QList<int>{0, 1, 2};
    QTest::newRow("empty configuration file") << QByteArray() << false << QList<int>{0, 1, 2};
    QTest::newRow("first suppressed") << QByteArray("{0}\r\n") << false << QList<int>{1, 2};
    QTest::newRow("first two suppressed, reversed")
        << QByteArray("{1}\r\n{0}\r\n") << false << QList<int>{2};
    QTest::newRow("middle suppressed") << QByteArray("{1}\r\n") << false << QList<int>{0, 2};
    QTest::newRow("last suppressed") << QByteArray("{2}\r\n") << false << QList<int>{0, 1};
    QTest::newRow("all suppressed") << QByteArray("{2}\r\n{0}\r\n{1}\r\n") << false << QList<int>{};
    // One line hides notes 0 and 1 together, since nothing in it tells them apart.
    QTest::newRow("equal stamps, one line") << QByteArray("{0}\r\n") << true << QList<int>{2};
    // CR alone separates lines here, so two stamps are found.
    QTest::newRow("lines ended by CR alone") << QByteArray("{0}\r{2}\r") << false << QList<int>{1};
    QTest::newRow("last line unended") << QByteArray("x\r\n{1}") << false << QList<int>{0, 2};
    QTest::newRow("repeated lines")
        << QByteArray("{1}\r\n{1}\r\n{1}\r\n") << false << QList<int>{0, 2};
    // Lines are compared whole and untrimmed; one blank makes a stamp foreign.
    QTest::newRow("blank before") << QByteArray(" {0}\r\n") << false << QList<int>{0, 1, 2};
    QTest::newRow("blank after") << QByteArray("{0} \r\n") << false << QList<int>{0, 1, 2};
    // Without a CR the file is a single line holding both stamps, and it equals neither.
    QTest::newRow("lines ended by LF are one line")
        << QByteArray("{0}\n{1}\n") << false << QList<int>{0, 1, 2};
    QTest::newRow("stale and foreign lines")
        << QByteArray("01/01/70 00:00:00\r\n\r\nhello\r\n{2}\r\n") << false << QList<int>{0, 1};
}

void tst_NoticeBoard::suppression()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, equal);
    QFETCH(QList<int>, shown);
    BoardFixture fixture;
    const QByteArrayList notes = {fixture.addNote("n0", "note 0"),
                                  fixture.addNote("n1", "note 1", equal ? 0 : 1),
                                  fixture.addNote("n2", "note 2", 2)};
    // The placeholders can be filled in only now, because the stamps come from files that had to
    // be written first.
    if (config != "missing") {
        for (int i = 0; i < notes.size(); ++i)
            config.replace("{" + QByteArray::number(i) + "}", stampOf(notes[i]));
        writeBytes(fixture.cfg, config);
    }

    Run run(fixture);
    run.board.start();
    // When all notes are suppressed, start has already ended the board and the loop body does not
    // run.
    while (!run.board.ended())
        run.board.closeNote();
    QStringList expected;
    for (const int i : shown)
        expected.append(u"note %1\r\n"_s.arg(i));
    QCOMPARE(run.view.shown, expected);
    QCOMPARE(run.system.status, std::optional<int>(StatusDone));
    // One end for the whole run, whether start or the last Close brought it about.
    QCOMPARE(run.system.ends, 1);
    // Closing with the box unticked never writes.
    QCOMPARE(readBytes(fixture.cfg), config == "missing" ? "<missing>" : config);
}

void tst_NoticeBoard::close_data()
{
    QTest::addColumn<QByteArray>("cfgName");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("appends");

    QTest::newRow("ticked appends one line") << QByteArray("board.cfg") << true << true;
    QTest::newRow("unticked appends nothing") << QByteArray("board.cfg") << false << false;
    // The existence test does not find a hidden file, so it suppresses nothing, but the
    // append still writes to it.
    QTest::newRow("hidden configuration file") << QByteArray(".board.cfg") << true << true;
}

void tst_NoticeBoard::close()
{
    QFETCH(QByteArray, cfgName);
    QFETCH(bool, tick);
    QFETCH(bool, appends);
    BoardFixture fixture;
    const QByteArray first = fixture.addNote("a", "first", 1);
    fixture.addNote("b", "second", 0);
    const QByteArray cfg = fixture.path(cfgName);

    // The first run closes both notes and checks the file after each; the second only looks at
    // which note comes first, given the stamp left for it.
    for (int runNumber = 0; runNumber < 2; ++runNumber) {
        Run run(fixture);
        run.system.line = fixture.src + ' ' + cfg;
        run.board.start();
        // The second run skips the first note only if its stamp was written and the file can be
        // found: for ".board.cfg" the line is there but has no effect.
        const bool suppressedByFirstRun = runNumber == 1 && tick && !cfgName.startsWith('.');
        QCOMPARE(run.view.text, suppressedByFirstRun ? u"second\r\n"_s : u"first\r\n"_s);
        if (runNumber == 1)
            break;
        run.view.ticked = tick;
        run.board.closeNote();
        // readBytes gives "<missing>" for a file that does not exist, so an untouched
        // configuration differs from an empty one.
        QCOMPARE(readBytes(cfg), appends ? stampLine(first) : "<missing>");
        QCOMPARE(run.view.text, u"second\r\n"_s);
        // The tick belongs to the closed note; if it stayed, the next Close would suppress a note
        // nobody ticked.
        QVERIFY(!run.view.ticked);
        // The last note, ticked: its stamp is written, then the program ends.
        run.view.ticked = true;
        run.board.closeNote();
        QCOMPARE(run.system.status, std::optional<int>(StatusDone));
        // Appending keeps what was there: the first note's line, if written, stands before the
        // second's.
        QCOMPARE(readBytes(cfg),
                 (appends ? stampLine(first) : QByteArray()) + stampLine(fixture.src + "b"));
        // The file is cut back to the first note's line. With both lines in "board.cfg" the second
        // run would find nothing to show and have no text to compare.
        QFile::remove(QFile::decodeName(cfg));
        if (appends)
            writeBytes(cfg, stampLine(first));
    }
}

void tst_NoticeBoard::showNoteCannotBeSuppressed()
{
    BoardFixture fixture;
    const QByteArray show = fixture.addNote("a", "#SHOW\r\nalways\r\n", 1);
    fixture.addNote("b", "next", 0);
    Run run(fixture);
    run.board.start();
    QVERIFY(!run.view.enabled);
    // A disabled box keeps the tick it had; showing the next note cleared it, so nothing is
    // written.
    run.board.closeNote();
    // The box is enabled again for the plain note, so the state set for a "#SHOW" note does not
    // stick.
    QVERIFY(run.view.enabled);
    QCOMPARE(readBytes(fixture.cfg), "<missing>");
    QCOMPARE(run.view.text, u"next\r\n"_s);

    // Even a stamp line written by hand does not hide it.
    writeBytes(fixture.cfg, stampLine(show));
    // A second Run acts as the next log-on over the same files.
    Run again(fixture);
    again.board.start();
    QCOMPARE(again.view.text, u"always\r\n"_s);
    QVERIFY(!again.view.enabled);
}

void tst_NoticeBoard::showNoteStampNeverCompared_data()
{
    // Notes a, b, c; "show" names the ones with a "#SHOW" line, "same" gives every note one
    // stamp (files saved in the same second), "listed" the notes whose stamps the
    // configuration file holds. shown is what the board shows, in order.
    QTest::addColumn<QByteArray>("show");
    QTest::addColumn<bool>("same");
    QTest::addColumn<QByteArray>("listed");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("its own stamp listed")
        << "a"_ba << false << "a"_ba << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // All three notes share the listed stamp: a and c are hidden by it, and b appears only because
    // of its "#SHOW" line.
    QTest::newRow("saved in the same second as a suppressed note")
        << "b"_ba << true << "a"_ba << QStringList{u"b"_s};
    // The advance passes a and b and must still stop at c, although c's own stamp is listed and no
    // note follows.
    QTest::newRow("the last note, every other suppressed")
        << "c"_ba << false << "abc"_ba << QStringList{u"c"_s};
    QTest::newRow("between suppressed notes") << "b"_ba << false << "abc"_ba << QStringList{u"b"_s};
    QTest::newRow("two of them, one stamp for all")
        << "ac"_ba << true << "b"_ba << QStringList{u"a"_s, u"c"_s};
    QTest::newRow("a show line at the very end, unended")
        << "c"_ba << true << "a"_ba << QStringList{u"c"_s};
}

void tst_NoticeBoard::showNoteStampNeverCompared()
{
    QFETCH(QByteArray, show);
    QFETCH(bool, same);
    QFETCH(QByteArray, listed);
    QFETCH(QStringList, shown);
    BoardFixture fixture;
    QByteArray config;
    // A QByteArray yields just the three letters; looping over the literal itself would also visit
    // its closing NUL.
    for (const char name : QByteArray("abc")) {
        const QByteArray text(1, name);
        // The last row's note ends in its "#SHOW" line, with no line end after it.
        const QByteArray content = !show.contains(name) ? text
                                   : QTest::currentDataTag() == QByteArray("a show line at the "
                                                                           "very end, unended")
                                       ? text + "\r\n#show"
                                       : "#SHOW\r\n" + text;
        // Ages of 0, 1 and 2 minutes keep the stamps apart; the same age for all makes them equal.
        const QByteArray note = fixture.addNote(text, content, same ? 0 : name - 'a');
        if (listed.contains(name))
            config += stampLine(note);
    }
    writeBytes(fixture.cfg, config);
    Run run(fixture);
    run.board.start();
    while (!run.board.ended()) {
        // The path's last character is the note's letter, which tells whether the box must be
        // disabled for it.
        QCOMPARE(run.view.enabled, !show.contains(run.board.state().currentNoteFile().back()));
        run.board.closeNote();
    }
    QStringList texts;
    // Takes off the CR LF that ends each shown text, leaving the letter.
    for (const QString &text : std::as_const(run.view.shown))
        texts.append(text.chopped(2));
    QCOMPARE(texts, shown);
}

void tst_NoticeBoard::notesNotDuePassedOver_data()
{
    // One letter a note, in the folder's order: p plain, n not due yet (#FROM to come), g for a
    // group that does not exist, S a #SHOW note not due yet; upper case when the configuration
    // file lists the note's stamp. shown is what the board shows, in order.
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QStringList>("shown");
    // Note 0 is passed over for its date and note 1 for its stamp, so both reasons occur in one
    // advance from start.
    QTest::newRow("not due, then listed, then plain") << "nPp"_ba << QStringList{u"2"_s};
    QTest::newRow("listed, not due, listed, plain") << "PnPp"_ba << QStringList{u"3"_s};
    // A "#SHOW" line exempts a note from the stamp comparison but not from its dates.
    QTest::newRow("a #SHOW note not due, listed") << "Sp"_ba << QStringList{u"1"_s};
    QTest::newRow("for no group between two plain notes")
        << "pgp"_ba << QStringList{u"0"_s, u"2"_s};
    QTest::newRow("none due") << "ngN"_ba << QStringList{};
    // Here the mixed run of skipped notes, 1 to 3, falls within a Close and not within start.
    QTest::newRow("not due after a shown note, then listed, then plain")
        << "pnPPp"_ba << QStringList{u"0"_s, u"4"_s};
}

// A note outside its time or its audience is passed over as a suppressed note is, wherever it
// stands among suppressed and shown notes, with the configuration file read for the whole
// advance.
void tst_NoticeBoard::notesNotDuePassedOver()
{
    QFETCH(QByteArray, notes);
    QFETCH(QStringList, shown);
    BoardFixture fixture;
    QByteArray config;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        // The letter's case is dropped here because it only says whether the stamp is listed,
        // which is tested separately below.
        const char kind = char(QChar::fromLatin1(notes[i]).toLower().toLatin1());
        const QByteArray text = QByteArray::number(i);
        const QByteArray head = kind == 'n'   ? "#FROM 2099-01-01\r\n"
                                : kind == 'g' ? "#GROUP no-such-group-of-notice\r\n"
                                : kind == 's' ? "#SHOW\r\n#FROM 2099-01-01 08:00\r\n"
                                              : "";
        // Ages fall from the number of notes down to 1 minute, so stamps differ and a listed one
        // hides its own note only.
        const QByteArray note = fixture.addNote("note" + text, head + text, int(notes.size() - i));
        if (notes[i] >= 'A' && notes[i] <= 'Z')
            config += stampLine(note);
    }
    // The closing line matches no note; it keeps the file from being empty in rows that list
    // nothing, such as "pgp".
    writeBytes(fixture.cfg, config + "01/01/01 00:00:00\r\n");
    Run run(fixture);
    run.board.start();
    while (!run.board.ended())
        run.board.closeNote();
    QStringList texts;
    for (const QString &text : std::as_const(run.view.shown))
        texts.append(text.chopped(2));
    QCOMPARE(texts, shown);
    QCOMPARE(run.system.status, std::optional<int>(StatusDone));
}

void tst_NoticeBoard::suppressedTooLargeNoteNotRead()
{
    // A note that the board would refuse to show, with a "#SHOW" line, suppressed by its
    // stamp: a log-on skips it without reading it (1 TiB, sparse) or reporting it.
    BoardFixture fixture;
    const QByteArray huge = fixture.addNote("a", "#SHOW\r\n", 1);
    // Growing the file this way keeps its first bytes, so the "#SHOW" line is still there to be
    // found if the note were read.
    QCOMPARE(::truncate(huge.constData(), off_t(1) << 40), 0);
    // truncate changes the modification time, so the time is set again, and before the stamp is
    // taken for the configuration file.
    BoardFixture::setMinutesAgo(huge, 1);
    fixture.addNote("b", "next", 0);
    writeBytes(fixture.cfg, stampLine(huge));
    Run run(fixture);
    run.board.start();
    QCOMPARE(run.view.shown, QStringList{u"next\r\n"_s});
    QVERIFY(run.view.failures.isEmpty());
}

void tst_NoticeBoard::appendWholeOrNothing_data()
{
    // The room left on the "disk" (the process's file size limit) past the configuration
    // file's end; the append needs a CR LF first when the file's last line is unended.
    QTest::addColumn<QByteArray>("before");
    // A stamp with its line end takes 19 bytes, and 21 when a CR LF must go first. So 18 misses by
    // one byte, and 2 after "typed" holds the leading line end alone.
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("appended");

    QTest::newRow("no room") << "x\r\n"_ba << 0 << false;
    QTest::newRow("room for part of the stamp") << "x\r\n"_ba << 5 << false;
    QTest::newRow("room for all but the LF") << "x\r\n"_ba << 18 << false;
    QTest::newRow("room for the leading line end only") << "typed"_ba << 2 << false;
    QTest::newRow("room to spare") << "x\r\n"_ba << 100 << true;
}

void tst_NoticeBoard::appendWholeOrNothing()
{
    QFETCH(QByteArray, before);
    QFETCH(int, room);
    QFETCH(bool, appended);
    BoardFixture fixture;
    writeBytes(fixture.cfg, before);
    const std::string stamp = "12/22/26 10:00:00"; // 17 bytes, 19 with its line end
    // The limit covers the whole process, and a lowered hard limit cannot be raised again without
    // privilege, so a child takes it and the other tests keep writing freely.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A full disk, as the kernel shows it to a process whose files may grow no further:
        // writes are cut short, then fail with EFBIG.
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is the file's total size, not what may be added: 3 bytes and a room of 18 give
        // 21, where the finished file would need 22.
        const rlim_t size = rlim_t(before.size() + room);
        const rlimit limit{size, size};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code is all that the parent learns: 0 for appended, 1 for the expected EFBIG, 2
        // for another file error. _exit ends the child here, so it does not run on into the
        // parent's checks or destroy its copy of the fixture.
        int code = 0;
        try {
            appendStamp(fixture.cfg.toStdString(), stamp);
        } catch (const notefile::FileError &error) {
            code = error.errorCode() == EFBIG ? 1 : 2;
        }
        ::_exit(code);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this is settled before the code is read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), appended ? 0 : 1);
    const QByteArray lineEnd = before.endsWith("\r\n") ? "" : "\r\n";
    // After a failure the file must equal its earlier bytes, so whatever part was written has to
    // be gone again.
    QCOMPARE(readBytes(fixture.cfg),
             appended ? before + lineEnd + QByteArray::fromStdString(stamp) + "\r\n" : before);
}

void tst_NoticeBoard::stampAppendedEarlierCounts()
{
    // Notes a and b share a stamp: ticking a already skips b in the same run.
    BoardFixture fixture;
    fixture.addNote("a", "a", 5);
    fixture.addNote("b", "b", 5);
    fixture.addNote("c", "c", 0);
    Run run(fixture);
    run.board.start();
    run.view.ticked = true;
    run.board.closeNote();
    // The stamp appended by this very Close is already known when the advance reaches b.
    QCOMPARE(run.view.shown, (QStringList{u"a\r\n"_s, u"c\r\n"_s}));

    // Saving a again gives it a new stamp, and it shows again; b still shares the old one.
    BoardFixture::setMinutesAgo(fixture.src + "a", 3);
    Run next(fixture);
    next.board.start();
    QCOMPARE(next.view.text, u"a\r\n"_s);
    // Closed without a tick; b is passed over because of the line written in the first run.
    next.board.closeNote();
    QCOMPARE(next.view.text, u"c\r\n"_s);
}

void tst_NoticeBoard::appendAfterUnendedLine()
{
    BoardFixture fixture;
    const QByteArray note = fixture.addNote("a", "a");
    // The second text ends in an LF, which does not end a line here, so it needs the CR LF in
    // front just as the first one does.
    for (const QByteArray &before : {QByteArray("typed by hand"), QByteArray("x\r\nline\n")}) {
        writeBytes(fixture.cfg, before);
        Run run(fixture);
        run.board.start();
        run.view.ticked = true;
        run.board.closeNote();
        QCOMPARE(readBytes(fixture.cfg), before + "\r\n" + stampLine(note));
    }
}

void tst_NoticeBoard::failures_data()
{
    QTest::addColumn<QByteArray>("fault");
    // Relative to the fixture's root; the failure shown must begin with this path.
    QTest::addColumn<QByteArray>("failingPath");

    QTest::newRow("note swapped for a FIFO") << QByteArray("fifo") << QByteArray("notes/b");
    QTest::newRow("note swapped for a directory") << QByteArray("dir") << QByteArray("notes/b");
    QTest::newRow("note deleted after listing") << QByteArray("deleted") << QByteArray("notes/b");
    QTest::newRow("note larger than the board shows")
        << QByteArray("toolarge") << QByteArray("notes/b");
    QTest::newRow("configuration cannot be appended")
        << QByteArray("noappend") << QByteArray("missing/board.cfg");
    QTest::newRow("configuration is a directory") << QByteArray("cfgdir") << QByteArray("cfgdir");
    // Without a final slash the names are joined straight to src: "notes/a" and the listed name
    // "a" give "notes/aa", which does not exist.
    QTest::newRow("src names a file") << QByteArray("srcfile") << QByteArray("notes/aa");
}

void tst_NoticeBoard::failures()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, failingPath);
    BoardFixture fixture;
    fixture.addNote("a", "first", 1);
    const QByteArray second = fixture.addNote("b", "second", 0);
    const QByteArray configBefore = "unrelated\r\n";
    writeBytes(fixture.cfg, configBefore);

    Run run(fixture);
    if (fault == "noappend")
        run.system.line = fixture.src + ' ' + fixture.path("missing/board.cfg");
    // A directory in the configuration file's place does not stop start, which still shows the
    // first note; it fails when a stamp is to be appended.
    if (fault == "cfgdir") {
        QVERIFY(QDir().mkdir(QFile::decodeName(fixture.path("cfgdir"))));
        run.system.line = fixture.src + ' ' + fixture.path("cfgdir");
    }
    if (fault == "srcfile")
        run.system.line = fixture.src + "a " + fixture.cfg;
    run.board.start();
    // The other faults are made after start, when b is already in the list but has not been read.
    // A src that names a file fails within start itself.
    if (fault != "srcfile") {
        QCOMPARE(run.view.text, u"first\r\n"_s);
        // b is gone in the two configuration rows as well, yet the failure must name the
        // configuration file: the append comes before the advance to b.
        QFile::remove(QFile::decodeName(second));
        if (fault == "fifo")
            QCOMPARE(::mkfifo(second.constData(), 0600), 0);
        if (fault == "dir")
            QVERIFY(QDir().mkdir(QFile::decodeName(second)));
        if (fault == "toolarge") {
            writeBytes(second, "huge");
            // One byte past the largest size that is shown, so the limit itself is what is tested.
            QCOMPARE(::truncate(second.constData(), NoticeBoard::MaxNoteSize + 1), 0);
        }
        // Only a ticked Close appends, so the two configuration faults would go unnoticed without
        // the tick.
        run.view.ticked = fault == "noappend" || fault == "cfgdir";
        run.board.closeNote();
    }

    QCOMPARE(run.system.status, std::optional<int>(StatusFailed));
    QCOMPARE(run.system.ends, 1);
    QCOMPARE(run.view.failures.size(), 1);
    // A failure reads as the path, a colon with a blank, and the reason.
    QVERIFY2(
        run.view.failures[0].startsWith(QFile::decodeName(fixture.path(failingPath)) + u": "_s),
        qPrintable(run.view.failures[0]));
    if (fault == "toolarge")
        QVERIFY(run.view.failures[0].endsWith(u": File too large (the limit is 128 MiB)"_s));
    QCOMPARE(readBytes(fixture.cfg), configBefore);
    // After a failed Close the board stays on the note it had: nothing new is shown.
    QCOMPARE(run.view.shown.size(), fault == "srcfile" ? 0 : 1);
}

void tst_NoticeBoard::laterStampFailsOnlyWhenReached_data()
{
    QTest::addColumn<bool>("firstSuppressed");
    QTest::newRow("advance reaches it") << true;
    QTest::newRow("first note shown instead") << false;
}

void tst_NoticeBoard::laterStampFailsOnlyWhenReached()
{
    QFETCH(bool, firstSuppressed);
    BoardFixture fixture;
    const QByteArray first = fixture.addNote("a", "first", 1);
    const QByteArray second = fixture.addNote("b", "second", 0);
    // In both rows the file exists and has a line, so only the first note's suppression decides
    // how far the advance goes.
    writeBytes(fixture.cfg, firstSuppressed ? stampLine(first) : "other\r\n");
    Run run(fixture);
    // The fake system refuses a stamp for this path, although the file itself can be read.
    run.system.unstampable.insert(second);
    run.board.start();
    // With a suppressed, the advance needs b's stamp and fails before anything is shown. Otherwise
    // it stops at a and does not ask for b's.
    if (firstSuppressed) {
        QCOMPARE(run.system.status, std::optional<int>(StatusFailed));
        QCOMPARE(run.view.failures.size(), 1);
        QVERIFY(run.view.shown.isEmpty());
    } else {
        QVERIFY(!run.board.ended());
        QVERIFY(run.view.failures.isEmpty());
        QCOMPARE(run.view.text, u"first\r\n"_s);
    }
}

void tst_NoticeBoard::letterCaseMatters()
{
    BoardFixture fixture;
    const QByteArray note = fixture.addNote("a", "a");
    writeBytes(fixture.cfg, "12/22/26 10:00:00 pm\r\n");
    Run run(fixture);
    // A fixed stamp in place of the file's own, as the case of "PM" is the one difference under
    // test.
    run.system.stamps.insert(note, "12/22/26 10:00:00 PM");
    run.board.start();
    QCOMPARE(run.view.text, u"a\r\n"_s);
    writeBytes(fixture.cfg, "12/22/26 10:00:00 PM\r\n");
    Run again(fixture);
    // The second run must see the same stamp; only the line in the file has changed its case.
    again.system.stamps = run.system.stamps;
    again.board.start();
    QVERIFY(again.view.shown.isEmpty());
    QCOMPARE(again.system.status, std::optional<int>(StatusDone));
}

void tst_NoticeBoard::textBoxOutOfMemoryFails()
{
    BoardFixture fixture;
    const QByteArray note = fixture.addNote("a", "a");
    Run run(fixture);
    // The note itself is read without trouble; the failure comes from the view as it takes the
    // text, and must still name the note.
    run.view.textBoxOutOfMemory = true;
    run.board.start();
    QCOMPARE(run.system.status, std::optional<int>(StatusFailed));
    QCOMPARE(run.view.failures.size(), 1);
    QVERIFY2(run.view.failures[0].startsWith(QFile::decodeName(note) + u": "_s),
             qPrintable(run.view.failures[0]));
}

void tst_NoticeBoard::startDecided_data()
{
    // The notes a ("#SHOW" line when asked) and b; "listed" names those whose stamps the
    // configuration file holds. note is the note to show, empty when there is none.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("showLine");
    QTest::addColumn<QByteArray>("listed");
    QTest::addColumn<int>("show");
    QTest::addColumn<QByteArray>("note");
    // The file named in the failure, for a failure.
    QTest::addColumn<QByteArray>("failed");

    using Show = BoardStep::Show;
    QTest::newRow("usage") << "only-one-word"_ba << false << ""_ba << int(Show::Usage) << ""_ba
                           << ""_ba;
    QTest::newRow("nothing listed") << ""_ba << false << ""_ba << int(Show::Note) << "a"_ba
                                    << ""_ba;
    QTest::newRow("first suppressed") << ""_ba << false << "a"_ba << int(Show::Note) << "b"_ba
                                      << ""_ba;
    QTest::newRow("all suppressed") << ""_ba << false << "ab"_ba << int(Show::Nothing) << ""_ba
                                    << ""_ba;
    // Both stamps are listed, but a's "#SHOW" line keeps the advance at a.
    QTest::newRow("a show note, listed") << ""_ba << true << "ab"_ba << int(Show::Note) << "a"_ba
                                         << ""_ba;
    // The same joining as in failures: src is the path of a, and the listed name "a" is added to
    // it.
    QTest::newRow("src names a file")
        << "src-is-a-file"_ba << false << ""_ba << int(Show::Failure) << ""_ba
        << "aa"_ba;
    // Refused before any window exists: the process has no room for the window part.
    QTest::newRow("no room to show a note")
        << "no-room"_ba << false << ""_ba << int(Show::Failure) << ""_ba
        << "a"_ba;
}

// What start-up hands the windows: decided with the core alone, and nothing ended.
void tst_NoticeBoard::startDecided()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, showLine);
    QFETCH(QByteArray, listed);
    QFETCH(int, show);
    QFETCH(QByteArray, note);
    QFETCH(QByteArray, failed);
    BoardFixture fixture;
    const QByteArray a = fixture.addNote("a", showLine ? "#SHOW\r\nnote a"_ba : "note a"_ba, 1);
    const QByteArray b = fixture.addNote("b", "note b", 0);
    QByteArray config;
    for (const char name : listed)
        config += stampLine(name == 'a' ? a : b);
    writeBytes(fixture.cfg, config);
    FakeSystem system;
    system.line = fixture.src + ' ' + fixture.cfg;
    if (line == "only-one-word")
        system.line = fixture.src;
    if (line == "src-is-a-file")
        system.line = a + ' ' + fixture.cfg;

    // The optional lets the limit cover decideStart alone. It begins after the files are written
    // and ends before the checks, whose own allocations could otherwise fail.
    std::optional<AddressSpaceLimit> limit;
    if (line == "no-room")
        limit.emplace(100 << 20);
    const BoardStart start = decideStart(system);
    limit.reset();
    QCOMPARE(int(start.step.show), show);
    // Even for usage, a failure or nothing to show, the decision only reports; ending is left to
    // the caller.
    QCOMPARE(system.ends, 0);
    // A failure is present exactly when the step says so, so the step's kind can be relied on
    // before reading it.
    QCOMPARE(start.step.failure.has_value(), show == int(BoardStep::Show::Failure));
    if (start.step.failure)
        QCOMPARE(QByteArray::fromStdString(start.step.failure->path()), fixture.src + failed);
    // The rows without a note have nothing more to compare.
    if (note.isEmpty())
        return;
    const BoardState &state = start.state;
    QCOMPARE(QByteArray::fromStdString(state.currentNoteFile()), fixture.src + note);
    QCOMPARE(state.noteCount, 2);
    QCOMPARE(QByteArray::fromStdString(state.noteStamp), stampOf(fixture.src + note));
    // The step holds the note's bytes, not yet decoded, but already without the "#SHOW" line and
    // with a line end added.
    QCOMPARE(decodeNote(start.step.noteText), u"note "_s + QLatin1StringView(note) + u"\r\n"_s);
    QCOMPARE(start.step.dontShowEnabled, !showLine);

    // A board that takes the decided state goes on from there: Close shows the next note or
    // ends.
    FakeView view;
    // start is not called on this board: the decided state replaces it, and closeNote must find
    // its place from that state alone.
    ShownBoard board(view, system, start.state);
    board.closeNote();
    // Nothing is left when b was the decided note or when b's stamp is listed; otherwise a was
    // shown and b follows.
    QCOMPARE(board.ended(), note == "b" || listed.contains('b'));
    if (!board.ended())
        QCOMPARE(view.text, u"note b\r\n"_s);
}

// Runs with a core application and no GUI, which suffices because the view is a fake.
QTEST_GUILESS_MAIN(tst_NoticeBoard)
#include "tst_noticeboard.moc"
