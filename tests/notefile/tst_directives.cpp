/*
 * Checks how one line of bytes is read as a directive. Qt Test fills the table through
 * lines_data() and then calls lines() once per row, so a new case is a new row. A row compares two
 * answers: what parseDirective() makes of the line, and whether looksLikeDirective() takes it for
 * an attempt at one. A keyword with a bad value fails the first and still passes the second.
 */
#include "notefile/directives.h"

#include <QTest>

using namespace notefile;
using namespace Qt::StringLiterals;

// Makes the enumeration known to Qt's meta-type system, through which the "kind" column and QFETCH
// pass their values.
Q_DECLARE_METATYPE(Directive::Kind)

class tst_Directives : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
};

void tst_Directives::lines_data()
{
    // A line; whether it is a directive, of which kind, and the minute or the groups it names.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("directive");
    QTest::addColumn<Directive::Kind>("kind");
    QTest::addColumn<QList<int>>("minute"); // year, month, day, hour, minute
    QTest::addColumn<QByteArrayList>("groups");
    QTest::addColumn<bool>("looksLikeOne");
    using K = Directive::Kind;
    // Adds a row whose line at least looks like a directive: the last column is fixed to true
    // here, so lines that do not look like one are written out below. For a rejected line the kind
    // is there for the reader, as lines() returns before comparing it.
    const auto row = [](const char *name, QByteArray line, bool directive, K kind,
                        QList<int> minute = {}, QByteArrayList groups = {}) {
        QTest::newRow(name) << line << directive << kind << minute << groups << true;
    };
    row("show", "#show", true, K::Show);
    row("from a date", "#FROM 2027-03-01", true, K::From, {2027, 3, 1, 0, 0});
    row("from a minute", "#from 2027-03-01 08:30", true, K::From, {2027, 3, 1, 8, 30});
    // A date alone stands for the first minute after that day, so the day can carry into the next
    // month or year: 2027-12-31 gives 2028-01-01 00:00. With a time, the minute is taken as
    // written.
    row("until a date is to its end", "#Until 2027-03-01", true, K::Until, {2027, 3, 2, 0, 0});
    row("until the last day of a year", "#UNTIL 2027-12-31", true, K::Until, {2028, 1, 1, 0, 0});
    row("until the last of February in a leap year", "#UNTIL 2028-02-29", true, K::Until,
        {2028, 3, 1, 0, 0});
    row("until a minute", "#UNTIL 2027-03-01 18:00", true, K::Until, {2027, 3, 1, 18, 0});
    row("the last minute of a day", "#FROM 2027-03-01 23:59", true, K::From, {2027, 3, 1, 23, 59});
    row("one group", "#GROUP lab1", true, K::Group, {}, {"lab1"});
    row("groups", "#group lab1 staff_2 x.y", true, K::Group, {}, {"lab1", "staff_2", "x.y"});
    row("a date that is not", "#FROM 2027-02-30", false, K::From);
    row("February 29 of a common year", "#FROM 2027-02-29", false, K::From);
    row("24:00", "#UNTIL 2027-03-01 24:00", false, K::Until);
    row("minute 60", "#UNTIL 2027-03-01 12:60", false, K::Until);
    row("month 13", "#FROM 2027-13-01", false, K::From);
    row("day 0", "#FROM 2027-01-00", false, K::From);
    row("no value", "#FROM", false, K::From);
    row("a space and no value", "#FROM ", false, K::From);
    row("two spaces before the value", "#FROM  2027-03-01", false, K::From);
    row("a blank after the value", "#FROM 2027-03-01 ", false, K::From);
    row("a blank before the keyword", " #FROM 2027-03-01", false, K::From);
    row("a tab for the space", "#FROM\t2027-03-01", false, K::From);
    row("two spaces between fields", "#FROM 2027-03-01  08:30", false, K::From);
    row("a time without its date", "#FROM 08:30", false, K::From);
    row("a short year", "#FROM 27-03-01", false, K::From);
    row("slashes", "#FROM 2027/03/01", false, K::From);
    row("seconds", "#FROM 2027-03-01 08:30:00", false, K::From);
    row("no group", "#GROUP", false, K::Group);
    row("two spaces between groups", "#GROUP a  b", false, K::Group);
    row("a blank after the groups", "#GROUP a ", false, K::Group);
    row("a tab in a group", "#GROUP a\tb", false, K::Group);
    row("the show line with a value", "#SHOW now", false, K::Show);
    QTest::newRow("an ordinary line")
        << "Meeting at 10"_ba << false << K::Show << QList<int>{} << QByteArrayList{} << false;
    // The keyword has to end where its letters do: "#FROM" followed by more letters does not even
    // look like a directive.
    QTest::newRow("another word") << "#FROMAGE 2027-03-01"_ba << false << K::From << QList<int>{}
                                  << QByteArrayList{} << false;
    // Seven bytes over the limit whatever its value is, as "#GROUP " comes on top of
    // LongestDirectiveLine letters.
    QTest::newRow("longer than a directive line may be")
        << "#GROUP " + QByteArray(LongestDirectiveLine, 'g') << false << K::Group << QList<int>{}
        << QByteArrayList{} << true;
}

// A directive line is the keyword in any case, one space and its value, and nothing else; any
// other line is text, however close it comes.
void tst_Directives::lines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, directive);
    QFETCH(Directive::Kind, kind);
    QFETCH(QList<int>, minute);
    QFETCH(QByteArrayList, groups);
    QFETCH(bool, looksLikeOne);
    const std::optional<Directive> parsed = parseDirective(std::string_view(line));
    QCOMPARE(parsed.has_value(), directive);
    QCOMPARE(looksLikeDirective(std::string_view(line)), looksLikeOne);
    if (!parsed)
        return;
    QCOMPARE(parsed->kind, kind);
    // An empty list means that the row says nothing about the minute, as for the show and group
    // rows. The groups are compared for each parsed line, so a date directive must come back with
    // none.
    if (!minute.isEmpty()) {
        const LocalMinute &at = parsed->at;
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators of its arguments.
        QCOMPARE((QList<int>{at.year, at.month, at.day, at.hour, at.minute}), minute);
    }
    QByteArrayList names;
    for (const std::string &name : parsed->groups)
        names.append(QByteArray::fromStdString(name));
    QCOMPARE(names, groups);
}

QTEST_GUILESS_MAIN(tst_Directives)
#include "tst_directives.moc"
