// Time points and ranges as local time, in the zone of this program (TZ).
#include "core/types/timeulvo.h"

#include "core/types/tests/qtprint.h"
#include "tests/support/zonesuite.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <array>
#include <cstdlib>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr qint64 kMs = 10'000;
constexpr qint64 kMinute = 600'000'000;
constexpr qint64 kDay = 864'000'000'000;

// The zones the programs run in, in the column order of the tables below.
constexpr std::array<const char*, 3> kZones = {"UTC", "Europe/Moscow", "Europe/Berlin"};

int zoneIndex()
{
    const std::string tz = zonetest::zone();
    for (std::size_t i = 0; i < kZones.size(); ++i)
        if (tz == kZones[i])
            return static_cast<int>(i);
    return -1;
}

// A universal time given by its calendar fields.
TimeUlvo utc(int y, int mo, int d, int h, int mi = 0, int s = 0, int ms = 0)
{
    return TimeUlvo(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
}

class ZONE_SUITE(TimeZone) : public ::testing::Test {
protected:
    void SetUp() override
    {
        zone_ = zoneIndex();
        ASSERT_GE(zone_, 0) << "this program runs under one of the known zones, not TZ=" << zonetest::zone();
    }
    int zone_ = -1;
};

// A universal time and its local clock in each zone.
struct Row {
    TimeUlvo universal;
    std::array<const char*, 3> local; // UTC, Moscow, Berlin
    bool converted;                   // after the MFC layer's conversion threshold (17 Sep 2002)
};

std::vector<Row> rows()
{
    return {
        {utc(2021, 1, 15, 12), {"2021-01-15 12:00:00", "2021-01-15 15:00:00", "2021-01-15 13:00:00"}, true},
        {utc(2021, 7, 15, 12), {"2021-07-15 12:00:00", "2021-07-15 15:00:00", "2021-07-15 14:00:00"}, true},
        // Moscow kept summer time until 2011 and stayed on +4 until October 2014.
        {utc(2010, 7, 15, 12), {"2010-07-15 12:00:00", "2010-07-15 16:00:00", "2010-07-15 14:00:00"}, true},
        {utc(2012, 1, 15, 12), {"2012-01-15 12:00:00", "2012-01-15 16:00:00", "2012-01-15 13:00:00"}, true},
        // Berlin goes to summer time at 01:00 UTC.
        {utc(2021, 3, 28, 0, 59, 59), {"2021-03-28 00:59:59", "2021-03-28 03:59:59", "2021-03-28 01:59:59"}, true},
        {utc(2021, 3, 28, 1), {"2021-03-28 01:00:00", "2021-03-28 04:00:00", "2021-03-28 03:00:00"}, true},
        {utc(2021, 10, 31, 0, 30), {"2021-10-31 00:30:00", "2021-10-31 03:30:00", "2021-10-31 02:30:00"}, true},
        {utc(2021, 10, 31, 1, 30), {"2021-10-31 01:30:00", "2021-10-31 04:30:00", "2021-10-31 02:30:00"}, true},
        // Before the threshold the texts are still local time (the zone database knows every year).
        {utc(1995, 1, 15, 12), {"1995-01-15 12:00:00", "1995-01-15 15:00:00", "1995-01-15 13:00:00"}, false},
    };
}

qint64 offsetTicks(const char* local, const TimeUlvo& universal)
{
    const QDateTime clock = QDateTime::fromString(u(local), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QDateTime asUtc = clock;
    asUtc.setTimeSpec(Qt::UTC);
    return TimeUlvo(asUtc).value() - universal.value();
}

} // namespace

TEST_F(ZONE_SUITE(TimeZone), LocalTexts)
{
    for (const Row& r : rows()) {
        const char* local = r.local[zone_];
        SCOPED_TRACE(local);
        EXPECT_EQ(r.universal.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), u(local));
        // The universal clock, whatever the zone.
        EXPECT_EQ(r.universal.toStringUTC(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                  r.universal.toQDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        EXPECT_EQ(r.universal.toStringUTC(QStringLiteral("hh:mm")),
                  QDateTime::fromMSecsSinceEpoch(r.universal.toMSecsSinceEpoch(), Qt::UTC).toString(QStringLiteral("hh:mm")));
    }
}

TEST_F(ZONE_SUITE(TimeZone), LocalTicks)
{
    for (const Row& r : rows()) {
        if (!r.converted)
            continue;
        const char* local = r.local[zone_];
        SCOPED_TRACE(local);
        const TimeUlvo l = r.universal.toLocal();
        EXPECT_EQ(l.value() - r.universal.value(), offsetTicks(local, r.universal));
        // Back, except for the hour the clocks go back, which is read as its first occurrence.
        if (!(zone_ == 2 && QString(u(local)).startsWith(QStringLiteral("2021-10-31 02:")))) {
            EXPECT_EQ(l.toUniversal(), r.universal);
        }
    }
    // The MFC layer converts nothing up to its threshold: the null time stays null.
    EXPECT_TRUE(TimeUlvo().toLocal().isNull());
    EXPECT_TRUE(TimeUlvo().toUniversal().isNull());
}

TEST_F(ZONE_SUITE(TimeZone), UniversalClockNextToChanges)
{
    // Taking the local offset off first would show 03:30 in Berlin for 02:30 UTC on the day of
    // the change, and local time in every zone for 1995.
    const struct {
        TimeUlvo time;
        const char* text;
    } cases[] = {
        {utc(2021, 3, 28, 2, 30), "28.03.2021 02:30"},
        {utc(2021, 10, 31, 0, 30), "31.10.2021 00:30"},
        {utc(2021, 10, 31, 1, 30), "31.10.2021 01:30"},
        {utc(1995, 1, 15, 12), "15.01.1995 12:00"},
        {utc(2002, 9, 17, 8, 0), "17.09.2002 08:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.time.toStringUTC(QStringLiteral("dd.MM.yyyy hh:mm")), u(c.text));
    }
}

TEST_F(ZONE_SUITE(TimeZone), ReadingLocalTexts)
{
    const std::array<TimeUlvo, 3> expected = {utc(2021, 7, 15, 15), utc(2021, 7, 15, 12), utc(2021, 7, 15, 13)};
    EXPECT_EQ(TimeUlvo::fromString(QStringLiteral("2021-07-15 15:00:00"), QStringLiteral("yyyy-MM-dd hh:mm:ss")),
              expected[zone_]);
}

TEST_F(ZONE_SUITE(TimeZone), TicksBelowTheMillisecond)
{
    const TimeUlvo base = utc(2021, 1, 15, 12, 0, 0, 123);
    const std::array<const char*, 3> clock = {"12:00:00", "15:00:00", "13:00:00"};
    EXPECT_EQ(TimeUlvo(base.value() + 1'234).toString(QStringLiteral("hh:mm:ss.zzz.uuu")),
              u(clock[zone_]) + u(".123.1234"));
    EXPECT_EQ(TimeUlvo(base.value() + 5).toString(QStringLiteral("hh:mm:ss.zzz.uuu")), u(clock[zone_]) + u(".123.005"));
    EXPECT_EQ(TimeUlvo(base.value() + 5).toString(QStringLiteral("uuu|uuu")), u("005|005"));
    EXPECT_EQ(base.toString(QStringLiteral("zzz")), u("123"));
    EXPECT_EQ(TimeUlvo(base.value() + 42).toStringUTC(QStringLiteral("hh:mm:ss.zzz.uuu")), u("12:00:00.123.042"));
}

TEST_F(ZONE_SUITE(TimeZone), RangeTexts)
{
    const TimeUlvoRange r(utc(2021, 1, 15, 12), utc(2021, 1, 15, 13, 0, 5, 250));
    const std::array<const char*, 3> texts = {
        "[12:00:00.000 15.01.2021<->13:00:05.250 15.01.2021]",
        "[15:00:00.000 15.01.2021<->16:00:05.250 15.01.2021]",
        "[13:00:00.000 15.01.2021<->14:00:05.250 15.01.2021]",
    };
    EXPECT_EQ(r.toString(), u(texts[zone_]));
    EXPECT_EQ(TimeUlvoRange().toString(), u("[NULL]"));
    EXPECT_EQ(TimeUlvoRange(r.stop(), r.start()).toString(), u("[#Invalid#]"));
}

TEST_F(ZONE_SUITE(TimeZone), RelativeDays)
{
    // Noon of a local day, so that no change of summer time moves it to another day.
    const auto noon = [](int daysFromToday) {
        return TimeUlvo(QDateTime(QDate::currentDate().addDays(daysFromToday), QTime(12, 0)));
    };
    const auto clock = [](const TimeUlvo& t) { return t.toString(QStringLiteral("hh:mm:ss")); };
    const TimeUlvo now = TimeUlvo::systemTime();
    EXPECT_EQ(now.toString(), u("Сегодня ") + clock(now));
    const TimeUlvo yesterday = noon(-1);
    EXPECT_EQ(yesterday.toString(), u("Вчера 12:00:00"));
    for (int days : {1, -2, -400}) {
        const TimeUlvo other = noon(days);
        EXPECT_EQ(other.toString(), other.toString(QStringLiteral("dd MMMM yyyy")) + u(" 12:00:00"));
    }
}

TEST_F(ZONE_SUITE(TimeZone), RussianMonthAfterADay)
{
    // These programs run on a Russian system (LC_ALL in their test environment): Qt reads the
    // system locale once per process, so no test could switch it for itself.
    ASSERT_EQ(QLocale::system().language(), QLocale::Russian);
    const TimeUlvo may = utc(2021, 5, 5, 12);
    EXPECT_EQ(may.toString(QStringLiteral("d MMMM yyyy")), u("5 Мая 2021"));
    EXPECT_EQ(may.toString(QStringLiteral("dMMMM")), u("5Мая"));
    EXPECT_EQ(utc(2021, 12, 31, 12).toString(QStringLiteral("dd  MMMM")), u("31  Декабря"));
    EXPECT_EQ(may.toStringUTC(QStringLiteral("d MMMM")), u("5 Мая"));
    // Without a day before it the month is Qt's own name.
    EXPECT_FALSE(may.toString(QStringLiteral("MMMM yyyy")).contains(u("Мая")));
    // The local date decides: 31 Dec 22:30 UTC is already January in Moscow.
    const std::array<const char*, 3> newYear = {"31 Декабря", "1 Января", "31 Декабря"};
    EXPECT_EQ(utc(2021, 12, 31, 22, 30).toString(QStringLiteral("d MMMM")), u(newYear[zone_]));
}
