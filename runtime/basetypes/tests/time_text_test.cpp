// Text forms of times, ranges, relations and durations.
#include "platform/mfc/codepage.h"
#include "runtime/basetypes/tests/timetest.h"
#include "tests/support/zonesuite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using timetest::at;
using timetest::kHour;
using timetest::kMinute;

namespace {

using B = CTimeUlvoBase;

// Checks the texts produced for times, ranges, relations and durations. Each time or range is
// printed twice, into a CString and into a stream, and the helpers require both to agree before
// they return the text for comparison. StringAsExist prints the ticks as they are, while the range
// texts convert universal time to local time first. The range helper therefore starts from local
// times, so that one expected text fits every time zone.
std::string asExist(LONGLONG ticks, B::ETimeView view)
{
    CString text;
    CTimeUlvo(ticks).StringAsExist(text, view);
    std::ostringstream stream;
    CTimeUlvo(ticks).StreamAsExist(stream, view);
    EXPECT_EQ(stream.str(), text.GetString());
    return text.GetString();
}

// A range given in local times.
CTimeUlvoRange localRange(LONGLONG begin, LONGLONG end)
{
    // The conversion to universal time made here is reversed when the range is printed, so a begin
    // of 10:15 shows as 10:15 whatever the zone.
    CTimeUlvoRange range;
    CTimeUlvo(begin).AsUniversal(range.m_Begin);
    CTimeUlvo(end).AsUniversal(range.m_End);
    return range;
}

// EXPECT_EQ does not stop the function, so the CString form is returned even when the stream form
// differs.
std::string text(const CTimeUlvoRange& range, B::ETimeView view)
{
    CString out;
    range.String(out, view);
    std::ostringstream stream;
    range.Stream(stream, view);
    EXPECT_EQ(stream.str(), out.GetString());
    return out.GetString();
}

// Keeps the process-wide default view as it was.
class DefaultViewGuard {
public:
    DefaultViewGuard() : saved_(B::DefaultTimeView) {}
    // Restoring in the destructor also covers a test that leaves early, so later tests see the
    // usual default.
    ~DefaultViewGuard() { B::DefaultTimeView = saved_; }

private:
    B::ETimeView saved_;
};

} // namespace

TEST(ZONE_SUITE(TimeText), ViewsOfATime)
{
    // Small values show the padding: hour 8 prints as 08 and 45 milliseconds as 045.
    const LONGLONG t = at(2002, 9, 17, 8, 5, 9, 45);
    struct Case {
        // A view is either a ready layout or ViewFields with the wanted field bits. A separator is
        // printed only between neighbouring fields: second and millisecond give 09.045, but hour
        // and second give 0809, and day and year 172002. One blank parts time from date. Zero
        // picks the default view.
        B::ETimeView view;
        const char* text;
    } cases[] = {
        {B::ETimeView(0), "08:05:09.045 17.09.2002"},
        {B::ViewTimeDate, "08:05:09.045 17.09.2002"},
        {B::ViewTime, "08:05:09.045"},
        {B::ViewDate, "17.09.2002"},
        {B::ViewTimeDateSafe, "08#05#09$045 17$09$2002"},
        {B::ETimeView(9), "08:05:09.045 17.09.2002"}, // a layout not listed
        {B::ViewFields, ""},
        {B::ETimeView(0x30000004), "08:05"},
        {B::ViewFields | B::FieldHour | B::FieldYear, "08 2002"},
        {B::ViewFields | B::FieldHour | B::FieldSecond, "0809"},
        {B::ViewFields | B::FieldSecond | B::FieldMSecond, "09.045"},
        {B::ViewFields | B::FieldMinute | B::FieldMonth, "05 09"},
        {B::ViewFields | B::FieldMSecond | B::FieldDay, "045 17"},
        {B::ViewFields | B::FieldDay | B::FieldMonth | B::FieldYear, "17.09.2002"},
        {B::ViewFields | B::FieldDay | B::FieldYear, "172002"},
        {B::ViewFields | B::FieldMonth | B::FieldYear, "09.2002"},
        {B::ETimeView(0xF7000004), "08:05:09.045 17.09.2002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << static_cast<DWORD>(c.view));
        EXPECT_EQ(asExist(t, c.view), c.text);
    }
}

TEST(ZONE_SUITE(TimeText), NullTimesAndTheDefaultView)
{
    // Zero ticks still print as a date, the first moment of 1601, while a negative count or an
    // all-zero SYSTEMTIME prints NULL.
    EXPECT_EQ(asExist(0, B::ETimeView(0)), "00:00:00.000 01.01.1601");
    CString out;
    EXPECT_STREQ(CSysTimeUlvo(SYSTEMTIME{}).String(out, B::ViewTime).GetString(), "NULL");
    EXPECT_STREQ(CSysTimeUlvo(CTimeUlvo(-1)).String(out, B::ViewTime).GetString(), "NULL");
    EXPECT_TRUE(CSysTimeUlvo(CTimeUlvo(-1)).IsNull());
    EXPECT_FALSE(CSysTimeUlvo(CTimeUlvo(0)).IsNull());

    DefaultViewGuard guard;
    const LONGLONG t = at(2002, 9, 17, 8, 5, 9, 45);
    // Changes the process-wide default, so the guard must already be in place.
    B::DefaultTimeView = B::ViewDate;
    EXPECT_EQ(asExist(t, B::ETimeView(0)), "17.09.2002");
    // A field view without fields that came from the default prints everything.
    B::DefaultTimeView = B::ViewFields;
    EXPECT_EQ(asExist(t, B::ETimeView(0)), "08:05:09.045 17.09.2002");
    // Asked for directly, ViewFields without fields prints nothing; the same view gave everything
    // when it came in as the default.
    EXPECT_EQ(asExist(t, B::ViewFields), "");
}

TEST(ZONE_SUITE(TimeText), CalendarFieldsAndFreeFormat)
{
    // The last argument adds 6789 ticks, which are 678.9 microseconds; the field below keeps 678
    // and drops the rest.
    const CSysTimeUlvo st(CTimeUlvo(at(2002, 9, 17, 8, 5, 9, 45, 6789)));
    EXPECT_EQ(st.wYear, 2002);
    EXPECT_EQ(st.wMonth, 9);
    EXPECT_EQ(st.wDay, 17);
    EXPECT_EQ(st.wDayOfWeek, 2); // a Tuesday
    EXPECT_EQ(st.wMilliseconds, 45);
    EXPECT_EQ(st.wMicroseconds, 678);

    struct Case {
        // Patterns are matched by exact case, so HH and Mm are copied as ordinary text. yy gives
        // the last two digits of the year, and a null format gives the time with milliseconds.
        const char* format;
        const char* text;
    } cases[] = {
        {nullptr, "08:05:09.045"},
        {"dd.MM.yy hh:mm:ss.zzz.uuu", "17.09.02 08:05:09.045.678"},
        {"yyyy-MM-dd", "2002-09-17"},
        {"yyyy yy", "2002 02"},
        {"hh:mm:ss.zzz.uuu", "08:05:09.045.678"},
        {"dd/MM HH Mm", "17/09 HH Mm"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "(null)");
        // The old content must be replaced, even by the empty format, and not appended to.
        CString out("old");
        EXPECT_STREQ(st.ToString(out, c.format).GetString(), c.text);
    }

    // SYSTEMTIME lists the day of the week before the day, so the 2 is Tuesday and the 17 is the
    // date.
    SYSTEMTIME plain{2002, 9, 2, 17, 8, 5, 9, 45};
    const CSysTimeUlvo fromSystem(plain);
    EXPECT_EQ(fromSystem.wMicroseconds, 0);
    const CSysTimeUlvo copy(fromSystem);
    EXPECT_EQ(std::memcmp(&copy, &fromSystem, sizeof copy), 0);
    // Eight 16-bit fields as in SYSTEMTIME take 16 bytes, and the microseconds follow as a ninth
    // at offset 16.
    static_assert(sizeof(CSysTimeUlvo) == 18);
    EXPECT_EQ(reinterpret_cast<const char*>(&copy.wMicroseconds) - reinterpret_cast<const char*>(&copy), 16);
}

TEST(ZONE_SUITE(TimeText), TextsAreCutToTheirBuffers)
{
    // A five-digit year makes the text 24 characters long. The stream receives all of them, while
    // the CString form stops at 23 and loses the last zero.
    SYSTEMTIME far{10000, 1, 0, 2, 3, 4, 5, 6};
    const CSysTimeUlvo st(far);
    std::ostringstream stream;
    st.Stream(stream, B::ViewTimeDate);
    EXPECT_EQ(stream.str(), "03:04:05.006 02.01.10000");
    CString out;
    EXPECT_STREQ(st.String(out, B::ViewTimeDate).GetString(), "03:04:05.006 02.01.1000");
}

TEST(ZONE_SUITE(TimeText), RelationNames)
{
    // The position in this list is the numeric code of the relation, from 0 for Empty to 7 for
    // RightOnly.
    const char* names[] = {"Empty", "LeftOnly", "LeftIntersect", "Contain", "Equal", "Inside", "RightIntersect",
                           "RightOnly"};
    for (LONG code = 0; code < 8; ++code) {
        B::CTimeRelation relation(static_cast<B::CTimeRelation::ERelation>(code));
        CString out;
        EXPECT_STREQ(relation.String(out).GetString(), names[code]);
        std::ostringstream stream;
        relation.Stream(stream);
        EXPECT_EQ(stream.str(), names[code]);
    }
    B::CTimeRelation unknown;
    // One past the last code. Unknown codes, negative ones too, must clear the string and not
    // index past the names.
    unknown.m_Relation = 8;
    CString out("x");
    EXPECT_STREQ(unknown.String(out).GetString(), "");
    unknown.m_Relation = -1;
    EXPECT_STREQ(unknown.String(out).GetString(), "");
}

TEST(ZONE_SUITE(TimeText), RangeTexts)
{
    // Times after the conversion threshold in every zone.
    const LONGLONG begin = at(2003, 9, 17, 10, 15);
    // With plain ViewFields, what both ends share moves out of the brackets: 10:15:00.000 and
    // 10:45:30.500 on one day give the hour in front, the differing parts inside and the date
    // behind. Equal minutes stay inside when the hours differ, as for 10:15 and 11:15. The ready
    // layouts print both ends in full.
    struct Case {
        CTimeUlvoRange range;
        B::ETimeView view;
        const char* text;
    } cases[] = {
        {CTimeUlvoRange(), B::ViewFields, "[NULL]"},
        {CTimeUlvoRange(20, 10), B::ViewTimeDate, "[#Invalid#]"},
        {localRange(begin, at(2003, 9, 17, 10, 45, 30, 500)), B::ViewFields,
         "10[15:00.000<->45:30.500]17.09.2003"},
        {localRange(begin, begin), B::ViewFields, "[<->]10:15:00.000 17.09.2003"},
        {localRange(begin, at(2003, 9, 18, 10, 45, 30, 500)), B::ViewFields,
         "[10:15:00.000 17.09.2003<->10:45:30.500 18.09.2003]"},
        {localRange(begin, at(2003, 9, 17, 10, 15, 30, 500)), B::ViewFields, "10:15[00.000<->30.500]17.09.2003"},
        {localRange(begin, at(2003, 9, 17, 10, 15, 0, 500)), B::ViewFields, "10:15:00[000<->500]17.09.2003"},
        {localRange(begin, at(2003, 9, 17, 11, 15)), B::ViewFields, "[10:15:00.000<->11:15:00.000]17.09.2003"},
        {localRange(begin, at(2003, 9, 17, 10, 45, 30, 500)), B::ViewTimeDate,
         "[10:15:00.000 17.09.2003<->10:45:30.500 17.09.2003]"},
        {localRange(begin, at(2003, 9, 17, 10, 45, 30, 500)), B::ETimeView(0),
         "[10:15:00.000 17.09.2003<->10:45:30.500 17.09.2003]"},
        {localRange(begin, at(2003, 9, 17, 10, 45, 30, 500)), B::ViewTime, "[10:15:00.000<->10:45:30.500]"},
        // Explicit fields: inner minute and second, leading hour, trailing date.
        {localRange(begin, at(2003, 9, 17, 10, 45, 30, 500)), B::ETimeView(0x60100704), "10[15:00<->45:30]17.09.2003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text(c.range, c.view), c.text);
    }
}

TEST(ZONE_SUITE(TimeText), RangeTextsShowLocalTime)
{
    // One universal hour around noon: its text shows the local clock of the zone.
    const CTimeUlvoRange range(at(2016, 7, 1, 12), at(2016, 7, 1, 13));
    CTimeUlvo localBegin;
    CTimeUlvo localEnd;
    range.m_Begin.AsLocal(localBegin);
    range.m_End.AsLocal(localEnd);
    CString begin;
    CString end;
    localBegin.StringAsExist(begin, B::ViewTimeDate);
    localEnd.StringAsExist(end, B::ViewTimeDate);
    // The expected text is built from AsLocal, which lets the check hold in each zone the suite
    // runs in.
    EXPECT_EQ(text(range, B::ViewTimeDate), "[" + begin.toStdString() + "<->" + end.toStdString() + "]");
}

// Leading units that are zero are left out, and from one hour upwards the milliseconds are
// dropped.
TEST(ZONE_SUITE(TimeText), DurationTexts)
{
    struct Case {
        // 52500000 ticks are 5.25 seconds and print as 5 seconds and 250 milliseconds. 9999 ticks
        // are one short of a millisecond and print as 000, so the count is cut, not rounded. 25
        // hours stay 25 hours, with no day unit, and a negative duration carries its sign on each
        // unit.
        LONGLONG ticks;
        const char* utf8;
    } cases[] = {
        {kHour + 2 * kMinute + 3 * 10000000LL + 4 * 10000LL, "01час.02мин.03сек."},
        {52500000LL, "05сек.250мсек."},
        {2 * kMinute, "02мин.00сек.000мсек."},
        {0, "000мсек."},
        {9999, "000мсек."},
        {25 * kHour, "25час.00мин.00сек."},
        {kHour - 10000, "59мин.59сек.999мсек."},
        {-52500000LL, "-5сек.-250мсек."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        CString out("old");
        CTimeUlvoSpan(c.ticks).String(out);
        // String writes code page 1251, so its output is converted before it meets the UTF-8
        // literals of the table.
        EXPECT_EQ(cp1251::toUtf8(out.view()), c.utf8);
    }
}
