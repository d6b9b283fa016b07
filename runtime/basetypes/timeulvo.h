#pragma once
// The time types of the MFC layer. A CTimeUlvo is a signed 64-bit count of 100-ns ticks since
// 1601-01-01 00:00 UTC (the scale of a FILETIME); zero is the null time. Times travel in universal
// time and become local time only for display (AsLocal). The server time is the current time plus
// a process-wide shift that the station entry client keeps in step with the server's clock.
//
// Local time comes from the system's zone database (TZ), with the offset in force at the converted
// instant, for every year and every zone (half-hour zones included). Times up to the conversion
// threshold (2002-09-17 08:00:00 as a plain tick count) are never converted, so the null time and
// small tick counts that callers use as durations pass through unchanged.
//
// Texts are 8-bit (Windows-1251). Nothing here throws: failures give the null time, an empty or
// "NULL" text, or FALSE.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/basetypes/basetypes_api.h"

#include <iosfwd>

class CTimeUlvo;
class CTimeUlvoRange;

class BASETYPES_API CTimeUlvoBase {
public:
    // Tick units. MSecond is writable; the others are computed from it once, when the library
    // starts.
    static LONGLONG MSecond; // 10 000
    static LONGLONG Second;  // 10 000 000
    static LONGLONG Min;     // 600 000 000
    static LONGLONG Hour;    // 36 000 000 000
    static LONGLONG Day;     // 864 000 000 000

    // A view code of the time texts. The low byte selects the layout; with ViewFields the high
    // byte selects the fields. For ranges in ViewFields the same field pattern shifted right by 8
    // bits selects the shared leading fields and shifted by 16 bits the shared trailing fields.
    // A code whose low byte is 0 means DefaultTimeView.
    enum ETimeView : DWORD {
        ViewTimeDate = 1,     // hh:mm:ss.mmm dd.MM.yyyy (also every layout not listed)
        ViewTime = 2,         // hh:mm:ss.mmm
        ViewDate = 3,         // dd.MM.yyyy
        ViewFields = 4,       // the fields whose bits are set
        ViewTimeDateSafe = 5, // hh#mm#ss$mmm dd$MM$yyyy (fit for file names)
        FieldYear = 0x01000000,
        FieldMonth = 0x02000000,
        FieldDay = 0x04000000,
        FieldHour = 0x10000000,
        FieldMinute = 0x20000000,
        FieldSecond = 0x40000000,
        FieldMSecond = 0x80000000,
    };
    // The view used for a code of 0 (initially ViewTimeDate). Process-wide.
    static ETimeView DefaultTimeView;

    // How an interval or point lies against another.
    class BASETYPES_API CTimeRelation {
    public:
        enum ERelation : LONG {
            Empty = 0,          // one of the two is invalid or null
            LeftOnly = 1,       // entirely before
            LeftIntersect = 2,  // begins before or at the other's begin, ends at its begin or inside
            Contain = 3,        // covers the other
            Equal = 4,          // same begin and end
            Inside = 5,         // lies within the other
            RightIntersect = 6, // begins inside or at the other's end and ends after its end
            RightOnly = 7,      // entirely after
        };
        CTimeRelation(ERelation relation = Empty) : m_Relation(relation) {}
        operator ERelation() const { return static_cast<ERelation>(m_Relation); }

        // The relation's name ("Empty" ... "RightOnly"); any other code writes nothing.
        std::ostream& Stream(std::ostream& out) const;
        // The same as a text (at most 19 characters).
        CString& String(CString& out) const;

        LONG m_Relation;
    };
    using enum CTimeRelation::ERelation;
};
static_assert(sizeof(CTimeUlvoBase::CTimeRelation) == 4);

constexpr CTimeUlvoBase::ETimeView operator|(CTimeUlvoBase::ETimeView a, CTimeUlvoBase::ETimeView b)
{
    return static_cast<CTimeUlvoBase::ETimeView>(static_cast<DWORD>(a) | static_cast<DWORD>(b));
}

// Times sit inside packed records (a value event keeps its time at byte 0 of a 14-byte form, so in
// an array of events most times lie at odd addresses). The time classes are therefore packed
// themselves: their member functions may be called on a time at any address. Their size and byte
// form are those of the plain tick count.
#pragma pack(push, 1)
// A point in time: arithmetic and comparison are those of the tick count (the class converts to
// and from LONGLONG).
class BASETYPES_API CTimeUlvo : public CTimeUlvoBase {
public:
    CTimeUlvo() = default;
    CTimeUlvo(LONGLONG ticks) : m_Ticks(ticks) {}
    operator LONGLONG() const { return m_Ticks; }

    CTimeUlvo& operator=(LONGLONG ticks)
    {
        m_Ticks = ticks;
        return *this;
    }
    // Parses a time text "hh:mm:ss.mmm dd.MM.yyyy" (the "#", "$" and "/" of the file-name form are
    // read as ":", "." and "."; a double blank as one). Fields the text does not reach keep
    // 00:00:00.000 01.01.1601, so "12:30" is the tick count of 12 h 30 min. The year field ends at
    // any character other than a digit or a blank. A bad text or a date or time out of range
    // (month 13, day 0 or 32, hour 24, ...) gives the null time. Answers the tick count.
    LONGLONG operator=(const CString& text);
    CTimeUlvo& operator+=(LONGLONG ticks)
    {
        m_Ticks += ticks;
        return *this;
    }
    CTimeUlvo& operator-=(LONGLONG ticks)
    {
        m_Ticks -= ticks;
        return *this;
    }

    bool IsNull() const { return m_Ticks == 0; }

    // The current time corrected by the server time shift.
    static CTimeUlvo GetServerTime();
    static CTimeUlvo GetServerTimeShifting();
    // Adds `delta` to the shift (the shift accumulates).
    static void SetServerTimeShifting(CTimeUlvo delta);

    // This universal time as local time into `out` (which may be *this); answers `out`.
    CTimeUlvo& AsLocal(CTimeUlvo& out) const;
    // This local time as universal time into `out`. A local time that occurs twice (the hour the
    // clocks go back) is read as its first occurrence; one that does not occur (the hour skipped)
    // with the offset in force before the change.
    CTimeUlvo& AsUniversal(CTimeUlvo& out) const;
    // Whether this local or universal time falls in summer (daylight-saving) time of the zone.
    BOOL LocalIsSummer() const;
    BOOL UniversalIsSummer() const;
    // The zone's standard name (as "MSK" or "CET"), captured at the first conversion or summer
    // test of the process; empty before it.
    const char* LocalIsTime() const;
    const char* UniversalIsTime() const;

    CTimeRelation Relative(const CTimeUlvo& other) const;
    // Against [b, e], without a validity test: LeftOnly before b, LeftIntersect at b, Inside
    // before e, RightIntersect at e, RightOnly after.
    CTimeRelation Relative(const CTimeUlvoRange& range) const;

    // The calendar fields of the tick count as they are (convert with AsLocal first for local
    // time), written in a view (0: DefaultTimeView).
    std::ostream& StreamAsExist(std::ostream& out, ETimeView view = ETimeView(0)) const;
    CString& StringAsExist(CString& out, ETimeView view = ETimeView(0)) const;

    LONGLONG m_Ticks = 0;
};
static_assert(sizeof(CTimeUlvo) == 8);
static_assert(alignof(CTimeUlvo) == 1);

// The system clock in universal time.
BASETYPES_API CTimeUlvo _Now();

// A duration in ticks.
class BASETYPES_API CTimeUlvoSpan : public CTimeUlvoBase {
public:
    CTimeUlvoSpan() = default;
    CTimeUlvoSpan(LONGLONG ticks) : m_Ticks(ticks) {}
    operator LONGLONG() const { return m_Ticks; }
    CTimeUlvoSpan& operator=(LONGLONG ticks)
    {
        m_Ticks = ticks;
        return *this;
    }

    // "01час.02мин.03сек." for 1 h 2 min 3.004 s, "05сек.250мсек." for 5.25 s: hours, minutes and
    // seconds from the first that is not zero; milliseconds only below an hour.
    CString& String(CString& out) const;

    LONGLONG m_Ticks = 0;
};
static_assert(sizeof(CTimeUlvoSpan) == 8);
static_assert(alignof(CTimeUlvoSpan) == 1);

// An interval [m_Begin, m_End], both ends inclusive. [0, 0] is the null range; a range whose begin
// lies after its end is invalid. Its byte form is the two tick counts, begin first, so it does not
// derive from CTimeUlvoBase (an empty base of the same type as its members' bases would take
// room); it carries the base's type names instead.
class BASETYPES_API CTimeUlvoRange {
public:
    using ETimeView = CTimeUlvoBase::ETimeView;
    using CTimeRelation = CTimeUlvoBase::CTimeRelation;
    using enum CTimeUlvoBase::CTimeRelation::ERelation;

    CTimeUlvoRange() = default;
    CTimeUlvoRange(const CTimeUlvo& begin, const CTimeUlvo& end) : m_Begin(begin), m_End(end) {}

    bool IsNull() const { return m_Begin.m_Ticks == 0 && m_End.m_Ticks == 0; }
    bool IsValid() const { return m_Begin.m_Ticks <= m_End.m_Ticks; }

    CTimeRelation Relative(const CTimeUlvoRange& other) const;
    // Against a point: Empty when this range is invalid or the point null, RightOnly when the
    // range begins after it, LeftOnly when it ends before it, else Contain.
    CTimeRelation Relative(const CTimeUlvo& point) const;

    // Keeps the overlap with `other`, or becomes the null range when they do not overlap.
    CTimeUlvoRange& Intersect(const CTimeUlvoRange& other);
    // The earlier begin and the later end (no validity test).
    CTimeUlvoRange& Union(const CTimeUlvoRange& other);
    CTimeUlvoRange& Union(const CTimeUlvo& point);

    // "[NULL]", "[#Invalid#]", or both ends as local time: "[begin<->end]" in the view; in
    // ViewFields the fields both ends share are written once, outside the brackets.
    std::ostream& Stream(std::ostream& out, ETimeView view = ETimeView(0)) const;
    // The same as a text (at most 63 characters).
    CString& String(CString& out, ETimeView view = ETimeView(0)) const;

    CTimeUlvo m_Begin;
    CTimeUlvo m_End;
};
#pragma pack(pop)
static_assert(sizeof(CTimeUlvoRange) == 16);
static_assert(alignof(CTimeUlvoRange) == 1);

#pragma pack(push, 1)
// The calendar form of a time: the fields of a SYSTEMTIME and the microseconds within the
// millisecond (0 to 999).
class BASETYPES_API CSysTimeUlvo : public SYSTEMTIME {
public:
    using ETimeView = CTimeUlvoBase::ETimeView;

    // All fields zero (the null calendar time).
    CSysTimeUlvo();
    // The calendar fields of the tick count, without zone conversion; a negative count or one past
    // the year 30827 gives the null calendar time.
    CSysTimeUlvo(const CTimeUlvo& time);
    CSysTimeUlvo(const SYSTEMTIME& time);

    // All eight SYSTEMTIME fields zero (the microseconds are not looked at).
    BOOL IsNull() const;

    // The time in a view (0: DefaultTimeView); the null calendar time writes "NULL".
    std::ostream& Stream(std::ostream& out, ETimeView view = ETimeView(0)) const;
    // The same as a text (at most 23 characters).
    CString& String(CString& out, ETimeView view = ETimeView(0)) const;
    // `format` with "yyyy", "yy", "MM", "dd", "hh", "mm", "ss", "zzz" (milliseconds) and "uuu"
    // (microseconds) replaced, in this order, by the zero-padded fields; a null format means
    // "hh:mm:ss.zzz".
    CString& ToString(CString& out, const char* format = nullptr) const;

    WORD wMicroseconds;
};
#pragma pack(pop)
static_assert(sizeof(CSysTimeUlvo) == 18);
