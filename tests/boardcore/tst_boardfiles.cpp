/*
 * Checks modificationStamp and stampFormatFaithful against real files whose modification time is
 * set to a known UTC instant. Locale and time zone belong to the whole process, so each test row
 * sets both before it asks for a stamp, and cleanup puts them back afterwards. initTestCase has to
 * come first, because it points the C library at the folder of built locales that the rows then
 * select from.
 */
#include "boardcore/boardfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace boardcore;
using namespace Qt::StringLiterals;

// Stamps under locales built into a private folder (NOTICE_LOCPATH) and under several time
// zones.
class tst_BoardFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void stamp_data();
    void stamp();
    void stampTellsSecondsApart_data();
    void stampTellsSecondsApart();

private:
    // Sets LC_ALL and TZ; false when the locale is not there.
    static bool useLocale(const QByteArray &locale, const QByteArray &zone);
    QByteArray noteAt(const char *utc);

    QTemporaryDir m_dir;
    // Counts up with each note, so every call of noteAt gets a file of its own in m_dir.
    int m_notes = 0;
};

bool tst_BoardFiles::useLocale(const QByteArray &locale, const QByteArray &zone)
{
    ::setenv("TZ", zone.constData(), 1);
    ::tzset();
    // A null result leaves the previous locale in force, so the tests check it rather than compare
    // a stamp made under the wrong one.
    return std::setlocale(LC_ALL, locale.constData()) != nullptr;
}

// Makes an empty file last modified at utc, read as UTC whatever TZ says at the time. A failure
// here ends the whole run.
QByteArray tst_BoardFiles::noteAt(const char *utc)
{
    const QByteArray path = QFile::encodeName(m_dir.filePath(QString::number(++m_notes)));
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", path.constData());
    file.close();
    // Zeroed first, since strptime fills in only the fields its format names.
    std::tm t{};
    if (!::strptime(utc, "%Y-%m-%d %H:%M:%S", &t))
        qFatal("bad time %s", utc);
    // Access time, then modification time. timegm ignores TZ where mktime would apply it, so the
    // instant is the same under every zone.
    const timespec times[2] = {{::timegm(&t), 0}, {::timegm(&t), 0}};
    if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", path.constData());
    return path;
}

void tst_BoardFiles::initTestCase()
{
    const QByteArray locales = qgetenv("NOTICE_LOCPATH");
    // Skipping here skips every test, not just this step.
    if (locales.isEmpty())
        QSKIP("NOTICE_LOCPATH names no folder of built locales (the test list sets it)");
    ::setenv("LOCPATH", locales.constData(), 1);
    QVERIFY(m_dir.isValid());
}

void tst_BoardFiles::cleanup()
{
    useLocale("C", "UTC");
}

void tst_BoardFiles::stamp_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("stamp");

    // The same instant, 2026-03-04 17:05:06 UTC, everywhere. Rows alternate between locales
    // whose own text serves and locales that fall back, so a stale answer would show.
    QTest::newRow("C") << "C"_ba
                       << "UTC"_ba
                       << "03/04/26 17:05:06"_ba;
    // Tehran is three and a half hours ahead: 17:05:06 becomes 20:35:06.
    QTest::newRow("Persian digits") << "fa_IR"_ba
                                    << "Asia/Tehran"_ba
                                    << "2026-03-04 20:35:06"_ba;
    QTest::newRow("US English") << "en_US.UTF-8"_ba
                                << "America/New_York"_ba
                                << "03/04/2026 12:05:06 PM"_ba;
    QTest::newRow("Greek day periods") << "el_GR.UTF-8"_ba
                                       << "Europe/Athens"_ba
                                       << "2026-03-04 19:05:06"_ba;
    QTest::newRow("German") << "de_DE.UTF-8"_ba
                            << "Europe/Berlin"_ba
                            << "04.03.2026 18:05:06"_ba;
    QTest::newRow("Norwegian times without seconds") << "nb_NO.UTF-8"_ba
                                                     << "Europe/Oslo"_ba
                                                     << "2026-03-04 18:05:06"_ba;
    QTest::newRow("US English in Latin-1") << "en_US"_ba
                                           << "America/Los_Angeles"_ba
                                           << "03/04/2026 09:05:06 AM"_ba;
    // Nine hours ahead passes midnight, so the date must move on to the 5th as well.
    QTest::newRow("Japanese characters") << "ja_JP.UTF-8"_ba
                                         << "Asia/Tokyo"_ba
                                         << "2026-03-05 02:05:06"_ba;
    QTest::newRow("German in Latin-9") << "de_DE@euro"_ba
                                       << "Asia/Kolkata"_ba
                                       << "04.03.2026 22:35:06"_ba;
    QTest::newRow("C again") << "C"_ba
                             << "Australia/Lord_Howe"_ba
                             << "03/05/26 04:05:06"_ba;
}

void tst_BoardFiles::stamp()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, stamp);
    const QByteArray note = noteAt("2026-03-04 17:05:06");
    QVERIFY2(useLocale(locale, zone), locale.constData());
    QCOMPARE(QByteArray::fromStdString(modificationStamp(note.toStdString())), stamp);
    // The fallback form starts with the year, while the locales' own forms here end their date
    // with it, so the expected stamp also tells which answer is due.
    QCOMPARE(stampFormatFaithful(), !stamp.startsWith("2026-"));
}

void tst_BoardFiles::stampTellsSecondsApart_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C") << "C"_ba;
    QTest::newRow("Norwegian") << "nb_NO.UTF-8"_ba;
    QTest::newRow("Persian") << "fa_IR"_ba;
    QTest::newRow("Greek") << "el_GR.UTF-8"_ba;
}

void tst_BoardFiles::stampTellsSecondsApart()
{
    QFETCH(QByteArray, locale);
    QVERIFY2(useLocale(locale, "Europe/Athens"), locale.constData());
    // A second, a minute and twelve hours apart, on either side of noon.
    const char *instants[] = {"2026-07-01 08:00:00", "2026-07-01 08:00:01", "2026-07-01 08:01:00",
                              "2026-07-01 20:00:00"};
    QSet<QByteArray> stamps;
    for (const char *instant : instants)
        stamps.insert(QByteArray::fromStdString(modificationStamp(noteAt(instant).toStdString())));
    // Equal stamps collapse in the set, so four remain only if all differ. In Athens the first and
    // last instants are 11:00:00 and 23:00:00, which a twelve-hour clock without a day period
    // would show alike.
    QCOMPARE(stamps.size(), qsizetype(std::size(instants)));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(tst_BoardFiles)
#include "tst_boardfiles.moc"
