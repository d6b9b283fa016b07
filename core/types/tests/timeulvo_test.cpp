// Time points, ranges and spans: the parts that do not depend on the zone.
#include "core/types/timeulvo.h"

#include "core/types/tests/msgcapture.h"
#include "core/types/tests/qtprint.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Times are counted in ticks of 100 nanoseconds, so a millisecond is 10,000 of them. The constants
// below build on that unit.
constexpr qint64 kMs = 10'000;
constexpr qint64 kSecond = 10'000'000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
// The tick count of 1 January 1970 UTC, where millisecond times start: 11,644,473,600,000 ms times
// 10,000.
constexpr qint64 kEpoch = 116'444'736'000'000'000;
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The ends are passed on unsorted, so tests can also build invalid ranges such as 20 to 10.
TimeUlvoRange range(qint64 start, qint64 stop) { return TimeUlvoRange(TimeUlvo(start), TimeUlvo(stop)); }

} // namespace

TEST(TimeUlvoTest, MillisecondsAndDateTimes)
{
    EXPECT_EQ(TimeUlvo::fromMSecsSinceEpoch(0).value(), kEpoch);
    EXPECT_EQ(TimeUlvo(kEpoch).toMSecsSinceEpoch(), 0);
    // Ticks below a millisecond are dropped toward zero, so everything from 9,999 ticks before the
    // epoch to 9,999 after it reads as 0.
    EXPECT_EQ(TimeUlvo(kEpoch + 9'999).toMSecsSinceEpoch(), 0);
    EXPECT_EQ(TimeUlvo(kEpoch + 10'000).toMSecsSinceEpoch(), 1);
    EXPECT_EQ(TimeUlvo(kEpoch - 9'999).toMSecsSinceEpoch(), 0); // toward zero
    EXPECT_EQ(TimeUlvo(0).toMSecsSinceEpoch(), -11'644'473'600'000);

    const QDateTime utc(QDate(2021, 5, 5), QTime(12, 0, 1, 250), Qt::UTC);
    const qint64 ticks = kEpoch + utc.toMSecsSinceEpoch() * kMs;
    EXPECT_EQ(TimeUlvo(utc).value(), ticks);
    EXPECT_EQ(TimeUlvo::fromQDateTime(utc).value(), ticks);
    // The date-time's own spec decides the instant.
    const QDateTime plus3(QDate(2021, 5, 5), QTime(15, 0, 1, 250), Qt::OffsetFromUTC, 3 * 3600);
    // 15:00:01.250 at an offset of three hours is 12:00:01.250 UTC, so both date-times must give
    // the same ticks.
    EXPECT_EQ(TimeUlvo(plus3).value(), ticks);
    // Comparing milliseconds since the epoch keeps this independent of the zone, although the
    // returned date-time is in local time.
    EXPECT_EQ(TimeUlvo(ticks).toQDateTime().toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());
    EXPECT_EQ(TimeUlvo::toQDateTime(TimeUlvo(ticks)), TimeUlvo(ticks).toQDateTime());
    EXPECT_EQ(TimeUlvo(ticks).toQDateTime().timeSpec(), Qt::LocalTime);
    TimeUlvo assigned;
    assigned = utc;
    EXPECT_EQ(assigned.value(), ticks);
    // An invalid date-time becomes the null time, not some arbitrary count.
    EXPECT_TRUE(TimeUlvo(QDateTime()).isNull());

    // Out of the 64-bit range: held at its ends.
    EXPECT_EQ(TimeUlvo::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max() / 2).value(), kMax);
    EXPECT_EQ(TimeUlvo::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2).value(), kMin);
    // Subtracting the epoch from the lowest count would leave the 64-bit range. The difference is
    // held at kMin and then divided, hence kMin / kMs.
    EXPECT_EQ(TimeUlvo(kMin).toMSecsSinceEpoch(), kMin / kMs);
}

TEST(TimeUlvoTest, TextsThatAreNoTime)
{
    // The capture has to exist before the calls whose messages it counts. 31 February fits the
    // format but is no date, and "noon" does not fit the format at all; each gives a null time and
    // one critical message.
    MessageCapture capture;
    EXPECT_TRUE(TimeUlvo::fromString(QStringLiteral("31.02.2021"), QStringLiteral("dd.MM.yyyy")).isNull());
    EXPECT_TRUE(TimeUlvo::fromString(QStringLiteral("noon"), QStringLiteral("hh:mm")).isNull());
    EXPECT_EQ(capture.critical().size(), 2);
    EXPECT_TRUE(capture.anyContains(QStringLiteral("is not a time of the format")));
}

TEST(TimeUlvoTest, LegacyFormsAndComparisons)
{
    LARGE_INTEGER large;
    large.QuadPart = 123456789;
    const TimeUlvo t(large);
    EXPECT_EQ(t.value(), 123456789);
    EXPECT_EQ(TimeUlvo(CTimeUlvo(5)), TimeUlvo(5));
    TimeUlvo x;
    EXPECT_TRUE(x.isNull());
    // The same object is assigned from each older form in turn, and each assignment must replace
    // the whole count.
    x = CTimeUlvo(7);
    EXPECT_EQ(x.value(), 7);
    x = large;
    EXPECT_EQ(x, t);
    x = qint64(9);
    // A time compares directly with a plain number, a CTimeUlvo or another TimeUlvo. Counts are
    // signed, so -1 comes before 0.
    EXPECT_TRUE(x == 9);
    EXPECT_TRUE(x != CTimeUlvo(8));
    EXPECT_TRUE(x > CTimeUlvo(8));
    EXPECT_TRUE(x < 10);
    EXPECT_TRUE(x <= TimeUlvo(9));
    EXPECT_TRUE(x >= qint64(-100));
    EXPECT_TRUE(TimeUlvo(-1) < TimeUlvo(0));
    EXPECT_EQ(x.toVariant().value<TimeUlvo>(), x);
    const QVariant v = x;
    EXPECT_EQ(v.userType(), QMetaType::type("TimeUlvo"));
}

TEST(TimeUlvoTest, Clocks)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 current = TimeUlvo::currentTime().toMSecsSinceEpoch();
    // The two clocks are read one after the other, so they are only required to agree within ten
    // minutes.
    EXPECT_LT(std::llabs(current - now), 600'000);
    // The server clock follows the shift of the MFC layer.
    CTimeUlvo::SetServerTimeShifting(CTimeUlvo(kHour));
    // Only systemTime() includes the shift; currentTime() does not. Their difference is therefore
    // about an hour, with ten minutes allowed either way.
    const qint64 shifted = TimeUlvo::systemTime().value() - TimeUlvo::currentTime().value();
    EXPECT_GT(shifted, kHour - 10 * kMinute);
    EXPECT_LT(shifted, kHour + 10 * kMinute);
    // The shift is shared by the whole process and would leak into later tests. The checks above
    // are expectations, not assertions, so this reset is reached even when they fail.
    CTimeUlvo::SetServerTimeShifting(CTimeUlvo(0));
}

TEST(TimeUlvoTest, WithoutARussianSystemTheMonthKeepsQtsOwnName)
{
    // The month name depends on the system locale, so a Russian system stops the test here instead
    // of failing with a puzzling text.
    ASSERT_NE(QLocale::system().language(), QLocale::Russian);
    const TimeUlvo may = TimeUlvo::fromMSecsSinceEpoch(QDateTime(QDate(2021, 5, 5), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(may.toStringUTC(QStringLiteral("d MMMM yyyy")), u("5 May 2021"));
}

TEST(TimeUlvoTest, Alignment)
{
    // The aligned value is the value minus its remainder by the step: 123,456,789 % 10,000,000 is
    // 3,456,789, which leaves 120,000,000. The remainder of kMin by -1 overflows in C++, so that
    // pair needs handling of its own. kMin % kMax is -1, which gives kMin + 1.
    const struct {
        qint64 value, step, aligned;
    } cases[] = {
        {123'456'789, 1'000, 123'456'000},
        {123'456'789, kSecond, 120'000'000},
        {123'000, 1'000, 123'000},
        {-1'234, 1'000, -1'000}, // negative counts move toward zero
        {1'234, -1'000, 1'000},  // a negative step follows the truncating remainder
        {kMin, -1, kMin},
        {kMax, 1, kMax},
        {kMin, kMax, kMin + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TimeUlvo t(c.value);
        // aligned() returns a new value and must leave the original alone, while align() changes
        // the object itself. The checks run in this order because the second call destroys the
        // original value.
        EXPECT_EQ(t.aligned(c.step).value(), c.aligned);
        EXPECT_EQ(t.value(), c.value);
        EXPECT_EQ(t.align(c.step).value(), c.aligned);
        EXPECT_EQ(t.value(), c.aligned);
    }
    // A step of zero is refused.
    MessageCapture capture;
    TimeUlvo t(123'456);
    // A remainder by zero is undefined, so both forms keep the value and each reports one critical
    // message.
    EXPECT_EQ(t.align(0).value(), 123'456);
    EXPECT_EQ(t.aligned(0).value(), 123'456);
    EXPECT_EQ(capture.critical().size(), 2);
    EXPECT_TRUE(capture.anyContains(QStringLiteral("step of 0")));
}

TEST(TimeUlvoTest, AxisStepsAndFormats)
{
    // The result is the smallest step of a fixed ladder that is not below the span. 100,000,000
    // ticks (10 seconds) is a step itself, and one tick more moves up to 15 seconds. Spans of 100
    // or less, negative ones included, get the lowest step of 100; spans above 30 days get the
    // highest, 30 days.
    const struct {
        qint64 span, step;
    } steps[] = {
        {kMin, 100},
        {-5, 100},
        {0, 100},
        {100, 100},
        {101, 200},
        {9'999, 10'000},
        {100'000'000, 100'000'000},
        {100'000'001, 150'000'000},
        {kHour + 1, 2 * kHour},
        {13 * kHour, kDay},
        {3 * kDay, 5 * kDay},
        {10 * kDay, 10 * kDay},
        {10 * kDay + 1, 30 * kDay},
        {11 * kDay, 30 * kDay},
        {kMax, 30 * kDay},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.span);
        EXPECT_EQ(TimeUlvo::alignStepTime(s.span), s.step);
    }

    // The rows sit on both sides of each limit. A millisecond, a second and a minute already
    // belong to the coarser format, while 4 and 12 hours still belong to the finer one, and one
    // tick more switches. Negative precisions get the finest format.
    const struct {
        qint64 precision;
        const char* format;
    } formats[] = {
        {-1, "hh:mm:ss.zzz.uuu"},
        {kMs - 1, "hh:mm:ss.zzz.uuu"},
        {kMs, "hh:mm:ss.zzz"},
        {kSecond - 1, "hh:mm:ss.zzz"},
        {kSecond, "hh:mm:ss"},
        {kMinute, "hh:mm"},
        {4 * kHour, "hh:mm"},
        {4 * kHour + 1, "hh:mm dd.MM.yy"},
        {12 * kHour, "hh:mm dd.MM.yy"},
        {12 * kHour + 1, "dd.MM.yyyy"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.precision);
        EXPECT_EQ(TimeUlvo::getFormatFromPrecition(f.precision), u(f.format));
    }
}

TEST(TimeUlvoRangeTest, EndsAndAdjustments)
{
    const TimeUlvoRange empty;
    // A default range runs from null to null. It counts as valid and has a text of its own,
    // distinct from that of a range whose stop lies before its start.
    EXPECT_TRUE(empty.isValid());
    EXPECT_TRUE(empty.start().isNull() && empty.stop().isNull());
    EXPECT_EQ(empty.toString(), u("[NULL]"));
    EXPECT_EQ(range(20, 10).toString(), u("[#Invalid#]"));
    EXPECT_FALSE(range(20, 10).isValid());
    EXPECT_TRUE(range(10, 10).isValid());
    EXPECT_EQ(range(10, 25).span().value(), 15);
    // The true length does not fit in 64 bits, so the span is held at the highest count instead of
    // wrapping to a negative one.
    EXPECT_EQ(range(kMin, kMax).span().value(), kMax);

    TimeUlvoRange r = range(10, 20);
    r.setStart(TimeUlvo(5));
    r.setStop(CTimeUlvo(30));
    EXPECT_EQ(r.start().value(), 5);
    EXPECT_EQ(r.stop().value(), 30);
    // A single margin widens both ends: 5 - 2 = 3 and 30 + 2 = 32. The range itself stays as it
    // was, as the next start() check shows.
    EXPECT_EQ(r.adjusted(2).start().value(), 3);
    EXPECT_EQ(r.adjusted(2).stop().value(), 32);
    EXPECT_EQ(r.start().value(), 5);
    // The first argument moves the stop, the second the start.
    const TimeUlvoRange moved = r.adjusted(kSecond, 0);
    EXPECT_EQ(moved.start().value(), 5);
    EXPECT_EQ(moved.stop().value(), 30 + kSecond);
    // Unlike adjusted(), this changes the range. A negative margin narrows it: 5 becomes 6 and 30
    // becomes 29.
    r.adjust(-1);
    EXPECT_EQ(r.start().value(), 6);
    EXPECT_EQ(r.stop().value(), 29);
    // With two margins the stop moves to 29 + 1 = 30 and the start to 6 - 2 = 4. Swapped arguments
    // would give 5 and 31.
    r.adjust(1, 2);
    EXPECT_EQ(r.start().value(), 4);
    EXPECT_EQ(r.stop().value(), 30);
    EXPECT_TRUE(r.clear().start().isNull());
    // Reading r again shows that clear() emptied the range itself and did not only return an empty
    // one.
    EXPECT_TRUE(r.stop().isNull());

    const CTimeUlvoRange legacy(CTimeUlvo(7), CTimeUlvo(9));
    TimeUlvoRange fromLegacy(legacy);
    EXPECT_EQ(fromLegacy.start().value(), 7);
    EXPECT_EQ(fromLegacy.stop().value(), 9);
    fromLegacy = CTimeUlvoRange(CTimeUlvo(1), CTimeUlvo(2));
    EXPECT_EQ(fromLegacy.stop().value(), 2);
    EXPECT_EQ(TimeUlvoRange(CTimeUlvo(1), CTimeUlvo(4)).span().value(), 3);
    // A span built from a range is stop minus start, here 9 - 7.
    EXPECT_EQ(TimeUlvoSpan(legacy).value(), 2);
    const QVariant v = QVariant::fromValue(range(1, 2));
    EXPECT_EQ(v.userType(), QMetaType::type("TimeUlvoRange"));
    EXPECT_EQ(v.value<TimeUlvoRange>().stop().value(), 2);
}

TEST(TimeUlvoRangeTest, Subtraction)
{
    // The range c to d is taken from a to b. The result is one range, so a piece cut from the
    // middle cannot be expressed and leaves the input unchanged. When everything is covered, what
    // remains is an empty range at the stop, 20 to 20, not the null range.
    const struct {
        qint64 a, b, c, d, start, stop;
    } cases[] = {
        {10, 20, 15, 30, 10, 15}, // the stop end is covered
        {10, 20, 5, 12, 12, 20},  // the start end is covered
        {10, 20, 12, 15, 10, 20}, // strictly inside: nothing removed
        {10, 20, 25, 30, 10, 20}, // apart
        {10, 20, 20, 30, 10, 20}, // touching at the stop
        {10, 20, 5, 30, 20, 20},  // covered whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ' ' << c.b << ' ' << c.c << ' ' << c.d);
        const TimeUlvoRange r = TimeUlvoRange::subtractRange(range(c.a, c.b), range(c.c, c.d));
        EXPECT_EQ(r.start().value(), c.start);
        EXPECT_EQ(r.stop().value(), c.stop);
        // The member form must agree with the static one, with the object as the range that is
        // cut.
        const TimeUlvoRange member = range(c.a, c.b).subtractRange(range(c.c, c.d));
        EXPECT_EQ(member.start().value(), c.start);
        EXPECT_EQ(member.stop().value(), c.stop);
    }
}

TEST(TimeUlvoSpanTest, Texts)
{
    const qint64 twoDays3h4m = 2 * kDay + 3 * kHour + 4 * kMinute;
    // The full texts show the largest unit and the one directly below it, so 2 days 3 hours 4
    // minutes loses its minutes. If that next unit is zero it is left out, and smaller ones do not
    // move up: an hour and 5 seconds is just "1 hour(s)". The round texts cut instead of rounding,
    // so 2 days 23 hours gives "2 day(s)". A month counts as 30 days, which makes 45 days one
    // month and 15 days.
    const struct {
        qint64 span;
        const char* text;
        const char* round;
        const char* shortText;
        const char* shortRound;
    } cases[] = {
        {0, "0 millisecond(s)", "0 millisecond(s)", "0 msec", "0 msec"},
        {-5, "-", "-0 millisecond(s)", "-", "-0 msec"},
        {500, "0 millisecond(s)", "0 millisecond(s)", "0 msec", "0 msec"},
        {twoDays3h4m, "2 day(s) 3 hour(s)", "2 day(s)", "2 day 3 hr", "2 day"},
        {2 * kDay + 23 * kHour, "2 day(s) 23 hour(s)", "2 day(s)", "2 day 23 hr", "2 day"},
        {kHour, "1 hour(s)", "1 hour(s)", "1 hr", "1 hr"},
        {-kHour, "- 1 hour(s)", "-1 hour(s)", "- 1 hr", "-1 hr"},
        {kHour + 5 * kSecond, "1 hour(s)", "1 hour(s)", "1 hr", "1 hr"},
        {5 * kMinute + 3 * kSecond + 20 * kMs, "5 minute(s) 3 second(s)", "5 minute(s)", "5 min 3 sec", "5 min"},
        {3 * kSecond + 20 * kMs, "3 second(s) 20 millisecond(s)", "3 second(s)", "3 sec 20 msec", "3 sec"},
        {45 * kDay + kHour, "1 month(s) 15 day(s)", "1 month(s)", "1 mon 15 day", "1 mon"},
        {-45 * kDay, "-1 month(s) 15 day(s)", "-1 month(s)", "-1 mon 15 day", "-1 mon"},
        {30 * kDay + kHour, "1 month(s)", "1 month(s)", "1 mon", "1 mon"},
        {kDay + 5 * kMinute, "1 day(s)", "1 day(s)", "1 day", "1 day"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        const TimeUlvoSpan span(c.span);
        EXPECT_EQ(span.toString(), u(c.text));
        EXPECT_EQ(span.toStringRound(), u(c.round));
        EXPECT_EQ(span.toStringShort(), u(c.shortText));
        EXPECT_EQ(span.toStringShortRound(), u(c.shortRound));
    }
    // The lowest count has a magnitude too.
    EXPECT_TRUE(TimeUlvoSpan(kMin).toString().startsWith(QLatin1Char('-')));
}

TEST(TimeUlvoSpanTest, Formats)
{
    // The largest unit in the format takes in everything above it: 26 hours stay "26" under hh
    // when there is no d, and 2 hours become 120 minutes under mm:ss. With a d present the hours
    // start again at each day. Smaller fields are padded with zeros, and a negative span gets one
    // minus sign in front of the whole text.
    const struct {
        qint64 span;
        const char* format;
        const char* text;
    } cases[] = {
        {kDay + 2 * kHour + 3 * kMinute + 4 * kSecond, "d hh:mm:ss", "1 02:03:04"},
        {26 * kHour + 5 * kMinute, "hh:mm", "26:05"},
        {2 * kHour, "mm:ss", "120:00"},
        {61 * kSecond + 500 * kMs, "ss.zzz", "61.500"},
        {-(kHour + 30 * kMinute), "hh:mm", "-01:30"},
        {5 * kMs, "zzz", "005"},
        {kDay + kHour, "hh:mm:ss", "25:00:00"},
        {3 * kDay, "d", "3"},
        {0, "d hh:mm:ss.zzz", "0 00:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(TimeUlvoSpan(c.span).toString(u(c.format)), u(c.text));
    }
}

TEST(TimeUlvoSpanTest, FormsAndComparisons)
{
    EXPECT_EQ(TimeUlvoSpan().value(), 0);
    EXPECT_EQ(TimeUlvoSpan(CTimeUlvo(5)).value(), 5);
    TimeUlvoSpan s;
    s = CTimeUlvo(6);
    EXPECT_EQ(s.value(), 6);
    s = CTimeUlvoRange(CTimeUlvo(10), CTimeUlvo(4));
    // The stop lies before the start, and the span keeps the sign: 4 - 10 = -6.
    EXPECT_EQ(s.value(), -6);
    s = qint64(3);
    // A span converts implicitly to its tick count, which is also what lets it stand in for a step
    // in the alignment below.
    const qint64& count = s;
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(TimeUlvoSpan(1) < TimeUlvoSpan(2));
    EXPECT_TRUE(TimeUlvoSpan(2) >= TimeUlvoSpan(2));
    EXPECT_TRUE(TimeUlvoSpan(-2) <= TimeUlvoSpan(2));
    EXPECT_TRUE(TimeUlvoSpan(3) > TimeUlvoSpan(2));
    EXPECT_TRUE(TimeUlvoSpan(3) == TimeUlvoSpan(3));
    EXPECT_TRUE(TimeUlvoSpan(3) != TimeUlvoSpan(2));
    // A span serves as a step.
    EXPECT_EQ(TimeUlvo(1'234).aligned(TimeUlvoSpan(1'000)).value(), 1'000);
}
