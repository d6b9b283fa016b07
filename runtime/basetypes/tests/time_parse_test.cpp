// Reading time texts.
#include "runtime/basetypes/tests/timetest.h"
#include "tests/support/zonesuite.h"

#include <gtest/gtest.h>

using timetest::at;
using timetest::kHour;
using timetest::kMinute;
using timetest::show;

// Assigns texts to CTimeUlvo and compares the resulting counts of 100-nanosecond ticks since 1601.
// Fields are read in the order hour, minute, second, millisecond, day, month, year, and a text
// that is refused leaves the time at zero. The later tests send printed times back through the
// same parser and then mix assignment from numbers and texts with tick arithmetic.
TEST(ZONE_SUITE(TimeParse), TextsGiveTheirTickCounts)
{
    const LONGLONG sept17 = at(2002, 9, 17, 8);
    struct Case {
        const char* text;
        LONGLONG ticks;
    } cases[] = {
        {"8:0:0.0 17.9.2002", 126767232000000000LL},
        {"8#0#0$0 17/9/2002", sept17},
        {"8:0:0.0  17.9.2002", sept17}, // a double blank counts as one
        {"08:00:00.000 17.09.2002", sept17},
        {"08#00#00$000 17$09$2002", sept17},
        {"23:59:59.999 31.12.2010", at(2010, 12, 31, 23, 59, 59, 999)},
        {"0:0:0.0 29.2.2012", at(2012, 2, 29)},
        {"10:15:00.000 17.09.2002xyz", at(2002, 9, 17, 10, 15)}, // the rest after the year is not read
        {"10:15:00.000 17.09", at(1601, 9, 17, 10, 15)},         // fields not reached keep 1601
        {"12:30", 12 * kHour + 30 * kMinute},                     // a duration
        {"0:0:0.0 1.1.1601", 0},
        // Refused texts.
        {"", 0},
        {"12.30", 0},
        {"25:00", 0},
        {"8:0:0.0 ", 0},                  // the day becomes 0
        {"0:0:0.0 1.13.2010", 0},         // month 13
        {"0:0:0.0 32.1.2010", 0},         // day 32
        {"24:0:0.0 1.1.2010", 0},         // hour 24
        {"0:0:0.0 0.1.2010", 0},          // day 0
        {"0:0:0.0 29.2.2011", 0},         // not a leap year
        {"0:60:0.0 1.1.2010", 0},         // minute 60
        {"0:0:60.0 1.1.2010", 0},         // second 60
        {"0:0:0.1000 1.1.2010", 0},       // millisecond 1000
        {"0:0:0.0 1.0.2010", 0},          // month 0
        {"0:0:0.0 1.1.1600", 0},          // before 1601
        {"10:15:00.000 17.09.2002 ", 0},  // a blank in the year
        {"8:0:0.0   17.9.2002", 0},       // three blanks leave two
        {" 8:00", 0},
        {"8:00 ", 0},
        {"a", 0},
        {"8-00", 0},
        {"65545:00", 0}, // not a 16-bit field: refused, not wrapped to 9:00
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value is not zero, so a refused text must actively reset the time to pass.
        CTimeUlvo t(123);
        // The result of the assignment is checked as well as the object, since callers may use
        // either.
        const LONGLONG answered = (t = CString(c.text));
        EXPECT_EQ(show(t.m_Ticks), show(c.ticks));
        EXPECT_EQ(answered, c.ticks);
    }
}

TEST(ZONE_SUITE(TimeParse), PrintedTimesReadBack)
{
    // The samples hold whole milliseconds because the text carries nothing finer; smaller parts
    // would be lost on the way.
    for (LONGLONG ticks : {at(2002, 9, 17, 8, 5, 9, 45), at(1999, 12, 31, 23, 59, 59, 999), at(2038, 1, 19, 3, 14, 8, 1),
                           at(9999, 12, 31, 0, 0, 0, 7)}) {
        SCOPED_TRACE(show(ticks));
        // One view separates fields with colons and dots, the other with # and $; the parser has
        // to accept both.
        for (auto view : {CTimeUlvoBase::ViewTimeDate, CTimeUlvoBase::ViewTimeDateSafe}) {
            CString text;
            CTimeUlvo(ticks).StringAsExist(text, view);
            CTimeUlvo back;
            back = text;
            EXPECT_EQ(LONGLONG{back.m_Ticks}, ticks) << text.GetString();
        }
    }
}

TEST(ZONE_SUITE(TimeParse), AssignmentFromNumbersAndTexts)
{
    CTimeUlvo t;
    // The number 0 is the null time, the same state that a refused text leaves.
    t = 0;
    EXPECT_TRUE(t.IsNull());
    t = "8:0:0.0 17.9.2002";
    EXPECT_EQ(LONGLONG{t.m_Ticks}, 126767232000000000LL);
    t += CTimeUlvoBase::Hour;
    EXPECT_EQ(LONGLONG{t.m_Ticks}, at(2002, 9, 17, 9));
    // Units are plain tick counts and can be multiplied: 9:00 less two hours gives 7:00.
    t -= 2 * CTimeUlvoBase::Hour;
    EXPECT_EQ(LONGLONG{t.m_Ticks}, at(2002, 9, 17, 7));
    const CTimeUlvo later = t + CTimeUlvoBase::Day;
    // Subtracting two times gives a tick count, while adding a count to a time gives a time.
    EXPECT_EQ(later - t, CTimeUlvoBase::Day);
    EXPECT_LT(t, later);
}
