#include "childprocess.h"
#include "notefile/notefile.h"
#include "notefile/savefile.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>
#include <QtEndian>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace notefile;
using namespace Qt::StringLiterals;

namespace {

void writeNote(const QByteArray &path, const QString &text)
{
    WriteNote(path.toStdString(),
              std::u16string_view(QStringView(text).utf16(), std::size_t(text.size())));
}

// Saves bytes handed over a few at a time, as a caller that never holds them whole does.
void saveInChunks(const QByteArray &path, const QByteArray &bytes)
{
    saveFile(path.toStdString(), [&bytes](const ChunkSink &put) {
        for (qsizetype at = 0; at < bytes.size(); at += 7) {
            const qsizetype n = std::min<qsizetype>(7, bytes.size() - at);
            if (!put(std::string_view(bytes.constData() + at, std::size_t(n))))
                return false;
        }
        return true;
    });
}

QByteArray encoded(const QTemporaryDir &dir, const QString &name)
{
    return QFile::encodeName(dir.filePath(name));
}

QStringList directoryEntries(const QTemporaryDir &dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The people of a shared machine, by number: the tests need no accounts.
constexpr uid_t alice = 1001;
constexpr uid_t bob = 1002;
constexpr uid_t carol = 1003;
constexpr gid_t staff = 1500;

// A user and their groups, the first being the primary one.
struct Ids
{
    uid_t uid = 0;
    QList<gid_t> groups = {};
};

// Drops to ids in a child process; exits with 253 when that fails.
void become(const Ids &ids)
{
    const QList<gid_t> &g = ids.groups;
    if (::setgroups(std::size_t(g.size() - 1), g.constData() + 1) != 0 || ::setgid(g[0]) != 0 ||
        ::setuid(ids.uid) != 0)
        ::_exit(253);
}

// The kernel's form of an access ACL, the value of system.posix_acl_access: a version, then
// tag, permissions and id of each entry, in the order of tags and ids.
struct AclEntry
{
    quint16 tag;
    quint16 permissions;
    quint32 id = 0xffffffffu;
};
enum : quint16 { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20 };
enum : quint16 { R = 4, W = 2 };

QByteArray acl(std::initializer_list<AclEntry> entries)
{
    QByteArray bytes;
    const auto put = [&bytes](auto value) {
        value = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    };
    put(quint32(2));
    for (const AclEntry &entry : entries) {
        put(entry.tag);
        put(entry.permissions);
        put(entry.id);
    }
    return bytes;
}

// Every extended attribute of the file itself (not of a link's target), by name.
QMap<QByteArray, QByteArray> attributes(const QByteArray &path)
{
    QMap<QByteArray, QByteArray> map;
    QByteArray names(65536, Qt::Uninitialized);
    const ssize_t size = ::llistxattr(path.constData(), names.data(), std::size_t(names.size()));
    if (size < 0)
        return map;
    names.truncate(qsizetype(size));
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(65536, Qt::Uninitialized);
        const ssize_t n = ::lgetxattr(path.constData(), name.constData(), value.data(),
                                      std::size_t(value.size()));
        value.truncate(n < 0 ? 0 : qsizetype(n));
        map.insert(name, value);
    }
    return map;
}

// What a save must keep of a file.
struct FileState
{
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    QMap<QByteArray, QByteArray> attributes;
};

FileState stateOf(const QByteArray &path)
{
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0)
        return {};
    return {st.st_ino, st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), attributes(path)};
}

QString describe(const FileState &state)
{
    QStringList names;
    for (auto it = state.attributes.cbegin(); it != state.attributes.cend(); ++it)
        names.append(QString::fromLatin1(it.key() + '=' + it.value().toHex()));
    return u"owner %1 group %2 mode %3 attributes {%4}"_s.arg(state.owner)
        .arg(state.group)
        .arg(state.mode, 4, 8, QChar(u'0'))
        .arg(names.join(u", "_s));
}

// Sets a kernel setting under /proc/sys/fs for the span of one test row and puts the old value
// back when the row ends, passed or failed. A value of -1 leaves the setting as it is.
class KernelSetting
{
public:
    KernelSetting(const char *name, int value) : m_path(QByteArray("/proc/sys/fs/") + name)
    {
        if (value < 0)
            return;
        QFile file(QFile::decodeName(m_path));
        if (file.open(QIODevice::ReadOnly))
            m_old = file.readAll().trimmed();
        m_set = !m_old.isEmpty() && write(QByteArray::number(value));
    }
    KernelSetting(const KernelSetting &) = delete;
    KernelSetting &operator=(const KernelSetting &) = delete;
    ~KernelSetting()
    {
        if (m_set)
            write(m_old);
    }
    bool isSet() const { return m_set; }

private:
    bool write(const QByteArray &value) const
    {
        QFile file(QFile::decodeName(m_path));
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }

    QByteArray m_path;
    QByteArray m_old;
    bool m_set = false;
};

// A note folder as a shared machine has it; what each row of sharedFolder varies.
enum class Shape {
    Plain,        // notes/note.txt
    Missing,      // no note yet
    HardLink,     // notes/note.txt and a second link notes/copy.txt
    SymbolicLink, // notes/note.txt -> ../elsewhere/target.txt
    DanglingLink, // notes/note.txt -> made.txt, which does not exist
};

// What becomes of the note.
enum class Outcome {
    Replaced, // the new content in a new file that has everything the old one had
    InPlace,  // the new content in the old file
    Created,  // a new file, as any new file of the user in that folder
    Failed,   // the old content, untouched, and the error
};

struct SaveCase
{
    mode_t folderMode = 0755;
    uid_t folderOwner = alice;
    gid_t folderGroup = alice;
    uid_t noteOwner = alice;
    gid_t noteGroup = alice;
    mode_t noteMode = 0644;
    Shape shape = Shape::Plain;
    bool appendOnlyFolder = false; // new names only: nothing in it may be renamed or removed
    QByteArray acl = {};           // system.posix_acl_access, none when empty
    QByteArray userAttribute = {}; // user.origin, none when empty
    QByteArray defaultAcl = {};    // system.posix_acl_default of the folder, none when empty
    Ids saver = {alice, {alice}};
    rlim_t sizeLimit = 0; // RLIMIT_FSIZE of the saving process, none when 0
    Outcome outcome = Outcome::Replaced;
    int error = 0;
    Ids reader = {};      // a user who must be able to read the note afterwards; none when uid is 0
    bool chunked = false; // the save takes its bytes in chunks
    int protectedRegular = -1; // the kernel setting for the row; -1 leaves it
};

bool hasAttributeSupport(const QByteArray &dir, QString &why)
{
    const QByteArray probe = dir + "/probe";
    writeBytes(probe, "probe");
    const QByteArray minimal = acl({{UserObj, R | W}, {GroupObj, R}, {Other, R}});
    const bool user = ::setxattr(probe.constData(), "user.probe", "1", 1, 0) == 0;
    const int userError = errno;
    const bool access = ::setxattr(probe.constData(), "system.posix_acl_access",
                                   minimal.constData(), std::size_t(minimal.size()), 0) == 0;
    const int aclError = errno;
    ::unlink(probe.constData());
    if (!user)
        why =
            u"user extended attributes: %1"_s.arg(QString::fromLocal8Bit(std::strerror(userError)));
    else if (!access)
        why = u"ACLs: %1"_s.arg(QString::fromLocal8Bit(std::strerror(aclError)));
    return user && access;
}

// What another user, or a mistake, left under the note's name in a shared folder.
enum class Planted {
    OthersLinkToSaversFile, // bob's link to a file of the saver elsewhere
    OthersDanglingLink,     // bob's link to a name of the saver's folder where nothing is yet
    OwnLink,                // the saver's own link to the saver's file
    OwnersLink,             // the folder owner's link to the saver's file
    ChainThroughOthersLink, // the saver's link to bob's link, beside it, to the saver's file
    OthersFifo,             // bob's FIFO, 0666
    OthersLinkToFifo,       // bob's link to a FIFO of the saver
    OthersNote,             // bob's regular note, 0666
    Device,                 // the note is /dev/null
};
// Shared folders: /tmp's kind, and a writers' group's with and without the sticky bit.
enum class Folder { WorldSticky, GroupSticky, Group };

struct ProtectionCase
{
    int protectedSymlinks = -1; // the kernel setting for the row; -1 leaves it
    int protectedFifos = -1;
    int protectedRegular = -1;
    Folder folder = Folder::WorldSticky;
    Planted planted = Planted::OthersLinkToSaversFile;
    Ids saver = {alice, {alice, staff}};
    int error = 0;        // 0 when the save is done; 255 for a refusal without an errno
    bool written = false; // the save reached the file under the name
};

// The note's path beside a second hard link to it, so that a save writes it in place; or the
// note alone, so that a save replaces it.
void linkIfInPlace(const QTemporaryDir &dir, const QByteArray &path, bool inPlace)
{
    if (inPlace && ::link(path.constData(), encoded(dir, u"link.txt"_s).constData()) != 0)
        qFatal("cannot link %s", path.constData());
}

QStringList expectedEntries(bool inPlace)
{
    return inPlace ? QStringList{u"link.txt"_s, u"note.txt"_s} : QStringList{u"note.txt"_s};
}

// A lock that another process holds on the note.
enum class HeldLock {
    SaversWrite,   // another save's: a write lock of an open file description
    ReadersOfd,    // a reader's read lock of an open file description
    ReadersRecord, // a reader's classic record lock
};

} // namespace

Q_DECLARE_METATYPE(SaveCase)
Q_DECLARE_METATYPE(HeldLock)
Q_DECLARE_METATYPE(ProtectionCase)

class tst_SaveFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesWholeAndLeavesNoTemporary();
    void inPlaceOverHugeSparseFile();
    void keepsPermissions();
    void newFileFollowsUmask();
    void failures_data();
    void failures();
    void sharedFolder_data();
    void sharedFolder();
    void killedSaveLeavesOldOrNewWhole();
    void cleanUp_data();
    void cleanUp();
    void kernelProtections_data();
    void kernelProtections();
    void temporariesOfASave_data();
    void temporariesOfASave();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void savesAtOnceLeaveOneText();
    void lockHeldByAnotherProgram_data();
    void lockHeldByAnotherProgram();
};

void tst_SaveFile::replacesWholeAndLeavesNoTemporary()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, QByteArray(100000, 'x'));
    writeNote(path, u"short"_s);
    QCOMPARE(readBytes(path), QByteArray("short\r\n"));
    QCOMPARE(directoryEntries(dir), QStringList{u"note.txt"_s});
}

// A note that another user who may write it has made a sparse file of a terabyte, which costs
// them nothing: a save in place still writes it, without reading it all first.
void tst_SaveFile::inPlaceOverHugeSparseFile()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, "old");
    linkIfInPlace(dir, path, true);
    if (::truncate(path.constData(), off_t(1) << 40) != 0)
        QSKIP("the file system holds no file of a terabyte");
    writeNote(path, u"new"_s);
    QCOMPARE(readBytes(path), QByteArray("new\r\n"));
    QCOMPARE(directoryEntries(dir), expectedEntries(true));
}

void tst_SaveFile::keepsPermissions()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, "old");
    QCOMPARE(::chmod(path.constData(), 0640), 0);
    writeNote(path, u"new"_s);
    struct stat st = {};
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void tst_SaveFile::newFileFollowsUmask()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"new.txt"_s);
    const mode_t old = ::umask(027);
    writeNote(path, u"x"_s);
    ::umask(old);
    struct stat st = {};
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void tst_SaveFile::failures_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<int>("errorCode");

    QTest::newRow("missing directory") << u"missing/note.txt"_s << ENOENT;
    QTest::newRow("onto a directory") << u"sub"_s << EISDIR;
    QTest::newRow("through a regular file") << u"plain.txt/note.txt"_s << ENOTDIR;
}

void tst_SaveFile::failures()
{
    QFETCH(QString, relativePath);
    QFETCH(int, errorCode);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    writeBytes(encoded(dir, u"plain.txt"_s), "plain");
    const QStringList before = directoryEntries(dir);
    try {
        writeNote(encoded(dir, relativePath), u"text"_s);
        QFAIL("save did not fail");
    } catch (const FileError &error) {
        QCOMPARE(error.errorCode(), errorCode);
        QCOMPARE(QString::fromStdString(error.reason()),
                 QString::fromLocal8Bit(std::strerror(errorCode)));
    }
    QCOMPARE(directoryEntries(dir), before);
    QCOMPARE(readBytes(encoded(dir, u"plain.txt"_s)), QByteArray("plain"));
}

void tst_SaveFile::sharedFolder_data()
{
    QTest::addColumn<SaveCase>("row");
    // Every case twice: with the bytes whole, and with the bytes handed over in chunks.
    const auto addRows = [](const char *name, SaveCase row) {
        QTest::newRow(name) << row;
        row.chunked = true;
        QTest::newRow((QByteArray(name) + ", in chunks").constData()) << row;
    };
    const Ids bobInStaff = {bob, {bob, staff}};
    const QByteArray carolMayRead =
        acl({{UserObj, R | W}, {User, R, carol}, {GroupObj, R}, {Mask, R}, {Other, 0}});
    const QByteArray bobMayWrite =
        acl({{UserObj, R | W}, {User, R | W, bob}, {GroupObj, R}, {Mask, R | W}, {Other, R}});
    // The mode bits would let bob write as one of the others; his own entry says no.
    const QByteArray bobMayNot =
        acl({{UserObj, R | W}, {User, 0, bob}, {GroupObj, R | W}, {Mask, R | W}, {Other, R | W}});

    addRows("group member saves a group-shared note", SaveCase{.folderMode = 02775,
                                                               .folderOwner = 0,
                                                               .folderGroup = staff,
                                                               .noteGroup = staff,
                                                               .noteMode = 0664,
                                                               .saver = bobInStaff,
                                                               .outcome = Outcome::InPlace,
                                                               .reader = {carol, {carol, staff}}});
    addRows("an ACL naming another reader",
            SaveCase{.noteMode = 0600, .acl = carolMayRead, .reader = {carol, {carol}}});
    addRows("a user.* attribute", SaveCase{.userAttribute = "minutes of 3 May"});
    addRows("ACL lets a colleague write",
            SaveCase{.acl = bobMayWrite, .saver = {bob, {bob}}, .outcome = Outcome::InPlace});
    addRows(
        "ACL refuses a colleague whom the mode bits let write",
        SaveCase{
            .acl = bobMayNot, .saver = {bob, {bob}}, .outcome = Outcome::Failed, .error = EACCES});
    addRows("own write-protected note",
            SaveCase{.noteMode = 0444, .outcome = Outcome::Failed, .error = EACCES});
    addRows("root saves a user's write-protected note",
            SaveCase{.noteMode = 0444, .userAttribute = "kept", .saver = {0, {0}}});
    addRows("write-protected folder", SaveCase{.folderMode = 0555, .outcome = Outcome::InPlace});
    addRows("new note in a write-protected folder", SaveCase{.folderMode = 0555,
                                                             .shape = Shape::Missing,
                                                             .outcome = Outcome::Failed,
                                                             .error = EACCES});
    addRows("sticky folder, another user's writable note", SaveCase{.folderMode = 01777,
                                                                    .folderOwner = 0,
                                                                    .folderGroup = 0,
                                                                    .noteOwner = bob,
                                                                    .noteGroup = bob,
                                                                    .noteMode = 0666,
                                                                    .outcome = Outcome::InPlace,
                                                                    .reader = {bob, {bob}},
                                                                    .protectedRegular = 0});
    addRows("sticky folder, own note",
            SaveCase{.folderMode = 01777, .folderOwner = 0, .folderGroup = 0});
    addRows("append-only folder refuses the rename",
            SaveCase{.appendOnlyFolder = true, .outcome = Outcome::InPlace});
    addRows(
        "new note in an append-only folder",
        SaveCase{.shape = Shape::Missing, .appendOnlyFolder = true, .outcome = Outcome::Created});
    addRows("new note in a folder with a default ACL", SaveCase{.shape = Shape::Missing,
                                                                .defaultAcl = carolMayRead,
                                                                .outcome = Outcome::Created,
                                                                .reader = {carol, {carol}}});
    addRows("hard link", SaveCase{.shape = Shape::HardLink, .outcome = Outcome::InPlace});
    addRows("symbolic link",
            SaveCase{.shape = Shape::SymbolicLink, .userAttribute = "behind a link"});
    addRows("dangling symbolic link",
            SaveCase{.shape = Shape::DanglingLink, .outcome = Outcome::Created});
    addRows("full disk, replacing",
            SaveCase{.sizeLimit = 4096, .outcome = Outcome::Failed, .error = EFBIG});
    addRows("full disk, in place", SaveCase{.shape = Shape::HardLink,
                                            .sizeLimit = 4096,
                                            .outcome = Outcome::Failed,
                                            .error = EFBIG});
}

// Each row builds a note folder as root, saves as the row's user in a child process, and
// checks what the note holds and everything it must have kept.
void tst_SaveFile::sharedFolder()
{
    QFETCH(SaveCase, row);
    if (::geteuid() != 0)
        QSKIP("needs root to make other users' files and to switch to those users");
    // Where the kernel protects another user's file in a sticky folder, kernelProtections
    // shows the refusal.
    const KernelSetting regular("protected_regular", row.protectedRegular);
    if (row.protectedRegular >= 0 && !regular.isSet())
        QSKIP("the kernel's protections cannot be set here");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QByteArray root = QFile::encodeName(base.path());
    QCOMPARE(::chmod(root.constData(), 0755), 0);
    if (inChild([&] {
            become({alice, {alice}});
            if (::access(root.constData(), X_OK) != 0)
                ::_exit(1);
        }) != 0)
        QSKIP(qPrintable(u"uid %1 cannot reach %2; set TMPDIR to a folder that every user may "
                         "search"_s.arg(alice)
                             .arg(base.path())));
    QString why;
    if ((!row.acl.isEmpty() || !row.userAttribute.isEmpty() || !row.defaultAcl.isEmpty()) &&
        !hasAttributeSupport(root, why))
        QSKIP(qPrintable(u"the file system of %1 has no %2"_s.arg(base.path(), why)));

    const QByteArray folder = root + "/notes";
    const QByteArray elsewhere = root + "/elsewhere";
    const QByteArray path = folder + "/note.txt";
    QByteArray file = path; // the file that holds the note
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    QCOMPARE(::mkdir(elsewhere.constData(), 0755), 0);
    QCOMPARE(::chown(elsewhere.constData(), alice, alice), 0);
    if (row.shape == Shape::SymbolicLink) {
        file = elsewhere + "/target.txt";
        QCOMPARE(::symlink("../elsewhere/target.txt", path.constData()), 0);
    } else if (row.shape == Shape::DanglingLink) {
        file = folder + "/made.txt";
        QCOMPARE(::symlink("made.txt", path.constData()), 0);
    }
    const bool exists = row.shape != Shape::Missing && row.shape != Shape::DanglingLink;
    const QByteArray oldBytes = "old content, longer than the new one\r\n";
    if (exists) {
        writeBytes(file, oldBytes);
        QCOMPARE(::chown(file.constData(), row.noteOwner, row.noteGroup), 0);
        QCOMPARE(::chmod(file.constData(), row.noteMode), 0);
        if (!row.userAttribute.isEmpty())
            QCOMPARE(::setxattr(file.constData(), "user.origin", row.userAttribute.constData(),
                                std::size_t(row.userAttribute.size()), 0),
                     0);
        if (!row.acl.isEmpty())
            QCOMPARE(::setxattr(file.constData(), "system.posix_acl_access", row.acl.constData(),
                                std::size_t(row.acl.size()), 0),
                     0);
    }
    if (row.shape == Shape::HardLink)
        QCOMPARE(::link(file.constData(), (folder + "/copy.txt").constData()), 0);
    QCOMPARE(::chown(folder.constData(), row.folderOwner, row.folderGroup), 0);
    QCOMPARE(::chmod(folder.constData(), row.folderMode), 0);
    if (!row.defaultAcl.isEmpty())
        QCOMPARE(::setxattr(folder.constData(), "system.posix_acl_default",
                            row.defaultAcl.constData(), std::size_t(row.defaultAcl.size()), 0),
                 0);
    const auto setAppendOnly = [&folder](bool on) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        const bool done =
            fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
            ::ioctl(fd, FS_IOC_SETFLAGS,
                    &(flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL)) == 0;
        const int error = errno;
        ::close(fd);
        errno = error;
        return done;
    };
    if (row.appendOnlyFolder && !setAppendOnly(true))
        QSKIP(qPrintable(u"the file system of %1 has no append-only folders: %2"_s.arg(
            base.path(), QString::fromLocal8Bit(std::strerror(errno)))));
    // The folder must lose the flag again, or it could not be removed.
    const auto appendOnlyOff = qScopeGuard([&] {
        if (row.appendOnlyFolder)
            setAppendOnly(false);
    });

    const FileState before = stateOf(file);
    // What any new file of the saver gets in that folder, made by the kernel.
    FileState newFile;
    if (row.outcome == Outcome::Created) {
        const QByteArray reference = file.left(file.lastIndexOf('/')) + "/reference";
        QCOMPARE(inChild([&] {
                     become(row.saver);
                     ::umask(022);
                     const int fd =
                         ::open(reference.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                     ::_exit(fd < 0 ? errno : 0);
                 }),
                 0);
        newFile = stateOf(reference);
    }
    const QStringList entriesBefore =
        QDir(QFile::decodeName(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString newText = row.sizeLimit ? QString(100000, u'n') : u"new"_s;
    const QByteArray newBytes = newText.toLatin1() + "\r\n";

    const int error = inChild([&] {
        become(row.saver);
        ::umask(022);
        if (row.sizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{row.sizeLimit, row.sizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (row.chunked)
            saveInChunks(path, newBytes);
        else
            writeNote(path, newText);
    });
    QCOMPARE(error, row.error);

    const FileState after = stateOf(file);
    if (row.outcome == Outcome::Failed && !exists) {
        QCOMPARE(after.inode, ino_t(0)); // nothing was made
    } else {
        const bool newContent = row.outcome != Outcome::Failed;
        QCOMPARE(readBytes(file), newContent ? newBytes : oldBytes);
        FileState expected = before;
        if (row.outcome == Outcome::Created)
            expected = {after.inode, newFile.owner, newFile.group, newFile.mode,
                        newFile.attributes};
        else if (row.outcome == Outcome::Replaced)
            expected.inode = after.inode;
        QCOMPARE(describe(after), describe(expected));
        QCOMPARE(after.attributes, expected.attributes);
        if (row.outcome == Outcome::Replaced)
            QVERIFY2(after.inode != before.inode, "the note was written in place");
        else
            QCOMPARE(after.inode, expected.inode);
    }
    if (row.shape == Shape::HardLink)
        QCOMPARE(readBytes(folder + "/copy.txt"), readBytes(file));
    if (row.shape == Shape::SymbolicLink || row.shape == Shape::DanglingLink) {
        struct stat st = {};
        QCOMPARE(::lstat(path.constData(), &st), 0);
        QVERIFY2(S_ISLNK(st.st_mode), "the link was replaced");
    }
    if (row.reader.uid != 0) {
        const int readError = inChild([&] {
            become(row.reader);
            if (QByteArray::fromStdString(readFile(path.toStdString())) != readBytes(file))
                ::_exit(254);
        });
        QCOMPARE(readError, 0);
    }
    // No temporary file stays, whatever the outcome.
    QStringList entries =
        QDir(QFile::decodeName(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expectedEntries = entriesBefore;
    if (row.outcome == Outcome::Created && row.shape != Shape::Missing)
        expectedEntries.append(QFile::decodeName(file.mid(file.lastIndexOf('/') + 1)));
    else if (row.outcome == Outcome::Created)
        expectedEntries.append(u"note.txt"_s);
    entries.sort();
    expectedEntries.sort();
    QCOMPARE(entries, expectedEntries);
}

void tst_SaveFile::killedSaveLeavesOldOrNewWhole()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    const QString oldText(4 << 20, u'o');
    const QString newText(4 << 20, u'n');
    writeNote(path, oldText);
    const QByteArray oldSum = QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256);
    writeNote(path, newText);
    const QByteArray newSum = QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256);

    for (int trial = 0; trial < 20; ++trial) {
        writeNote(path, trial % 2 ? oldText : newText);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;)
                writeNote(path, trial % 2 ? newText : oldText);
        }
        ::usleep(QRandomGenerator::global()->bounded(1000u, 30000u));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const QByteArray sum =
            QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256);
        QVERIFY2(sum == oldSum || sum == newSum, qPrintable(u"trial %1"_s.arg(trial)));
        // A killed save may leave its hidden temporary behind, but never a visible file.
        for (const QString &name : directoryEntries(dir)) {
            QVERIFY2(name == u"note.txt"_s || name.startsWith(u".note.txt."_s), qPrintable(name));
            if (name != u"note.txt"_s)
                QVERIFY(QFile::remove(dir.filePath(name)));
        }
    }
}

// What the clean-up after a save finds in the folder under a temporary file's name.
enum class Stray {
    Dead,       // a marked temporary file of the saver, as a killed save leaves it
    Newborn,    // one that a save was killed in making: marked by its mode alone
    Unmarked,   // the saver's own file that only has such a name
    Held,       // a marked one that a live save in another process holds locked
    OtherUsers, // a marked one of another user
    HardLinked, // a marked one of the saver with a second name, another user's "copy"
    Link,       // a symbolic link to the saver's file
    Fifo,
    Folder,
};

// The access time that a save gives its temporary file while it writes it, one of the marks by
// which the clean-up knows a file of its own.
void markAsTemporary(const QByteArray &path)
{
    const struct timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void tst_SaveFile::cleanUp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Stray>("stray");
    QTest::addColumn<bool>("removed");

    QTest::newRow("dead temporary of this note") << u".note.txt.~dead01"_s << Stray::Dead << true;
    QTest::newRow("temporary of this note killed at its birth")
        << u".note.txt.~born01"_s << Stray::Newborn << true;
    QTest::newRow("a backup kept by hand under such a name")
        << u".note.txt.~backup"_s << Stray::Unmarked << false;
    QTest::newRow("dead temporary of another note")
        << u".other.txt.~Dead02"_s << Stray::Dead << false;
    QTest::newRow("temporary that a live save holds")
        << u".note.txt.~held01"_s << Stray::Held << false;
    QTest::newRow("another user's file") << u".note.txt.~bobs01"_s << Stray::OtherUsers << false;
    QTest::newRow("another user's hard link to a dead temporary")
        << u".note.txt.~dead03"_s << Stray::HardLinked << false;
    QTest::newRow("link to the user's file") << u".note.txt.~link01"_s << Stray::Link << false;
    QTest::newRow("FIFO") << u".note.txt.~fifo01"_s << Stray::Fifo << false;
    QTest::newRow("folder") << u".note.txt.~dir001"_s << Stray::Folder << false;
    QTest::newRow("hidden file of another shape") << u".note.txt.mine"_s << Stray::Dead << false;
    QTest::newRow("longer suffix") << u".note.txt.~dead012"_s << Stray::Dead << false;
    QTest::newRow("suffix with a dot") << u".note.txt.~dea.01"_s << Stray::Dead << false;
}

// The save runs as alice in a folder where everyone may remove anything, so that only the
// clean-up's own care keeps what is not a dead temporary of hers.
void tst_SaveFile::cleanUp()
{
    QFETCH(QString, name);
    QFETCH(Stray, stray);
    QFETCH(bool, removed);
    if (::geteuid() != 0)
        QSKIP("needs root to make another user's file and to switch to a user");
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QByteArray note = encoded(dir, u"note.txt"_s);
    const QByteArray strayPath = encoded(dir, name);
    const QByteArray victim = encoded(dir, u"victim"_s);
    const QByteArray copy = encoded(dir, u".note.txt.~bobs03"_s);
    writeBytes(note, "old");
    writeBytes(victim, "keep me");
    QCOMPARE(::chown(note.constData(), alice, alice), 0);
    QCOMPARE(::chown(victim.constData(), alice, alice), 0);
    pid_t holder = 0;
    switch (stray) {
    case Stray::Dead:
    case Stray::Newborn:
    case Stray::Unmarked:
    case Stray::Held:
    case Stray::OtherUsers:
    case Stray::HardLinked:
        writeBytes(strayPath, "partial");
        QCOMPARE(::chown(strayPath.constData(), stray == Stray::OtherUsers ? bob : alice, alice),
                 0);
        // A named temporary file is born 0600 with the sticky bit.
        QCOMPARE(::chmod(strayPath.constData(), stray == Stray::Newborn ? 01600 : 0600), 0);
        if (stray != Stray::Unmarked && stray != Stray::Newborn)
            markAsTemporary(strayPath);
        if (stray == Stray::HardLinked)
            QCOMPARE(::link(strayPath.constData(), copy.constData()), 0);
        if (stray == Stray::Held) {
            // A second process takes the lock and keeps it until it is ended.
            int ready[2];
            QCOMPARE(::pipe(ready), 0);
            holder = ::fork();
            if (holder == 0) {
                const int fd = ::open(strayPath.constData(), O_RDONLY);
                if (fd >= 0 && ::flock(fd, LOCK_EX) == 0)
                    static_cast<void>(::write(ready[1], "L", 1));
                for (;;)
                    ::pause();
            }
            ::close(ready[1]);
            char c = 0;
            QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
            ::close(ready[0]);
        }
        break;
    case Stray::Link:
        QCOMPARE(::symlink("victim", strayPath.constData()), 0);
        QCOMPARE(::lchown(strayPath.constData(), alice, alice), 0);
        markAsTemporary(strayPath);
        break;
    case Stray::Fifo:
        QCOMPARE(::mkfifo(strayPath.constData(), 0600), 0);
        QCOMPARE(::chown(strayPath.constData(), alice, alice), 0);
        markAsTemporary(strayPath);
        break;
    case Stray::Folder:
        QCOMPARE(::mkdir(strayPath.constData(), 0700), 0);
        QCOMPARE(::chown(strayPath.constData(), alice, alice), 0);
        markAsTemporary(strayPath);
        break;
    }
    const auto endHolder = qScopeGuard([holder] {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
    });
    const int error = inChild([&] {
        become({alice, {alice}});
        writeNote(note, u"new"_s);
    });
    QCOMPARE(error, 0);
    struct stat st = {};
    QCOMPARE(::lstat(strayPath.constData(), &st) != 0, removed);
    if (stray == Stray::HardLinked)
        QCOMPARE(readBytes(copy), QByteArray("partial"));
    QCOMPARE(readBytes(victim), QByteArray("keep me"));
    QCOMPARE(readBytes(note), QByteArray("new\r\n"));
}

void tst_SaveFile::kernelProtections_data()
{
    QTest::addColumn<ProtectionCase>("row");
    const Ids root = {0, {0}};
    const int refused = 255;
    QTest::newRow("another user's link to the saver's file")
        << ProtectionCase{.protectedSymlinks = 1, .error = EACCES};
    QTest::newRow("another user's link to root's file, root saving")
        << ProtectionCase{.protectedSymlinks = 1, .saver = root, .error = EACCES};
    QTest::newRow("another user's dangling link") << ProtectionCase{
        .protectedSymlinks = 1, .planted = Planted::OthersDanglingLink, .error = EACCES};
    QTest::newRow("the saver's own link is followed")
        << ProtectionCase{.protectedSymlinks = 1, .planted = Planted::OwnLink, .written = true};
    QTest::newRow("another user's FIFO, protected_fifos off")
        << ProtectionCase{.protectedFifos = 0, .planted = Planted::OthersFifo, .error = refused};
    QTest::newRow("another user's FIFO, protected_fifos on")
        << ProtectionCase{.protectedFifos = 1, .planted = Planted::OthersFifo, .error = refused};
    // Whatever the kernel's setting, another user's link in a folder that others may write is
    // not followed.
    QTest::newRow("another user's link to a FIFO, protections off")
        << ProtectionCase{.protectedSymlinks = 0,
                          .protectedFifos = 0,
                          .planted = Planted::OthersLinkToFifo,
                          .error = EACCES};
    QTest::newRow("a device") << ProtectionCase{.planted = Planted::Device, .error = refused};
    QTest::newRow("another user's note, world-writable sticky folder, protected_regular 1")
        << ProtectionCase{.protectedRegular = 1, .planted = Planted::OthersNote, .error = EACCES};
    QTest::newRow("another user's note, group-writable sticky folder, protected_regular 2")
        << ProtectionCase{.protectedRegular = 2,
                          .folder = Folder::GroupSticky,
                          .planted = Planted::OthersNote,
                          .error = EACCES};
    QTest::newRow("another user's note, group-writable sticky folder, protected_regular 1")
        << ProtectionCase{.protectedRegular = 1,
                          .folder = Folder::GroupSticky,
                          .planted = Planted::OthersNote,
                          .written = true};
    // The writers' folder that the administrator's guide recommends: setgid, not sticky.
    QTest::newRow("another writer's note, group-writable folder, protected_regular 2")
        << ProtectionCase{.protectedRegular = 2,
                          .folder = Folder::Group,
                          .planted = Planted::OthersNote,
                          .written = true};
    // The writers' folder has no sticky bit, so the kernel would follow a fellow writer's link
    // there; Debian's settings as they come.
    const ProtectionCase debian = {.protectedSymlinks = 1,
                                   .protectedFifos = 1,
                                   .protectedRegular = 2,
                                   .folder = Folder::Group};
    const auto writers = [&debian](Planted planted, int error, bool written) {
        ProtectionCase row = debian;
        row.planted = planted;
        row.error = error;
        row.written = written;
        return row;
    };
    QTest::newRow("another writer's link to the saver's file, writers' folder")
        << writers(Planted::OthersLinkToSaversFile, EACCES, false);
    QTest::newRow("another writer's dangling link, writers' folder")
        << writers(Planted::OthersDanglingLink, EACCES, false);
    QTest::newRow("a chain through another writer's link, writers' folder")
        << writers(Planted::ChainThroughOthersLink, EACCES, false);
    QTest::newRow("another writer's link to a FIFO, writers' folder")
        << writers(Planted::OthersLinkToFifo, EACCES, false);
    QTest::newRow("the saver's own link, writers' folder") << writers(Planted::OwnLink, 0, true);
    QTest::newRow("the folder owner's link, writers' folder")
        << writers(Planted::OwnersLink, 0, true);
    QTest::newRow("the folder owner's link, world-writable sticky folder")
        << ProtectionCase{.protectedSymlinks = 1, .planted = Planted::OwnersLink, .written = true};
    QTest::newRow("another user's note, protected_regular 0")
        << ProtectionCase{.protectedRegular = 0, .planted = Planted::OthersNote, .written = true};
}

// Each row plants something under the note's name in a shared folder, sets the kernel's
// protections, and saves as the row's user in a child process: where the kernel would refuse a
// shell the same open, the save is refused, and no file that is not a regular one is ever
// written, whatever the settings; nothing is changed then.
void tst_SaveFile::kernelProtections()
{
    QFETCH(ProtectionCase, row);
    if (::geteuid() != 0)
        QSKIP("needs root to set the kernel's protections and to switch to other users");
    const KernelSetting symlinks("protected_symlinks", row.protectedSymlinks);
    const KernelSetting fifos("protected_fifos", row.protectedFifos);
    const KernelSetting regular("protected_regular", row.protectedRegular);
    if ((row.protectedSymlinks >= 0 && !symlinks.isSet()) ||
        (row.protectedFifos >= 0 && !fifos.isSet()) ||
        (row.protectedRegular >= 0 && !regular.isSet()))
        QSKIP("the kernel's protections cannot be set here");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QByteArray root = QFile::encodeName(base.path());
    QCOMPARE(::chmod(root.constData(), 0755), 0);
    const uid_t saver = row.saver.uid;
    const QByteArray shared = root + "/shared";
    const QByteArray own = root + "/own"; // the saver's folder
    QCOMPARE(::mkdir(shared.constData(), 0755), 0);
    QCOMPARE(::mkdir(own.constData(), 0755), 0);
    QCOMPARE(::chown(own.constData(), saver, row.saver.groups[0]), 0);
    const bool world = row.folder == Folder::WorldSticky;
    QCOMPARE(::chown(shared.constData(), 0, world ? 0 : staff), 0);
    QCOMPARE(::chmod(shared.constData(), world                               ? 01777
                                         : row.folder == Folder::GroupSticky ? 01775
                                                                             : 02775),
             0);

    QByteArray path = shared + "/note.txt";
    QByteArray file = own + "/target.txt"; // what the name leads to
    const QByteArray oldBytes = "old\r\n";
    const auto plantLink = [&](uid_t owner) {
        QVERIFY(::symlink(file.constData(), path.constData()) == 0);
        QVERIFY(::lchown(path.constData(), owner, owner) == 0);
    };
    const auto makeFile = [&](const QByteArray &at, uid_t owner, gid_t group, mode_t mode) {
        writeBytes(at, oldBytes);
        QVERIFY(::chown(at.constData(), owner, group) == 0);
        QVERIFY(::chmod(at.constData(), mode) == 0);
    };
    switch (row.planted) {
    case Planted::OthersLinkToSaversFile:
    case Planted::OwnLink:
    case Planted::OwnersLink:
        makeFile(file, saver, row.saver.groups[0], saver == 0 ? 0600 : 0644);
        plantLink(row.planted == Planted::OwnLink      ? saver
                  : row.planted == Planted::OwnersLink ? 0
                                                       : bob);
        break;
    case Planted::ChainThroughOthersLink: {
        makeFile(file, saver, row.saver.groups[0], 0644);
        const QByteArray second = shared + "/second";
        QVERIFY(::symlink(file.constData(), second.constData()) == 0);
        QVERIFY(::lchown(second.constData(), bob, bob) == 0);
        QVERIFY(::symlink(second.constData(), path.constData()) == 0);
        QVERIFY(::lchown(path.constData(), saver, saver) == 0);
        break;
    }
    case Planted::OthersDanglingLink:
        file = own + "/made.txt";
        plantLink(bob);
        break;
    case Planted::OthersFifo:
        file = path;
        QCOMPARE(::mkfifo(file.constData(), 0666), 0);
        QCOMPARE(::chmod(file.constData(), 0666), 0);
        QCOMPARE(::chown(file.constData(), bob, bob), 0);
        break;
    case Planted::OthersLinkToFifo:
        file = own + "/fifo";
        QCOMPARE(::mkfifo(file.constData(), 0600), 0);
        QCOMPARE(::chown(file.constData(), saver, row.saver.groups[0]), 0);
        plantLink(bob);
        break;
    case Planted::OthersNote:
        file = path;
        makeFile(file, bob, world ? bob : staff, 0666);
        break;
    case Planted::Device:
        path = file = "/dev/null";
        break;
    }
    if (QTest::currentTestFailed())
        return;
    struct stat before = {};
    const bool existed = ::stat(file.constData(), &before) == 0;
    // A reader waits on a FIFO, so that a write to it would go through.
    const int reader =
        S_ISFIFO(before.st_mode) ? ::open(file.constData(), O_RDONLY | O_NONBLOCK) : -1;
    const auto closeReader = qScopeGuard([reader] {
        if (reader >= 0)
            ::close(reader);
    });

    const int error = inChild([&] {
        become(row.saver);
        ::umask(022);
        writeNote(path, u"new"_s);
    });
    QCOMPARE(error, row.error);

    struct stat after = {};
    const bool exists = ::stat(file.constData(), &after) == 0;
    QCOMPARE(exists, existed || row.written);
    if (exists)
        QCOMPARE(after.st_mode & S_IFMT, existed ? before.st_mode & S_IFMT : mode_t(S_IFREG));
    if (reader >= 0) {
        char byte = 0;
        QVERIFY2(::read(reader, &byte, 1) <= 0, "the FIFO was handed the text");
    } else if (S_ISREG(after.st_mode)) {
        QCOMPARE(readBytes(file), row.written ? QByteArray("new\r\n") : oldBytes);
    }
    if (row.planted != Planted::OthersFifo && row.planted != Planted::OthersNote &&
        row.planted != Planted::Device) {
        struct stat link = {};
        QCOMPARE(::lstat(path.constData(), &link), 0);
        QVERIFY2(S_ISLNK(link.st_mode), "the link was replaced");
    }
    // Nothing else appeared in either folder.
    for (const QByteArray &folder : {shared, own}) {
        QStringList entries =
            QDir(QFile::decodeName(folder))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : std::as_const(entries))
            QVERIFY2(!name.startsWith(u'.'), qPrintable(u"a file %1 was left"_s.arg(name)));
    }
}

void tst_SaveFile::temporariesOfASave_data()
{
    QTest::addColumn<uid_t>("watcher");
    QTest::addColumn<bool>("creating");

    QTest::newRow("another user, replacing") << bob << false;
    QTest::newRow("another user, creating") << bob << true;
    QTest::newRow("root, who may open and lock anything, replacing") << uid_t(0) << false;
    QTest::newRow("root, who may open and lock anything, creating") << uid_t(0) << true;
}

// A second process watches the folder and, as soon as a temporary file of the note appears,
// opens it, notes whether it could see a note that was not yet complete, and takes and keeps
// its lock where it can. The saves must neither show anyone else an unfinished note nor wait
// for the lock: thirty of them end within a bound, each with the whole note.
void tst_SaveFile::temporariesOfASave()
{
    QFETCH(uid_t, watcher);
    QFETCH(bool, creating);
    if (::geteuid() != 0)
        QSKIP("needs root to switch to other users");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QByteArray folder = QFile::encodeName(base.path()) + "/shared";
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    QCOMPARE(::mkdir(folder.constData(), 01777), 0);
    QCOMPARE(::chmod(folder.constData(), 01777), 0);
    const QByteArray path = folder + "/note.txt";
    const QString text(1 << 20, u'n');
    const qint64 size = text.size() + 2;

    int report[2];
    QCOMPARE(::pipe(report), 0);
    const pid_t spy = ::fork();
    if (spy == 0) {
        ::close(report[0]);
        if (watcher != 0)
            become({watcher, {watcher}});
        const int events = ::inotify_init1(IN_CLOEXEC);
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        if (events < 0 || dir < 0 || ::inotify_add_watch(events, folder.constData(), IN_CREATE) < 0)
            ::_exit(1);
        static_cast<void>(::write(report[1], "R", 1));
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0 || !QByteArray(event->name).startsWith(".note.txt.~"))
                    continue;
                const int fd = ::openat(dir, event->name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
                struct stat st = {};
                if (fd < 0 || ::fstat(fd, &st) != 0)
                    continue;
                // Root may read whatever is there; anyone else must never find less than all.
                if (watcher != 0 && st.st_size < size)
                    static_cast<void>(::write(report[1], "P", 1));
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                    static_cast<void>(::write(report[1], "L", 1)); // held until the end
                else
                    ::close(fd);
            }
        }
    }
    ::close(report[1]);
    const auto endSpy = qScopeGuard([spy, &report] {
        ::kill(spy, SIGKILL);
        ::waitpid(spy, nullptr, 0);
        ::close(report[0]);
    });
    char ready = 0;
    QCOMPARE(::read(report[0], &ready, 1), ssize_t(1));

    const int error = inChild([&] {
        become({alice, {alice}});
        ::umask(022);
        // A save that waits for a lock is ended by the alarm, and the child by its signal.
        ::alarm(60);
        for (int i = 0; i < 30; ++i) {
            if (creating)
                ::unlink(path.constData());
            writeNote(path, text);
        }
    });
    QVERIFY2(error != -1, "a save waited for the lock of another process");
    QCOMPARE(error, 0);
    QCOMPARE(readBytes(path).size(), size);
    ::kill(spy, SIGKILL);
    ::waitpid(spy, nullptr, 0);
    const QByteArray seen = [&] {
        QByteArray all;
        char buffer[256];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return all;
    }();
    QVERIFY2(!seen.contains('P'), "another user opened a temporary file before it was complete");
    qInfo("the watcher took the lock of %lld temporary files", qlonglong(seen.count('L')));
}

void tst_SaveFile::fileSizeLimit_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("oldSize");
    QTest::newRow("replaced, the old note under the limit") << false << 1000;
    QTest::newRow("in place, the old note under the limit") << true << 1000;
    // Made before the limit: putting it back stops at the limit too, where the new bytes did.
    QTest::newRow("in place, the old note past the limit") << true << 150000;
}

// A save past the file-size limit fails with the reason and leaves the old note whole, and no
// temporary file, instead of ending the program by SIGXFSZ.
void tst_SaveFile::fileSizeLimit()
{
    QFETCH(bool, inPlace);
    QFETCH(int, oldSize);
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    QByteArray old(oldSize, 'o');
    for (int i = 0; i < oldSize; i += 997)
        old[i] = char('0' + i % 10);
    writeBytes(path, old);
    linkIfInPlace(dir, path, inPlace);

    const int error = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100 << 10, 100 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        saveFile(path.toStdString(), std::string(300000, 'n'));
    });
    QCOMPARE(error, EFBIG);
    QCOMPARE(readBytes(path), old);
    QCOMPARE(directoryEntries(dir), expectedEntries(inPlace));
}

// Two programs saving one hard-linked note (written in place) at the same moment, round after
// round: the note always holds one whole text, and each save either succeeded or said why.
void tst_SaveFile::savesAtOnceLeaveOneText()
{
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, "old");
    linkIfInPlace(dir, path, true);
    const std::string a(100000, 'a');
    const std::string b(60000, 'b');
    int mixed = 0;
    for (int round = 0; round < 50; ++round) {
        int go[2];
        QCOMPARE(::pipe(go), 0);
        pid_t savers[2];
        for (int i = 0; i < 2; ++i) {
            savers[i] = ::fork();
            if (savers[i] == 0) {
                char byte;
                ::close(go[1]);
                // Both start when the pipe closes.
                if (::read(go[0], &byte, 1) != 0)
                    ::_exit(100);
                try {
                    saveFile(path.toStdString(), i == 0 ? a : b);
                } catch (const FileError &error) {
                    ::_exit(error.reason() == "another program is saving this note" ? 1 : 2);
                }
                ::_exit(0);
            }
        }
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t saver : savers) {
            int status = 0;
            ::waitpid(saver, &status, 0);
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) <= 1,
                     qPrintable(u"a save ended with status %1"_s.arg(status)));
        }
        const QByteArray now = readBytes(path);
        if (now != QByteArray::fromStdString(a) && now != QByteArray::fromStdString(b))
            ++mixed;
    }
    QCOMPARE(mixed, 0);
    QCOMPARE(directoryEntries(dir), expectedEntries(true));
}

void tst_SaveFile::lockHeldByAnotherProgram_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<HeldLock>("held");
    for (const bool inPlace : {true, false}) {
        const char *how = inPlace ? "written in place" : "replaced";
        QTest::addRow("another save's write lock, %s", how) << inPlace << HeldLock::SaversWrite;
        QTest::addRow("a reader's read lock, %s", how) << inPlace << HeldLock::ReadersOfd;
        QTest::addRow("a reader's record lock, %s", how) << inPlace << HeldLock::ReadersRecord;
    }
}

// Another program that holds the note's write lock for long (a save of its own, a stuck
// process, a lock on a network folder) never freezes a save: it fails after a few seconds with
// the reason, and nothing is written. A read lock, which every user who may read the note can
// take and keep, never holds up a save at all. Where the test may switch users, the note is
// alice's, the reader is bob and the saves are alice's.
void tst_SaveFile::lockHeldByAnotherProgram()
{
    QFETCH(bool, inPlace);
    QFETCH(HeldLock, held);
    const bool asUsers = ::geteuid() == 0;
    QTemporaryDir dir;
    const QByteArray path = encoded(dir, u"note.txt"_s);
    writeBytes(path, "old\r\n");
    linkIfInPlace(dir, path, inPlace);
    if (asUsers) {
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), alice, alice), 0);
        QCOMPARE(::chown(path.constData(), alice, alice), 0);
        QCOMPARE(::chmod(path.constData(), 0644), 0);
    }
    const bool writer = held == HeldLock::SaversWrite;
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        if (asUsers)
            become(Ids{writer ? alice : bob, {writer ? alice : bob}});
        struct flock whole = {};
        whole.l_type = writer ? F_WRLCK : F_RDLCK;
        whole.l_whence = SEEK_SET;
        const int fd = ::open(path.constData(), writer ? O_RDWR : O_RDONLY);
        if (fd < 0 ||
            ::fcntl(fd, held == HeldLock::ReadersRecord ? F_SETLKW : F_OFD_SETLKW, &whole) != 0)
            ::_exit(1);
        ::close(ready[0]);
        ::close(ready[1]);
        ::sleep(10);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(0));
    ::close(ready[0]);
    const auto killHolder = qScopeGuard([holder] {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    });

    QElapsedTimer waited;
    waited.start();
    int reported[2];
    QCOMPARE(::pipe(reported), 0);
    const int error = inChild([&] {
        if (asUsers)
            become(Ids{alice, {alice}});
        try {
            saveFile(path.toStdString(), std::string("new\r\n"));
        } catch (const FileError &failure) {
            const std::string message = failure.message();
            ::write(reported[1], message.data(), message.size());
            throw;
        }
    });
    ::close(reported[1]);
    QByteArray message(4096, Qt::Uninitialized);
    const ssize_t got = ::read(reported[0], message.data(), std::size_t(message.size()));
    message.truncate(got < 0 ? 0 : qsizetype(got));
    ::close(reported[0]);
    const qint64 elapsed = waited.elapsed();
    if (writer) {
        // The holder lets go only after 10 s: a save that waited for it would have written.
        QVERIFY2(elapsed < 9000, qPrintable(u"waited %1 ms"_s.arg(elapsed)));
        QCOMPARE(error, 255);
        QCOMPARE(QFile::decodeName(message),
                 QFile::decodeName(path) + u": another program is saving this note"_s);
        QCOMPARE(readBytes(path), QByteArray("old\r\n"));
    } else {
        // At once: the save's own wait for a write lock is 3 s.
        QVERIFY2(elapsed < 1500, qPrintable(u"waited %1 ms"_s.arg(elapsed)));
        QVERIFY2(error == 0, message.constData());
        QCOMPARE(readBytes(path), QByteArray("new\r\n"));
    }
    QCOMPARE(directoryEntries(dir), expectedEntries(inPlace));
}

QTEST_GUILESS_MAIN(tst_SaveFile)
#include "tst_savefile.moc"
