#include "notefile/sharedlinks.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace notefile;
using namespace Qt::StringLiterals;

namespace {

// The people of a shared machine, by number. The test runs as root, the user who follows.
constexpr uid_t alice = 1001; // owns the writers' folder
constexpr uid_t bob = 1002;   // a fellow writer

// One entry of the fixture, its path relative to the test's folder.
struct Entry
{
    enum Kind { Folder, File, Link } kind;
    QByteArray path;
    QByteArray target = {}; // of a link; "@/" stands for the test's folder
    uid_t owner = 0;
    mode_t mode = 0755;
};

struct FollowCase
{
    QList<Entry> tree;
    QByteArray follow;    // the path followed
    QByteArray reaches;   // the file it leads to; empty when it leads to none
    QByteArray refusedAt; // the link that is not followed; empty when none is refused
    int error = 0;        // another failure's errno
    bool needsOtherUsers = true;
};

} // namespace

Q_DECLARE_METATYPE(FollowCase)

class tst_SharedLinks : public QObject
{
    Q_OBJECT

private slots:
    void follow_data();
    void follow();
    void openedIsWhatWasChecked();
};

void tst_SharedLinks::follow_data()
{
    QTest::addColumn<FollowCase>("row");
    using E = Entry;
    // A writers' folder as the administrator's guide makes it, and the users' own folders.
    const QList<E> base = {{E::Folder, "notes", {}, alice, 02775},
                           {E::Folder, "home", {}, 0, 0700},
                           {E::File, "home/secret"},
                           {E::Folder, "kept", {}, 0, 0755},
                           {E::File, "kept/drill"}};
    const auto tree = [&base](QList<E> more) { return base + more; };
    QTest::newRow("a note that is no link")
        << FollowCase{tree({{E::File, "notes/plain", {}, bob, 0644}}),
                      "notes/plain",
                      "notes/plain",
                      {},
                      0,
                      false};
    QTest::newRow("the user's own link in the writers' folder")
        << FollowCase{tree({{E::Link, "notes/drill", "../kept/drill"}}),
                      "notes/drill",
                      "kept/drill",
                      {},
                      0,
                      false};
    QTest::newRow("the folder owner's link") << FollowCase{
        tree({{E::Link, "notes/drill", "@/kept/drill", alice}}), "notes/drill", "kept/drill", {}};
    QTest::newRow("a fellow writer's link")
        << FollowCase{tree({{E::Link, "notes/read-me", "@/home/secret", bob}}),
                      "notes/read-me",
                      {},
                      "notes/read-me"};
    QTest::newRow("a fellow writer's dangling link") << FollowCase{
        tree({{E::Link, "notes/new", "@/home/made", bob}}), "notes/new", {}, "notes/new"};
    QTest::newRow("another user's link in a folder only its owner writes")
        << FollowCase{tree({{E::Folder, "mine", {}, alice, 0755},
                            {E::Link, "mine/read-me", "@/kept/drill", bob}}),
                      "mine/read-me",
                      "kept/drill",
                      {}};
    QTest::newRow("another user's link in a world-writable sticky folder") << FollowCase{
        tree({{E::Folder, "tmp", {}, 0, 01777}, {E::Link, "tmp/read-me", "@/home/secret", bob}}),
        "tmp/read-me",
        {},
        "tmp/read-me"};
    QTest::newRow("a chain whose second link is a fellow writer's") << FollowCase{
        tree({{E::Link, "notes/first", "second"}, {E::Link, "notes/second", "@/home/secret", bob}}),
        "notes/first",
        {},
        "notes/second"};
    QTest::newRow("a fellow writer's link as a folder on the way") << FollowCase{
        tree({{E::Link, "notes/note", "sub/secret"}, {E::Link, "notes/sub", "@/home", bob}}),
        "notes/note",
        {},
        "notes/sub"};
    QTest::newRow("a chain of the user's links through other folders") << FollowCase{
        tree({{E::Link, "notes/a", "../kept/b"}, {E::Link, "kept/b", "./../kept//drill"}}),
        "notes/a",
        "kept/drill",
        {},
        0,
        false};
    QTest::newRow("the user's dangling link leads to the file it would make") << FollowCase{
        tree({{E::Link, "notes/new", "../kept/new"}}), "notes/new", "kept/new", {}, 0, false};
    QTest::newRow("a loop of links")
        << FollowCase{tree({{E::Link, "notes/a", "b"}, {E::Link, "notes/b", "a"}}),
                      "notes/a",
                      {},
                      {},
                      ELOOP,
                      false};
    QTest::newRow("a file on the way") << FollowCase{
        tree({{E::Link, "notes/a", "../kept/drill/x"}}), "notes/a", {}, {}, ENOTDIR, false};
}

// Each row lays out a small tree and follows a path through it: it leads to the file the
// kernel would reach, unless a link of another user in a folder that others may write is on
// the way, which is refused by its own path.
void tst_SharedLinks::follow()
{
    QFETCH(FollowCase, row);
    if (row.needsOtherUsers && ::geteuid() != 0)
        QSKIP("needs root to give links to other users");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    for (const Entry &entry : std::as_const(row.tree)) {
        const QByteArray path = root + entry.path;
        switch (entry.kind) {
        case Entry::Folder:
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            QCOMPARE(::chmod(path.constData(), entry.mode), 0);
            break;
        case Entry::File:
            writeBytes(path, "text");
            break;
        case Entry::Link: {
            QByteArray target = entry.target;
            target.replace("@/", root);
            QCOMPARE(::symlink(target.constData(), path.constData()), 0);
            break;
        }
        }
        if (::geteuid() == 0)
            QCOMPARE(::lchown(path.constData(), entry.owner, entry.owner), 0);
    }
    const std::string path = (root + row.follow).toStdString();
    try {
        const LinkEnd end = followLinks(path);
        QVERIFY2(row.refusedAt.isEmpty() && row.error == 0, "the path was followed");
        struct stat reached = {};
        const bool exists =
            ::fstatat(end.folder.get(), end.name.c_str(), &reached, AT_SYMLINK_NOFOLLOW) == 0;
        QCOMPARE(end.exists, exists);
        struct stat expected = {};
        if (::stat((root + row.reaches).constData(), &expected) == 0) {
            QVERIFY(exists);
            QCOMPARE(reached.st_ino, expected.st_ino);
            QCOMPARE(end.status.st_ino, expected.st_ino);
        } else {
            QVERIFY(!exists);
            // The name to make is made where the kernel would make it.
            QCOMPARE(QByteArray::fromStdString(end.name),
                     row.reaches.mid(row.reaches.lastIndexOf('/') + 1));
        }
    } catch (const UntrustedLink &link) {
        QVERIFY2(!row.refusedAt.isEmpty(), link.what());
        QCOMPARE(QByteArray::fromStdString(link.path()), root + row.refusedAt);
        QCOMPARE(link.errorCode(), EACCES);
        QVERIFY2(link.message().find("belongs to another user") != std::string::npos, link.what());
    } catch (const FileError &error) {
        QVERIFY2(row.error != 0, error.what());
        QCOMPARE(error.errorCode(), row.error);
    }
}

// An entry checked to be a file and then made a fellow writer's link before it is opened is
// not opened through the link: the open takes no link, and follows the new one by the rule.
void tst_SharedLinks::openedIsWhatWasChecked()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give a link to another user");
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray notes = root + "/notes";
    QCOMPARE(::mkdir(notes.constData(), 0700), 0);
    QCOMPARE(::chmod(notes.constData(), 02775), 0);
    QCOMPARE(::chown(notes.constData(), alice, alice), 0);
    writeBytes(root + "/secret", "secret");
    writeBytes(notes + "/note", "note");
    LinkEnd end = followLinks((notes + "/note").toStdString());
    QVERIFY(end.exists);
    // GIVEN the note swapped for a link after it was found
    QCOMPARE(::unlink((notes + "/note").constData()), 0);
    QCOMPARE(::symlink((root + "/secret").constData(), (notes + "/note").constData()), 0);
    QCOMPARE(::lchown((notes + "/note").constData(), bob, bob), 0);
    // WHEN it is opened THEN the link is refused
    try {
        const Fd fd = openAtEnd(end, O_RDONLY);
        QFAIL("the swapped link was opened");
    } catch (const UntrustedLink &link) {
        QCOMPARE(QByteArray::fromStdString(link.path()), notes + "/note");
    }
}

QTEST_GUILESS_MAIN(tst_SharedLinks)
#include "tst_sharedlinks.moc"
