/*
 * Replays short lists of happenings on a LookSchedule and compares the time it then gives for the
 * next look. A row of next_data() holds a list and the time expected; next() builds a fresh
 * schedule for it, feeds the list in order and asks once at the end. The times are plain numbers
 * handed in, so the test needs no clock and no waiting.
 */
#include "noticewatch/lookschedule.h"

#include <QTest>

using namespace noticewatch;

// A step of the watch's day: what happens at a time, in milliseconds.
struct Happening
{
    enum Kind { Event, LookBy, Looked } kind;
    // For Event and Looked, when it happens; for LookBy, the time by which a look is wanted, which
    // may lie ahead.
    long long at;
};
Q_DECLARE_METATYPE(QList<Happening>)

class tst_LookSchedule : public QObject
{
    Q_OBJECT

private slots:
    void next_data();
    void next();
};

void tst_LookSchedule::next_data()
{
    // The interval is 60 s, from a look at 0: what happens, and when the next look is due.
    QTest::addColumn<QList<Happening>>("happenings");
    QTest::addColumn<long long>("due");
    using H = Happening;
    QTest::newRow("a quiet folder: every interval, events or none") << QList<H>{} << 60'000LL;
    QTest::newRow("after a look, the interval again") << QList<H>{{H::Looked, 7'000}} << 67'000LL;
    QTest::newRow("one event: once quiet for half a second")
        << QList<H>{{H::Event, 1'000}} << 1'500LL;
    QTest::newRow("events close together: half a second after the last")
        << QList<H>{{H::Event, 1'000}, {H::Event, 1'300}, {H::Event, 1'600}} << 2'100LL;
    // Five times a second, as a process rewriting a hidden file of the folder does.
    QList<H> storm;
    for (long long t = 1'000; t < 30'000; t += 200)
        storm.append({H::Event, t});
    QTest::newRow("a storm of events: two seconds after the first") << storm << 3'000LL;
    QList<H> stormAfterLook = storm;
    // Index 10 holds the event at 1'000 + 10 * 200 = 3'000, so the look goes in just before it.
    // That event is then the first after the look: 3'000 + 2'000 = 5'000.
    stormAfterLook.insert(10, {H::Looked, 3'000});
    QTest::newRow("a storm that goes on past a look: two seconds after the next event")
        << stormAfterLook << 5'000LL;
    // The event at 1'200 alone would give 1'700; it must not put off the look wanted by 1'100.
    QTest::newRow("events lost: at once, however many come after")
        << QList<H>{{H::Event, 1'000}, {H::LookBy, 1'100}, {H::Event, 1'200}} << 1'100LL;
    QTest::newRow("a note not quiet yet: when it will be") << QList<H>{{H::LookBy, 800}} << 800LL;
    QTest::newRow("a note not quiet yet, then an event: the sooner")
        << QList<H>{{H::LookBy, 2'000}, {H::Event, 1'000}} << 1'500LL;
    // 59'800 + 500 = 60'300 lies past the end of the interval, so 60'000 stands.
    QTest::newRow("an event near the end of the interval: the interval")
        << QList<H>{{H::Event, 59'800}} << 60'000LL;
    QTest::newRow("a look clears the events before it")
        << QList<H>{{H::Event, 1'000}, {H::LookBy, 1'100}, {H::Looked, 1'200}} << 61'200LL;
}

void tst_LookSchedule::next()
{
    QFETCH(QList<Happening>, happenings);
    QFETCH(long long, due);
    LookSchedule schedule(60'000, 0);
    for (const Happening &h : std::as_const(happenings)) {
        switch (h.kind) {
        case Happening::Event:
            schedule.event(h.at);
            break;
        case Happening::LookBy:
            schedule.lookBy(h.at);
            break;
        case Happening::Looked:
            schedule.looked(h.at);
            break;
        }
    }
    QCOMPARE(schedule.next(), due);
}

QTEST_GUILESS_MAIN(tst_LookSchedule)
#include "tst_lookschedule.moc"
