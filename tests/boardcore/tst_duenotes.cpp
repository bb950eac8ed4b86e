#include "boardcore/duenotes.h"

#include <QTest>

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace boardcore;
using namespace notefile;
using namespace Qt::StringLiterals;

namespace {

// A note's directives from its lines.
NoteDirectives directivesOf(const QByteArrayList &lines)
{
    NoteDirectives directives;
    for (const QByteArray &line : lines) {
        const std::optional<Directive> directive = parseDirective(std::string_view(line));
        if (!directive)
            qFatal("not a directive line: %s", line.constData());
        directives.add(*directive);
    }
    return directives;
}

// The instant of a local time written as "YYYY-MM-DD HH:MM:SS".
std::time_t at(const char *text)
{
    std::tm t{};
    if (!::strptime(text, "%Y-%m-%d %H:%M:%S", &t))
        qFatal("not a time: %s", text);
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

class tst_DueNotes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void byTime_data();
    void byTime();
    void byGroup_data();
    void byGroup();
    void groupsOfTheUser();
    void dueLater_data();
    void dueLater();
};

void tst_DueNotes::initTestCase()
{
    // A zone with summer time, so that a day is not always 24 hours.
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
}

void tst_DueNotes::byTime_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<bool>("due");
    const QByteArrayList from = {"#FROM 2027-03-01 08:00"};
    QTest::newRow("the minute before #FROM") << from << "2027-03-01 07:59:59"_ba << false;
    QTest::newRow("the minute of #FROM") << from << "2027-03-01 08:00:00"_ba << true;
    QTest::newRow("a date alone: its midnight")
        << QByteArrayList{"#FROM 2027-03-01"} << "2027-03-01 00:00:00"_ba << true;
    QTest::newRow("a date alone: not the evening before")
        << QByteArrayList{"#FROM 2027-03-01"} << "2027-02-28 23:59:59"_ba << false;
    const QByteArrayList until = {"#UNTIL 2027-03-05"};
    QTest::newRow("the last second of an #UNTIL day") << until << "2027-03-05 23:59:59"_ba << true;
    QTest::newRow("the day after #UNTIL") << until << "2027-03-06 00:00:00"_ba << false;
    const QByteArrayList untilMinute = {"#UNTIL 2027-03-05 18:00"};
    QTest::newRow("the minute before #UNTIL's") << untilMinute << "2027-03-05 17:59:59"_ba << true;
    QTest::newRow("#UNTIL's minute begun") << untilMinute << "2027-03-05 18:00:00"_ba << false;
    const QByteArrayList window = {"#FROM 2027-03-01 08:00", "#UNTIL 2027-03-05 18:00"};
    QTest::newRow("inside a window") << window << "2027-03-03 12:00:00"_ba << true;
    QTest::newRow("after a window") << window << "2027-03-06 12:00:00"_ba << false;
    QTest::newRow("two #FROM lines: both must hold")
        << QByteArrayList{"#FROM 2027-03-01", "#FROM 2027-03-10"} << "2027-03-05 12:00:00"_ba
        << false;
    QTest::newRow("an #UNTIL before the #FROM: never")
        << QByteArrayList{"#FROM 2027-03-10", "#UNTIL 2027-03-01"} << "2027-03-05 12:00:00"_ba
        << false;
    QTest::newRow("across the change to summer time")
        << QByteArrayList{"#UNTIL 2027-03-28 03:30"} << "2027-03-28 03:29:59"_ba << true;
    QTest::newRow("no condition") << QByteArrayList{"#SHOW"} << "2027-03-05 12:00:00"_ba << true;
}

// #FROM holds from the first second of its minute, #UNTIL until its minute begins; a date alone
// is its whole day; every line must hold.
void tst_DueNotes::byTime()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, now);
    QFETCH(bool, due);
    QCOMPARE(
        isDue(directivesOf(lines), at(now.constData()), [](const std::string &) { return true; }),
        due);
}

void tst_DueNotes::byGroup_data()
{
    // The user is in "lab1" and "staff".
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("due");
    QTest::newRow("one of the user's groups") << QByteArrayList{"#GROUP lab1"} << true;
    QTest::newRow("one of several") << QByteArrayList{"#GROUP lab2 staff"} << true;
    QTest::newRow("none of the user's") << QByteArrayList{"#GROUP lab2 lab3"} << false;
    QTest::newRow("each line must hold") << QByteArrayList{"#GROUP lab1", "#GROUP lab2"} << false;
    QTest::newRow("both lines hold") << QByteArrayList{"#GROUP lab1", "#GROUP staff"} << true;
}

void tst_DueNotes::byGroup()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, due);
    const auto member = [](const std::string &group) {
        return group == "lab1" || group == "staff";
    };
    QCOMPARE(isDue(directivesOf(lines), at("2027-03-05 12:00:00"), member), due);
}

// The groups come from the system's group database, by name: the primary group, a
// supplementary one, and a group that does not exist, which has no members.
void tst_DueNotes::groupsOfTheUser()
{
    const ::group *root = ::getgrgid(0);
    if (!root)
        QSKIP("no group 0 in the group database");
    const std::string name = root->gr_name;
    QVERIFY(UserGroups(0, {}).isMember(name));
    QVERIFY(UserGroups(65534, {0}).isMember(name));
    QVERIFY(!UserGroups(65534, {}).isMember(name));
    QVERIFY(!UserGroups(0, {0}).isMember("no-such-group-of-notice"));
    // The process's own user: its primary group, as getgrouplist gives it.
    const ::group *own = ::getgrgid(::getgid());
    if (own && ::getpwuid(::getuid()))
        QVERIFY(UserGroups().isMember(own->gr_name));
}

void tst_DueNotes::dueLater_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("expected"); // empty for none
    QTest::newRow("a #FROM to come")
        << QByteArrayList{"#FROM 2027-03-10 08:00"} << "2027-03-10 08:00:00"_ba;
    QTest::newRow("the latest #FROM")
        << QByteArrayList{"#FROM 2027-03-10", "#FROM 2027-03-12"} << "2027-03-12 00:00:00"_ba;
    QTest::newRow("a #FROM passed") << QByteArrayList{"#FROM 2027-03-01"} << QByteArray();
    QTest::newRow("ended before it begins")
        << QByteArrayList{"#FROM 2027-03-10", "#UNTIL 2027-03-09"} << QByteArray();
    QTest::newRow("no #FROM") << QByteArrayList{"#UNTIL 2027-03-09"} << QByteArray();
}

// When the watch must look again for a note that is not due yet.
void tst_DueNotes::dueLater()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, expected);
    const std::optional<std::time_t> later =
        ::dueLater(directivesOf(lines), at("2027-03-05 12:00:00"));
    QCOMPARE(later.has_value(), !expected.isEmpty());
    if (later)
        QCOMPARE(*later, at(expected.constData()));
}

QTEST_GUILESS_MAIN(tst_DueNotes)
#include "tst_duenotes.moc"
