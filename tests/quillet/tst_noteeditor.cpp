/*
 * Drives a NoteEditor through a fake view and a fake dialog, and checks the window's state, the
 * questions asked and the bytes on disk. Qt Test calls init before and cleanup after each data
 * row, so a row starts in its own temporary folder holding other.txt and leaves XDG_STATE_HOME
 * unset. A typical test types through the view, sets the answers and file names the fakes will
 * give, runs one command, then reads the fakes' counters and the files. The answers have to be set
 * first, because the fakes are consulted while the command runs. File size limits and changes of
 * user are applied in child processes, since the test process could not undo them. The remaining
 * tests cover reading the command line and writing recovery files.
 */
#include "addresslimit.h"
#include "childprocess.h"
#include "editorfakes.h"
#include "quillet/commandline.h"
#include "quillet/recovery.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillet;
using namespace Qt::StringLiterals;
using Answer = EditorView::Answer;

// Makes the enum known to Qt's meta-type system, which addColumn and QFETCH use to store an answer
// in a data table and fetch it back with a type check.
Q_DECLARE_METATYPE(Answer)

namespace {

// A window for one test. Each test builds its own, so counters such as questions and saves start
// fresh and can be compared with exact numbers.
struct Editor
{
    // The body runs after all three members are built, so the view receives the address of a
    // finished editor. The link back is what lets typing in the fake view turn up as a modified
    // note in the editor.
    Editor() { view.editor = &editor; }
    FakeEditorView view;
    FakeDialog dialog;
    // Has to stay below view and dialog: members are built in declaration order and destroyed in
    // reverse, so the editor is given two live objects and goes away before them.
    NoteEditor editor{view, dialog};
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once for each
// row.
class tst_NoteEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commands_data();
    void commands();
    void afterStartNothingAsks();
    void typingThenDeletingStillModified();
    void openResetsModified();
    void newAfterNoAsksAgain();
    void newOnLoadedNoteChangesIt();
    void saveUnchangedStillAsksAndWrites();
    void showLineIsOrdinaryText();
    void loadThenSaveAddsOneLine();
    void failures_data();
    void failures();
    void failedSaveStopsTheCommand_data();
    void failedSaveStopsTheCommand();
    void failedWritesKeepEverything_data();
    void failedWritesKeepEverything();
    void lossySaveAsksFirst_data();
    void lossySaveAsksFirst();
    void keepUnsavedText_data();
    void keepUnsavedText();
    void recoveriesNeverMeet();
    void recoveryAtFileSizeLimit();
    void nameInAnyEncoding();
    void commandLine_data();
    void commandLine();
    void startWith_data();
    void startWith();
    void saveProposesTheNote_data();
    void saveProposesTheNote();
    void saveLargerThanTheBoardShows_data();
    void saveLargerThanTheBoardShows();
    void recoveryFolder_data();
    void recoveryFolder();
    void recoveryFolderRefused_data();
    void recoveryFolderRefused();
    void cleanup();

private:
    // Only joins the name to the temporary folder's path; nothing is created or checked, so it
    // serves just as well for files that must be missing.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Replaced by init for each row. Assigning the new folder destroys the old QTemporaryDir,
    // which removes its directory and whatever the previous row wrote there.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_NoteEditor::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The note that Open and a dropped file find. It is there in every test, so listings of the
    // folder have to count it.
    writeBytes(path(u"other.txt"_s), "other\r\n");
}

// The columns are the state before the command (changed, answer, nameChosen) followed by what must
// be seen after it. nameChosen sets both dialogs at once: in "open, yes, no name" it is the save
// dialog that is cancelled, and the open dialog is never reached.
void tst_NoteEditor::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("nameChosen");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<bool>("modifiedAfter");
    QTest::addColumn<bool>("closed");

    // Has no line end of its own. Saving adds one, so the file compared later holds "typed\r\n"
    // while the window still holds "typed".
    const QString typed = u"typed"_s;
    const QString other = u"other\r\n"_s;
    // New: the text is cleared unless the question stops it.
    QTest::newRow("new, unchanged")
        << u"new"_s << false << Answer::Yes << true << false << false << QString() << true << false;
    QTest::newRow("new, yes, saved")
        << u"new"_s << true << Answer::Yes << true << true << true << QString() << true << false;
    // Yes followed by a cancelled save dialog cancels the whole command: nothing is written, and
    // the text stays in place and still counts as unsaved.
    QTest::newRow("new, yes, no name")
        << u"new"_s << true << Answer::Yes << false << true << false << typed << true << false;
    // Modified stays true after New because emptying a window that held "typed" is itself a
    // change. The same holds in the unchanged row above.
    QTest::newRow("new, no") << u"new"_s << true << Answer::No << true << true << false << QString()
                             << true << false;
    QTest::newRow("new, cancel") << u"new"_s << true << Answer::Cancel << true << true << false
                                 << typed << true << false;
    // Open: the open dialog offers other.txt when a name is chosen, nothing otherwise.
    QTest::newRow("open, unchanged")
        << u"open"_s << false << Answer::Yes << true << false << false << other << false << false;
    // Cancelling the open dialog leaves everything alone, including the flag: a note that was
    // unmodified does not become modified by the attempt.
    QTest::newRow("open, unchanged, no name")
        << u"open"_s << false << Answer::Yes << false << false << false << typed << false << false;
    QTest::newRow("open, yes, saved")
        << u"open"_s << true << Answer::Yes << true << true << true << other << false << false;
    QTest::newRow("open, yes, no name")
        << u"open"_s << true << Answer::Yes << false << true << false << typed << true << false;
    QTest::newRow("open, no") << u"open"_s << true << Answer::No << true << true << false << other
                              << false << false;
    // No alone does not discard the text. It is replaced only once a file has been chosen, so
    // cancelling the open dialog afterwards still leaves "typed" in the window, modified.
    QTest::newRow("open, no, no name")
        << u"open"_s << true << Answer::No << false << true << false << typed << true << false;
    QTest::newRow("open, cancel") << u"open"_s << true << Answer::Cancel << true << true << false
                                  << typed << true << false;
    // A dropped file: Open without the open dialog; "no name" is a cancelled save dialog.
    QTest::newRow("drop, unchanged")
        << u"drop"_s << false << Answer::Yes << true << false << false << other << false << false;
    QTest::newRow("drop, yes, saved")
        << u"drop"_s << true << Answer::Yes << true << true << true << other << false << false;
    QTest::newRow("drop, yes, no name")
        << u"drop"_s << true << Answer::Yes << false << true << false << typed << true << false;
    QTest::newRow("drop, no") << u"drop"_s << true << Answer::No << true << true << false << other
                              << false << false;
    QTest::newRow("drop, cancel") << u"drop"_s << true << Answer::Cancel << true << true << false
                                  << typed << true << false;
    // Closing, by Quit.
    QTest::newRow("quit, unchanged")
        << u"quit"_s << false << Answer::Yes << true << false << false << typed << false << true;
    QTest::newRow("quit, yes, saved")
        << u"quit"_s << true << Answer::Yes << true << true << true << typed << false << true;
    QTest::newRow("quit, yes, no name")
        << u"quit"_s << true << Answer::Yes << false << true << false << typed << true << false;
    // Closing after No leaves the modified flag set, since the text was neither saved nor
    // replaced; only the window is gone.
    QTest::newRow("quit, no") << u"quit"_s << true << Answer::No << true << true << false << typed
                              << true << true;
    QTest::newRow("quit, cancel") << u"quit"_s << true << Answer::Cancel << true << true << false
                                  << typed << true << false;
}

// Runs one row of the table. The same checks follow every command, so a side effect that belongs
// to one command, such as closing the window, is also shown to be absent from the others.
void tst_NoteEditor::commands()
{
    QFETCH(QString, command);
    QFETCH(bool, changed);
    QFETCH(Answer, answer);
    QFETCH(bool, nameChosen);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    QFETCH(QString, textAfter);
    QFETCH(bool, modifiedAfter);
    QFETCH(bool, closed);

    // GIVEN a window holding "typed", changed or not
    Editor e;
    // Typing marks the note modified, so the unchanged rows have to clear the flag afterwards; in
    // the other order they would start out modified.
    e.view.type(u"typed"_s);
    if (!changed)
        e.editor.setModified(false);
    e.view.answer = answer;
    // An empty name is how the fake dialog reports that the user cancelled.
    e.dialog.saveName = nameChosen ? QFile::encodeName(path(u"saved.txt"_s)) : QByteArray();
    e.dialog.openName = nameChosen ? QFile::encodeName(path(u"other.txt"_s)) : QByteArray();

    // WHEN the command runs
    if (command == u"new"_s)
        e.editor.newNote();
    else if (command == u"open"_s)
        e.editor.openNote();
    else if (command == u"drop"_s)
        e.editor.openDroppedFile(QFile::encodeName(path(u"other.txt"_s)));
    else
        e.editor.quit();

    // THEN
    QCOMPARE(e.view.questions, asked ? 1 : 0);
    // saved.txt does not exist before the command, and readBytes gives "<missing>" for an absent
    // file, so one comparison covers both the content and the absence of a save.
    QCOMPARE(readBytes(path(u"saved.txt"_s)),
             saved ? QByteArray("typed\r\n") : QByteArray("<missing>"));
    QCOMPARE(e.view.text, textAfter);
    QCOMPARE(e.editor.isModified(), modifiedAfter);
    QCOMPARE(e.view.closed, closed);
    // The name of a dropped file comes with the drop, so asking for one as well would be wrong
    // even if the right note ended up in the window.
    if (command == u"drop"_s)
        QCOMPARE(e.dialog.opens, 0);
    // Only a save ends an undo step.
    QCOMPARE(e.view.undoStepsEnded, saved ? 1 : 0);
    // Whichever dialogs were shown must have offered this filter; a row that shows none passes the
    // loop without a check.
    for (const QString &filter : e.dialog.filters)
        QCOMPARE(filter, u"Text (.txt)|*.txt"_s);
    QVERIFY(e.view.failures.isEmpty());
}

// An empty, untouched window has nothing to lose. New on it is no change, and the open and save
// dialogs each appear once but are given no name, so the note is still unmodified when Quit comes
// and the window closes without a question.
void tst_NoteEditor::afterStartNothingAsks()
{
    Editor e;
    e.editor.newNote();
    e.editor.openNote();
    e.editor.saveNote();
    QCOMPARE(e.dialog.opens, 1);
    QCOMPARE(e.dialog.saves, 1);
    QVERIFY(!e.editor.isModified());
    e.editor.quit();
    QCOMPARE(e.view.questions, 0);
    QVERIFY(e.view.closed);
}

// Modified records that a change happened; it is not worked out by comparing the text with what it
// was at the start. Here the text goes from empty to "x" and back to empty, and Quit still asks
// and keeps the window open.
void tst_NoteEditor::typingThenDeletingStillModified()
{
    Editor e;
    e.view.type(u"x"_s);
    // Deleting it is a change of its own, as the box reports it.
    e.view.setNoticeText(QString());
    QVERIFY(e.view.text.isEmpty());
    QVERIFY(e.editor.isModified());
    e.editor.quit();
    QCOMPARE(e.view.questions, 1);
    QVERIFY(!e.view.closed);
}

// Loading puts new text into the view, which must not count as an edit by the user: Quit right
// after Open closes without a question.
void tst_NoteEditor::openResetsModified()
{
    Editor e;
    e.dialog.openName = QFile::encodeName(path(u"other.txt"_s));
    e.editor.openNote();
    QCOMPARE(e.view.text, u"other\r\n"_s);
    QVERIFY(!e.editor.isModified());
    e.editor.quit();
    QCOMPARE(e.view.questions, 0);
    QVERIFY(e.view.closed);
}

// After No, New leaves an empty window that is still modified, so Quit asks about it too: one
// question from New and one from Quit make two.
void tst_NoteEditor::newAfterNoAsksAgain()
{
    Editor e;
    e.view.type(u"x"_s);
    e.view.answer = Answer::No;
    e.editor.newNote();
    QCOMPARE(e.view.text, QString());
    QVERIFY(e.editor.isModified());
    e.view.answer = Answer::Cancel;
    e.editor.quit();
    QCOMPARE(e.view.questions, 2);
}

// A freshly loaded note is unmodified, so New clears it without asking. The step from "other\r\n"
// to an empty text then sets the flag.
void tst_NoteEditor::newOnLoadedNoteChangesIt()
{
    Editor e;
    QVERIFY(e.editor.loadFile(QFile::encodeName(path(u"other.txt"_s))));
    e.editor.newNote();
    QCOMPARE(e.view.questions, 0);
    QCOMPARE(e.view.text, QString());
    QVERIFY(e.editor.isModified());
    // Clearing a text that is already empty is no change.
    e.editor.setModified(false);
    e.editor.newNote();
    QVERIFY(!e.editor.isModified());
}

// Save does not look at the modified flag: it shows the dialog and writes even when nothing has
// changed.
void tst_NoteEditor::saveUnchangedStillAsksAndWrites()
{
    Editor e;
    QVERIFY(e.editor.loadFile(QFile::encodeName(path(u"other.txt"_s))));
    e.dialog.saveName = QFile::encodeName(path(u"copy.txt"_s));
    e.editor.saveNote();
    QCOMPARE(e.dialog.saves, 1);
    // Writing adds a line end to whatever the window holds, even when the text already ends with
    // one: "other\r\n" becomes "other\r\n\r\n".
    QCOMPARE(readBytes(path(u"copy.txt"_s)), QByteArray("other\r\n\r\n"));
    QVERIFY(!e.editor.isModified());
    e.view.type(u"more"_s);
    e.editor.saveNote();
    QVERIFY(!e.editor.isModified());
    // Typing "more" after the loaded line gives "other\r\nmore", and the added line end now closes
    // that last line. The empty line of the first save is gone because it was only ever in the
    // file, not in the window.
    QCOMPARE(readBytes(path(u"copy.txt"_s)), QByteArray("other\r\nmore\r\n"));
}

// A first line "#SHOW" gets no special treatment in either direction. It is shown in the window
// and written back, and the file gains only the one line end that any save adds.
void tst_NoteEditor::showLineIsOrdinaryText()
{
    Editor e;
    writeBytes(path(u"show.txt"_s), "#SHOW\r\nkept\r\n");
    QVERIFY(e.editor.loadFile(QFile::encodeName(path(u"show.txt"_s))));
    QCOMPARE(e.view.text, u"#SHOW\r\nkept\r\n"_s);
    QVERIFY(e.editor.saveFile(QFile::encodeName(path(u"show.txt"_s))));
    QCOMPARE(readBytes(path(u"show.txt"_s)), QByteArray("#SHOW\r\nkept\r\n\r\n"));
}

// Loading and saving "a\rb" turns the lone carriage return into CR LF, ends the unfinished last
// line, and adds the usual line end of a save, which shows up as one empty line at the end.
void tst_NoteEditor::loadThenSaveAddsOneLine()
{
    Editor e;
    writeBytes(path(u"cr.txt"_s), "a\rb");
    QVERIFY(e.editor.loadFile(QFile::encodeName(path(u"cr.txt"_s))));
    QVERIFY(e.editor.saveFile(QFile::encodeName(path(u"cr.txt"_s))));
    QCOMPARE(readBytes(path(u"cr.txt"_s)), QByteArray("a\r\nb\r\n\r\n"));
}

// The reason is the part of the report after the file name and ": ". For system errors it is the
// system's own wording; the two "File too large to ..." texts are the program's.
void tst_NoteEditor::failures_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("open a missing file")
        << u"open"_s << u"missing.txt"_s << u"No such file or directory"_s;
    QTest::newRow("open a directory") << u"open"_s << u"sub"_s << u"Is a directory"_s;
    QTest::newRow("open a 1 TiB sparse file")
        << u"open"_s << u"huge.txt"_s << u"File too large to hold in memory"_s;
    // The process's address space leaves 8 MiB: less than the window's own allowance.
    QTest::newRow("open a note without room")
        << u"open without room"_s << u"ends.txt"_s
        << u"File too large to show (the note's 0 MiB need about 2 MiB of memory; 0 MiB are "
           "available)"_s;
    QTest::newRow("save into a missing directory")
        << u"save"_s << u"missing/x.txt"_s << u"No such file or directory"_s;
    QTest::newRow("save onto a directory") << u"save"_s << u"sub"_s << u"Is a directory"_s;
}

// Whatever goes wrong in Open or Save, the user gets exactly one report and keeps the text, still
// marked as unsaved. The files for all rows are set up each time, and the row picks one by name.
void tst_NoteEditor::failures()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_dir->path()).mkdir(u"sub"_s));
    QFile huge(path(u"huge.txt"_s));
    // Resizing an empty file to 2^40 bytes leaves a hole instead of data, so the test needs no
    // such disk space while the file still reports its full size.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 40));
    huge.close();
    // 30000 bytes are far below one MiB, which is why the expected message speaks of a note of 0
    // MiB. Each byte ends a line, so the small file is still a note of very many lines.
    writeBytes(path(u"ends.txt"_s), QByteArray(30000, '\r'));
    Editor e;
    e.view.type(u"keep me"_s);
    // Gets Open past the question about "keep me" and on to the file. Since the open then fails,
    // even this No must not cost the user the text.
    e.view.answer = Answer::No;
    e.dialog.openName = e.dialog.saveName = QFile::encodeName(path(name));
    if (command == u"open"_s) {
        e.editor.openNote();
    } else if (command == u"open without room"_s) {
        // Declared inside the branch so that it is destroyed before the comparisons below, which
        // need memory themselves.
        const AddressSpaceLimit limit(8 << 20);
        e.editor.openNote();
    } else {
        e.editor.saveNote();
    }
    // Compares the whole list, so a second report of the same failure would fail the test as well.
    QCOMPARE(e.view.failures, QStringList{path(name) + u": "_s + reason});
    QCOMPARE(e.view.text, u"keep me"_s);
    QVERIFY(e.editor.isModified());
}

// The three commands that offer to save first. Each would throw away or close the text if it went
// on after a failed save.
void tst_NoteEditor::failedSaveStopsTheCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("new") << u"new"_s;
    QTest::newRow("open") << u"open"_s;
    QTest::newRow("quit") << u"quit"_s;
}

// The user answers Yes and the save then fails because the folder "missing" does not exist. The
// command has to end there, exactly as if the user had cancelled.
void tst_NoteEditor::failedSaveStopsTheCommand()
{
    QFETCH(QString, command);
    Editor e;
    e.view.type(u"precious"_s);
    e.view.answer = Answer::Yes;
    e.dialog.saveName = QFile::encodeName(path(u"missing/x.txt"_s));
    e.dialog.openName = QFile::encodeName(path(u"other.txt"_s));
    if (command == u"new"_s)
        e.editor.newNote();
    else if (command == u"open"_s)
        e.editor.openNote();
    else if (command == u"drop"_s)
        e.editor.openDroppedFile(QFile::encodeName(path(u"other.txt"_s)));
    else
        e.editor.quit();
    QCOMPARE(e.view.failures.size(), 1);
    // Open must give up before its own dialog, although other.txt is ready to be chosen and would
    // have loaded.
    QCOMPARE(e.dialog.opens, 0);
    QCOMPARE(e.view.text, u"precious"_s);
    QVERIFY(e.editor.isModified());
    QVERIFY(!e.view.closed);
}

// The first row breaks off a write to an existing note part way; the second stops a new note from
// being created at all.
void tst_NoteEditor::failedWritesKeepEverything_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file system full half-way") << u"size"_s << u"note.txt"_s << u"File too large"_s;
    QTest::newRow("directory refuses new files")
        << u"user"_s << u"new.txt"_s << u"Permission denied"_s;
}

// A save that fails must leave the old file whole, leave no partial or temporary file behind, and
// keep the text in the window, modified.
void tst_NoteEditor::failedWritesKeepEverything()
{
    QFETCH(QString, fault);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // Only the second row switches user, and only a privileged process may do that; the file size
    // row runs for anyone.
    if (fault == u"user"_s && ::geteuid() != 0)
        QSKIP("needs root to switch to an unprivileged user");
    writeBytes(path(u"note.txt"_s), "old\r\n");
    // QTemporaryDir makes its folder for the owner alone. The child's other user needs to read and
    // enter it, but gets no write permission, so creating new.txt is what fails.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    // The save runs in a child, under a file size limit or as a user who may not create files
    // in the folder; it reports what the user would see.
    int fds[2];
    // The child has its own copy of the editor and its fakes, so nothing recorded there is visible
    // here. The pipe carries the outcome back as text.
    QCOMPARE(::pipe(fds), 0);
    // A lowered hard limit or a dropped user id cannot be taken back by an unprivileged process,
    // so neither may be applied to the process that runs the remaining tests.
    const pid_t pid = ::fork();
    // The child leaves only through _exit. That skips destructors and the rest of the test run;
    // otherwise the child's copy of the QTemporaryDir could delete the folder the parent is about
    // to inspect.
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error the editor can report
        // instead of ending the process. In the other branch the group is changed before the user,
        // because after setuid the process no longer has the right to change its group.
        if (fault == u"size"_s) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The text of 10000 characters plus its line end needs 10002 bytes, so the write is
            // cut off after 1024.
            const rlimit limit{1024, 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        } else if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(1);
        }
        Editor e;
        e.view.type(QString(10000, u'x'));
        const bool ok = e.editor.saveFile(QFile::encodeName(path(name)));
        // Three fields joined by "|": "saved" or the first failure, the modified flag as 0 or 1,
        // and the length of the text left in the window. Expected here is a failure followed by
        // "|1|10000".
        const QByteArray report = (ok ? "saved" : e.view.failures.value(0).toUtf8()) + '|' +
                                  QByteArray::number(int(e.editor.isModified())) + '|' +
                                  QByteArray::number(e.view.text.size());
        (void)!::write(fds[1], report.constData(), std::size_t(report.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[512];
    // The parent has closed its own write end first. A child that exits without reporting
    // therefore gives end of file here instead of leaving the parent waiting forever.
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    // read returns -1 on error, so the length is clamped to 0; the comparison then fails on an
    // empty report instead of building an array from a negative size.
    QCOMPARE(QByteArray(buffer, qMax<ssize_t>(n, 0)),
             (path(name) + u": "_s + reason + u"|1|10000"_s).toUtf8());
    QCOMPARE(readBytes(path(u"note.txt"_s)), QByteArray("old\r\n"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed. In the second row this also shows that new.txt was not created.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u"note.txt"_s, u"other.txt"_s}));
}

void tst_NoteEditor::lossySaveAsksFirst_data()
{
    // The text typed after "\u20AC ok ", the characters the question names and how many more
    // it says there are, and what the file then holds after those bytes.
    QTest::addColumn<bool>("saveAnyway");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<char32_t>>("named");
    QTest::addColumn<qsizetype>("more");
    QTest::addColumn<QByteArray>("saved");
    const QString two = u"\u263A \u3042\u263A"_s;
    QTest::newRow("cancelled") << false << two << QList<char32_t>{0x263A, 0x3042} << qsizetype(0)
                               << QByteArray();
    QTest::newRow("saved anyway") << true << two << QList<char32_t>{0x263A, 0x3042} << qsizetype(0)
                                  << "? ??"_ba;
    // A zero-width joiner, a character outside the BMP and the last one before the surrogates,
    // after five others: named after the first five as three more.
    QTest::newRow("more than five")
        << true << u"\u0100\u0101\u0102\u0103\u0104\u0100\u200D\U0001F469\uD7FF"_s
        << QList<char32_t>{0x100, 0x101, 0x102, 0x103, 0x104} << qsizetype(3) << "?????????"_ba;
}

// Goes through Quit with the answer Yes, so the question about lost characters comes in the middle
// of a chain: cancelling it has to stop the save and, with it, the closing.
void tst_NoteEditor::lossySaveAsksFirst()
{
    QFETCH(bool, saveAnyway);
    QFETCH(QString, typed);
    QFETCH(QList<char32_t>, named);
    QFETCH(qsizetype, more);
    QFETCH(QByteArray, saved);
    Editor e;
    // The euro sign is not ASCII but exists in the code page as byte 0x80, so it must neither be
    // named in the question nor turned into "?".
    e.view.type(u"\u20AC ok "_s + typed);
    e.view.saveLossy = saveAnyway;
    e.view.answer = Answer::Yes;
    e.dialog.saveName = QFile::encodeName(path(u"lossy.txt"_s));
    e.editor.quit();
    // A list with one entry: the question is asked once for the whole note, not once for each
    // character.
    QCOMPARE(e.view.lossy, QList<QList<char32_t>>{named});
    // In the row "more than five" nine characters are typed, with U+0100 twice. That makes eight
    // different ones: five named and three more. The character outside the BMP takes two UTF-16
    // units but counts once and is written as a single "?", giving nine question marks.
    QCOMPARE(e.view.lossyMore, QList<std::size_t>{std::size_t(more)});
    QCOMPARE(readBytes(path(u"lossy.txt"_s)),
             saveAnyway ? "\x80 ok " + saved + "\r\n" : QByteArray("<missing>"));
    // After a save the user agreed to, the note counts as saved even though characters were
    // replaced.
    QCOMPARE(e.editor.isModified(), !saveAnyway);
    QCOMPARE(e.view.closed, saveAnyway);
}

// Runs even after a failed row. Without it, later tests would look for the recovery folder inside
// a temporary directory that is already gone, and the "unset" row of recoveryFolder would find the
// variable set.
void tst_NoteEditor::cleanup()
{
    qunsetenv("XDG_STATE_HOME");
}

// An empty kept column means that no file may appear. Otherwise it holds the exact bytes: lone
// line feeds stay as they are, characters go through the code page (U+00E9 to E9, U+20AC to 80,
// U+00A0 to A0), and one line end is added.
void tst_NoteEditor::keepUnsavedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("folderThere");
    QTest::addColumn<QByteArray>("kept");

    QTest::newRow("nothing unsaved") << u"saved"_s << false << false << QByteArray();
    QTest::newRow("lines, a new folder")
        << u"one\r\ntwo"_s << true << false << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("lone LF and the code page, the user's folder open to others")
        << u"a\nb\u00e9\u20ac\u00a0"_s << true << true << QByteArray("a\nb\xe9\x80\xa0\r\n");
    QTest::newRow("a character the page lacks, without a question")
        << u"\u263a!"_s << true << false << QByteArray("?!\r\n");
}

// Keeping the text has to work when nobody can be asked: characters the code page lacks become "?"
// without the question an ordinary save would put.
void tst_NoteEditor::keepUnsavedText()
{
    QFETCH(QString, typed);
    QFETCH(bool, changed);
    QFETCH(bool, folderThere);
    QFETCH(QByteArray, kept);

    // GIVEN a state folder of the user's and a window holding the text
    const QString folder = path(u"state/quillet"_s);
    // Moves the recovery folder into the row's temporary directory, so it must be set before the
    // text is kept.
    qputenv("XDG_STATE_HOME", QFile::encodeName(path(u"state"_s)));
    if (folderThere) {
        QVERIFY(QDir().mkpath(folder));
        // Gives the folder mode 0707. The check at the end expects 0700, so a folder that already
        // exists has to be tightened and not just accepted.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::WriteOther | QFile::ExeOther));
    }
    Editor e;
    e.view.type(typed);
    // Comes after typing, which sets the flag itself; the first row needs it cleared again.
    e.editor.setModified(changed);

    // WHEN the program must end without asking
    const QByteArray recovered = e.editor.keepUnsavedText().path;

    // THEN unsaved text is in one new file, only the user's, and the window is as it was
    QVERIFY(e.view.lossy.isEmpty());
    // The recovery file is a copy on the side, not a save, so an unsaved note must still count as
    // unsaved.
    QCOMPARE(e.editor.isModified(), changed);
    // With nothing unsaved the returned path is empty, and not even the folder is made.
    if (kept.isEmpty()) {
        QVERIFY(recovered.isEmpty());
        QVERIFY(!QFile::exists(folder));
        return;
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(QFileInfo(QFile::decodeName(recovered)).dir().path(), folder);
    // The name carries eight and six digits, so it changes at most once a second and cannot by
    // itself keep two quick recoveries apart; recoveriesNeverMeet covers that case.
    QVERIFY2(QRegularExpression(u"^recovered-\\d{8}-\\d{6}\\.txt$"_s)
                 .match(QFileInfo(QFile::decodeName(recovered)).fileName())
                 .hasMatch(),
             recovered.constData());
    QCOMPARE(readBytes(QFile::decodeName(recovered)), kept);
    struct stat st;
    QCOMPARE(::stat(recovered.constData(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits as well as the permissions, so the mode
    // must be exactly read and write for the owner.
    QCOMPARE(st.st_mode & 07777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0700u);
}

// Keeps two texts one right after the other, normally within the same second. The second must get
// a path of its own and leave the first file as it was.
void tst_NoteEditor::recoveriesNeverMeet()
{
    qputenv("XDG_STATE_HOME", QFile::encodeName(path(u"state"_s)));
    Editor e;
    e.view.type(u"first"_s);
    const QByteArray first = e.editor.keepUnsavedText().path;
    // Set directly in the fake, without typing. The note is still modified from "first", because
    // keeping a text does not clear the flag, so the second call has something to keep.
    e.view.text = u"second"_s;
    const QByteArray second = e.editor.keepUnsavedText().path;
    QVERIFY(first != second);
    QCOMPARE(readBytes(QFile::decodeName(first)), QByteArray("first\r\n"));
    QCOMPARE(readBytes(QFile::decodeName(second)), QByteArray("second\r\n"));
}

// A note whose name is not UTF-8 (an old archive, a Windows share) is the file's own from the
// drop to the save: opened by its bytes, saved back to them, and no file of another name made.
void tst_NoteEditor::nameInAnyEncoding()
{
    const QByteArray folder = QFile::encodeName(path(u"latin1"_s));
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    // The byte E9 followed by "." is not valid UTF-8, so the name might not survive a round trip
    // through QString. That is why file names are passed as byte arrays here from start to end.
    const QByteArray note = folder + "/caf\xe9.txt";
    writeBytes(note, "caf\xe9\r\n");
    Editor e;
    e.editor.openDroppedFile(note);
    QCOMPARE(e.view.text, u"caf\u00e9\r\n"_s);
    e.view.type(u"more"_s);
    e.dialog.saveName = note;
    e.editor.saveNote();
    QCOMPARE(e.view.failures, QStringList());
    QCOMPARE(readBytes(note), QByteArray("caf\xe9\r\nmore\r\n"));
    // Lists the folder by raw bytes. Exactly one entry means the save went back to the same file
    // and no second one appeared under a converted spelling of the name.
    QCOMPARE(folderEntries(folder), QByteArrayList{"caf\xe9.txt"});
}

void tst_NoteEditor::commandLine_data()
{
    using Action = EditorCommandLine::Action;
    // Arguments are bytes, as the system passes them, and leave out the program name, which the
    // test adds itself.
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("file");
    // The start of the text printed: the help, the version, or the refusal's one line.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("nothing") << QByteArrayList{} << int(Action::Edit) << ""_ba
                             << ""_ba;
    QTest::newRow("one file") << QByteArrayList{"a note.txt"} << int(Action::Edit)
                              << "a note.txt"_ba
                              << ""_ba;
    QTest::newRow("a name in another encoding")
        << QByteArrayList{"caf\xe9.txt"} << int(Action::Edit) << "caf\xe9.txt"_ba
        << ""_ba;
    // Everything after "--" is a file name even if it starts with a dash; the "--" itself is
    // dropped, so the file is "-x".
    QTest::newRow("an option's name after --")
        << QByteArrayList{"--", "-x"} << int(Action::Edit) << "-x"_ba
        << ""_ba;
    QTest::newRow("--help after --")
        << QByteArrayList{"--", "--help"} << int(Action::Edit) << "--help"_ba
        << ""_ba;
    QTest::newRow("- alone is a name") << QByteArrayList{"-"} << int(Action::Edit) << "-"_ba
                                       << ""_ba;
    QTest::newRow("help") << QByteArrayList{"--help"} << int(Action::Help) << ""_ba
                          << "usage: quillet [--] [FILE]\n"_ba;
    // A request for help wins over a file given before it, and the file is not passed on.
    QTest::newRow("help after a file")
        << QByteArrayList{"a.txt", "--help"} << int(Action::Help) << ""_ba
        << "usage: quillet [--] [FILE]\n"_ba;
    QTest::newRow("version") << QByteArrayList{"--version"} << int(Action::Version) << ""_ba
                             << "quillet "_ba;
    QTest::newRow("an unknown option")
        << QByteArrayList{"-x"} << int(Action::Refused) << ""_ba
        << "quillet: unknown option '-x'; usage: quillet [--] [FILE]"_ba;
    // The refusal leaves file empty instead of settling for the first of the two names.
    QTest::newRow("two files") << QByteArrayList{"a.txt", "b.txt"} << int(Action::Refused) << ""_ba
                               << "quillet: one file at most; usage: quillet [--] [FILE]"_ba;
}

void tst_NoteEditor::commandLine()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, action);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    // The vector holds plain pointers into the byte arrays of the fetched list, which stays alive
    // and unchanged until the call returns. No null pointer ends the array; the count passed along
    // is what bounds it.
    std::vector<const char *> argv{"quillet"};
    for (const QByteArray &argument : std::as_const(arguments))
        argv.push_back(argument.constData());
    const EditorCommandLine line = readEditorCommandLine(int(argv.size()), argv.data());
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.file, file);
    // Only the start is compared, since the version row cannot know what follows "quillet " and
    // the help goes on after its first line.
    QVERIFY2(line.text.startsWith(text), line.text.constData());
    // Every text starts with an empty one, so the line above proves nothing for the rows that
    // expect no output; this one does.
    QCOMPARE(line.text.isEmpty(), text.isEmpty());
}

// A missing file is not an error: the window starts empty and Save proposes that name. A FIFO or a
// folder can never become the note, so it is reported and its name is not proposed.
void tst_NoteEditor::startWith_data()
{
    QTest::addColumn<QString>("kind");
    // What the window then holds, whether a box reported a failure, and what Save proposes.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("proposed");
    QTest::newRow("a note") << u"note"_s << u"a note\r\n"_s << false << true;
    QTest::newRow("no such file") << u"missing"_s << QString() << false << true;
    QTest::newRow("a FIFO") << u"fifo"_s << QString() << true << false;
    QTest::newRow("a folder") << u"folder"_s << QString() << true << false;
}

// The file named on the command line: opened as Open opens it, or a note to write there.
void tst_NoteEditor::startWith()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, reported);
    QFETCH(bool, proposed);
    // The row's kind doubles as the file's name. For "missing" nothing is created under it.
    const QByteArray file = QFile::encodeName(path(kind));
    if (kind == u"note"_s)
        writeBytes(file, "a note\r\n");
    else if (kind == u"fifo"_s)
        QCOMPARE(::mkfifo(file.constData(), 0600), 0);
    else if (kind == u"folder"_s)
        QVERIFY(QDir().mkpath(path(kind)));
    Editor e;
    e.editor.openCommandLineFile(file);
    QCOMPARE(e.view.text, text);
    QCOMPARE(e.view.failures.size(), reported ? 1 : 0);
    // Holds for all four rows: neither a loaded note, a new name nor a failed open counts as a
    // change by the user.
    QVERIFY(!e.editor.isModified());

    // Save proposes the note or the name to write, until New replaces it.
    e.view.type(u"typed"_s);
    e.editor.saveNote();
    // The fake was given no name to choose, so this save is cancelled and writes nothing; what
    // matters is the name the dialog was opened with.
    QCOMPARE(e.dialog.proposedNames, QByteArrayList{proposed ? file : QByteArray()});
    e.view.answer = EditorView::Answer::No;
    e.editor.newNote();
    e.editor.saveNote();
    // New has cut the tie to the file, so the second dialog starts without a name, even though the
    // first save was cancelled.
    QCOMPARE(e.dialog.proposedNames.value(1), QByteArray());
}

void tst_NoteEditor::saveProposesTheNote_data()
{
    // Whether note.txt was opened first, the names chosen in the save dialogs in turn ("" for
    // cancelled), the answer to "replace it?", how many questions and dialogs there were, and
    // which of the folder's files end up holding the typed text.
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("the opened note onto itself: no question")
        << true << QStringList{u"note.txt"_s} << false << 0 << 1 << QStringList{u"note.txt"_s};
    // link.txt is a symbolic link to note.txt. Comparing the names would call it a different file
    // and ask; the two are recognised as one, and the text reaches note.txt through the link.
    QTest::newRow("the opened note by another name of its own: no question")
        << true << QStringList{u"link.txt"_s} << false << 0 << 1 << QStringList{u"note.txt"_s};
    QTest::newRow("another note, No: back to the dialog, which is cancelled")
        << true << QStringList{u"other.txt"_s, QString()} << false << 1 << 2 << QStringList{};
    QTest::newRow("another note, No, then a new name")
        << true << QStringList{u"other.txt"_s, u"new.txt"_s} << false << 1 << 2
        << QStringList{u"new.txt"_s};
    QTest::newRow("another note, Yes: replaced")
        << true << QStringList{u"other.txt"_s} << true << 1 << 1 << QStringList{u"other.txt"_s};
    // The window did not come from note.txt, so replacing it needs a Yes. After the No the dialog
    // returns, finds no further name and counts as cancelled: one question, two dialogs, nothing
    // written.
    QTest::newRow("a new note onto an existing one asks")
        << false << QStringList{u"note.txt"_s} << false << 1 << 2 << QStringList{};
    QTest::newRow("a new note under a new name: no question")
        << false << QStringList{u"new.txt"_s} << false << 0 << 1 << QStringList{u"new.txt"_s};
}

// Save proposes the note that the text came from, and a chosen file that exists and is not
// that note is replaced only when the user says so; No goes back to the dialog.
void tst_NoteEditor::saveProposesTheNote()
{
    QFETCH(bool, opened);
    QFETCH(QStringList, chosen);
    QFETCH(bool, replace);
    QFETCH(int, questions);
    QFETCH(int, dialogs);
    QFETCH(QStringList, written);
    const QByteArray note = QFile::encodeName(path(u"note.txt"_s));
    writeBytes(note, "note\r\n");
    // The target is relative, so the system resolves it in the folder that holds the link, not in
    // the directory the test runs from.
    QCOMPARE(::symlink("note.txt", QFile::encodeName(path(u"link.txt"_s)).constData()), 0);
    Editor e;
    if (opened) {
        e.dialog.openName = note;
        e.editor.openNote();
    }
    e.view.type(u"typed"_s);
    for (const QString &name : std::as_const(chosen))
        e.dialog.saveNames.append(name.isEmpty() ? QByteArray() : QFile::encodeName(path(name)));
    // Used once the list of names has run out, so a dialog beyond the planned ones is cancelled
    // instead of going round again.
    e.dialog.saveName = QByteArray();
    e.view.replace = replace;
    e.editor.saveNote();

    QCOMPARE(e.view.replaceQuestions.size(), questions);
    QCOMPARE(e.dialog.saves, dialogs);
    QCOMPARE(e.dialog.proposedNames.value(0), opened ? note : QByteArray());
    // The dialog after a No starts on the name that was refused.
    if (dialogs > 1)
        QCOMPARE(e.dialog.proposedNames.value(1), QFile::encodeName(path(chosen.value(0))));
    // Takes the expected bytes from the view itself, because they depend on the row: "typed\r\n"
    // in a new window, and the same after "note\r\n" when the note was opened first.
    QByteArray text;
    e.view.writeNoteBytes([&text](std::string_view chunk) {
        text.append(chunk.data(), qsizetype(chunk.size()));
        return true;
    });
    // All three files are read in every row, so a write to the wrong one is caught too: files not
    // listed as written must keep their first content or stay missing.
    for (const QString &name : {u"note.txt"_s, u"other.txt"_s, u"new.txt"_s}) {
        const QByteArray expected = written.contains(name)   ? text
                                    : name == u"note.txt"_s  ? "note\r\n"_ba
                                    : name == u"other.txt"_s ? "other\r\n"_ba
                                                             : "<missing>"_ba;
        QCOMPARE(readBytes(QFile::encodeName(path(name))), expected);
    }
    // A save that ends in a cancelled dialog leaves the text modified; any completed one clears
    // the flag.
    QCOMPARE(e.editor.isModified(), written.isEmpty());
    // The next Save proposes the note just written.
    if (!written.isEmpty()) {
        e.editor.saveNote();
        // The name proposed is the one the user chose, not the file behind it: after saving
        // through link.txt the next dialog starts on link.txt.
        QCOMPARE(e.dialog.proposedNames.constLast(), QFile::encodeName(path(chosen.constLast())));
    }
}

// The two sizes are 133,169,155 and 134,217,731 bytes. The first must pass in silence and the
// second must be mentioned, so the limit lies between them.
void tst_NoteEditor::saveLargerThanTheBoardShows_data()
{
    QTest::addColumn<int>("extraMiB");
    QTest::addColumn<bool>("told");
    QTest::newRow("127 MiB and a line") << 127 << false;
    QTest::newRow("128 MiB and a line") << 128 << true;
}

// A note larger than the board shows is saved all the same, and the writer is told.
void tst_NoteEditor::saveLargerThanTheBoardShows()
{
    QFETCH(int, extraMiB);
    QFETCH(bool, told);
    const QByteArray note = QFile::encodeName(path(u"large.txt"_s));
    Editor e;
    e.view.type(u"a"_s);
    e.view.extraMiB = extraMiB;
    e.dialog.saveName = note;
    e.editor.saveNote();
    // The 3 bytes are the typed "a" and the line end that saving adds.
    const std::int64_t size = (std::int64_t(extraMiB) << 20) + 3;
    struct stat st = {};
    QCOMPARE(::stat(note.constData(), &st), 0);
    QCOMPARE(std::int64_t(st.st_size), size);
    // Being told about the size is a notice, not a failure: the file is complete and the note
    // counts as saved.
    QVERIFY(!e.editor.isModified());
    QCOMPARE(e.view.tooLargeForBoard.size(), told ? 1 : 0);
    if (told)
        QCOMPARE(e.view.tooLargeForBoard.constFirst(), std::pair(note, size));
}

// A recovery file that meets the file-size limit keeps what fits and says, in its first line,
// that it is incomplete and how much of the text it holds.
void tst_NoteEditor::recoveryAtFileSizeLimit()
{
    const QString state = path(u"state"_s);
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    // Carriage returns at 0, 101, 202 and so on up to 4949 give the text a pattern, so a part
    // taken from a slightly wrong position would not match in the last comparison.
    QByteArray text(5000, 't');
    for (int i = 0; i < text.size(); i += 101)
        text[i] = '\r';
    // The lowered limit cannot be raised again without privileges, so it is confined to a child;
    // only the exit status and the file come back.
    const int status = inChild([&] {
        // Ignored so that the write which hits the limit returns an error for the recovery code to
        // handle, instead of the signal ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{2000, 2000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit status is 0 only if the result is marked incomplete, gives the full length of
        // 5000 and names the system's reason. Any other result makes it 1.
        const RecoveryFile kept = writeRecoveryFile(text);
        ::_exit(kept.complete() || kept.total != 5000 || kept.reason != "File too large");
    });
    QCOMPARE(status, 0);
    const QStringList files = QDir(state + u"/quillet"_s).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QByteArray kept = readBytes(state + u"/quillet/"_s + files.first());
    // The file fills the limit to the last byte: as much text is kept as fits beside the first
    // line.
    QCOMPARE(kept.size(), 2000);
    // Read as Latin-1, where each byte becomes one character, so the matched length below is also
    // a length in bytes.
    const QRegularExpressionMatch line =
        QRegularExpression(u"^\\[This recovery file is incomplete: it holds the first (\\d+) of "
                           u"the text's 5000 bytes \\(File too large\\)\\.\\]\r\n"_s)
            .match(QString::fromLatin1(kept));
    QVERIFY2(line.hasMatch(), kept.left(120).constData());
    const qsizetype held = line.captured(1).toLongLong();
    // The count in the line has to agree with what follows it. With a four-digit count the line
    // takes 104 bytes, which leaves room for 1896 bytes of text.
    QCOMPARE(line.capturedLength() + held, 2000);
    QCOMPARE(kept.mid(line.capturedLength()), text.left(held));
}

// An empty state stands for a variable that is not set. A relative path such as "s" is passed over
// in favour of the folder under HOME, as it would otherwise depend on the current directory.
void tst_NoteEditor::recoveryFolder_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("XDG_STATE_HOME") << QByteArray("/srv/s") << QByteArray("/srv/s/quillet");
    QTest::newRow("trailing slashes") << QByteArray("/srv/s//") << QByteArray("/srv/s/quillet");
    QTest::newRow("unset") << QByteArray() << QByteArray("/home/u/.local/state/quillet");
    QTest::newRow("relative, ignored")
        << QByteArray("s") << QByteArray("/home/u/.local/state/quillet");
}

void tst_NoteEditor::recoveryFolder()
{
    QFETCH(QByteArray, state);
    QFETCH(QByteArray, folder);
    // Kept so that HOME can be put back before the comparison: a failing QCOMPARE returns at once,
    // and later tests would then run with the made-up home.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/u");
    if (!state.isEmpty())
        qputenv("XDG_STATE_HOME", state);
    // The leading "::" is needed because inside this class the plain name means the test slot
    // itself.
    const QByteArray found = ::recoveryFolder();
    qputenv("HOME", home);
    QCOMPARE(found, folder);
}

void tst_NoteEditor::recoveryFolderRefused_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to a folder") << u"link"_s << u"the folder is a symbolic link"_s;
    // A link to nothing looks like a missing folder to checks that follow links. It has to be
    // refused as a link, not treated as a folder still to be made.
    QTest::newRow("a dangling link") << u"dangling"_s << u"the folder is a symbolic link"_s;
    QTest::newRow("a file") << u"file"_s << u"Not a directory"_s;
    QTest::newRow("another user's folder") << u"other"_s << u"the folder belongs to another user"_s;
}

// A recovery file may hold private text, so it is written only into a real folder of the user's
// own. Anything else at that place is refused and left as it is.
void tst_NoteEditor::recoveryFolderRefused()
{
    QFETCH(QString, plant);
    QFETCH(QString, reason);
    if (plant == u"other"_s && ::geteuid() != 0)
        QSKIP("needs root to give a folder to another user");

    // GIVEN something else where the recovery folder belongs
    const QString folder = path(u"state/quillet"_s);
    const QString target = path(u"elsewhere"_s);
    QVERIFY(QDir().mkpath(target));
    // The parent is made properly in every row, so the refusal can only come from what sits at the
    // last part of the path.
    QVERIFY(QDir().mkpath(path(u"state"_s)));
    if (plant == u"link"_s)
        QVERIFY(QFile::link(target, folder));
    else if (plant == u"dangling"_s)
        QVERIFY(QFile::link(path(u"missing"_s), folder));
    else if (plant == u"file"_s)
        writeBytes(folder, "x");
    else
        QVERIFY(QDir().mkdir(folder) &&
                ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    qputenv("XDG_STATE_HOME", QFile::encodeName(path(u"state"_s)));
    Editor e;
    e.view.type(u"text"_s);

    // WHEN the text must be kept, THEN it is refused with the reason and reaches nothing
    QString message;
    // Unlike Open and Save, which report through the view, a refused recovery reaches the caller
    // as an exception. If nothing is thrown, message stays empty and the comparison below fails.
    try {
        e.editor.keepUnsavedText();
    } catch (const notefile::FileError &error) {
        message = QString::fromStdString(error.message());
    }
    QCOMPARE(message, folder + u": "_s + reason);
    // Nothing was written through the link into the real folder behind it, and the next check
    // shows that the target of the dangling link was not created.
    QVERIFY(QDir(target).isEmpty());
    QVERIFY(!QFile::exists(path(u"missing"_s)));
    if (plant == u"other"_s)
        QVERIFY(QDir(folder).isEmpty());
}

// Supplies a main that creates only a QCoreApplication, so the tests run without a display. The
// moc file is included below because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_NoteEditor)
#include "tst_noteeditor.moc"
