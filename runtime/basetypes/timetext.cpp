// Text forms of times, ranges, relations and durations.
#include "runtime/basetypes/timeulvo.h"

#include "platform/mfc/codepage.h"
#include "platform/win/time.h"

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using View = CTimeUlvoBase::ETimeView;

// Field bits as they stand in the high byte of a view code.
constexpr unsigned kYear = 0x01;
constexpr unsigned kMonth = 0x02;
constexpr unsigned kDay = 0x04;
constexpr unsigned kHour = 0x10;
constexpr unsigned kMinute = 0x20;
constexpr unsigned kSecond = 0x40;
constexpr unsigned kMSecond = 0x80;
constexpr unsigned kTimeFields = kHour | kMinute | kSecond | kMSecond;
constexpr unsigned kDateFields = kDay | kMonth | kYear;
// The sum is 0xF7; bit 0x08 names no field.
constexpr unsigned kAllFields = kTimeFields | kDateFields;

// The width is a minimum, so a longer value is written whole. Formatting in a local buffer leaves
// the fill and base settings of the caller's stream alone.
void pad(std::ostream& out, unsigned value, int width)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*u", width, value);
    out << buffer;
}

// A view code with 0 replaced by the default view; `fromDefault` tells that it was.
DWORD effectiveView(View view, bool& fromDefault)
{
    DWORD code = view;
    // Only the low byte decides. Field bits given without a layout are dropped together with the
    // rest of the code, so FieldHour alone means the default view.
    fromDefault = (code & 0xFF) == 0;
    if (fromDefault)
        code = CTimeUlvoBase::DefaultTimeView;
    return code;
}

// The fields of `fields` (high-byte bits) with a separator only between neighbouring fields.
void writeFields(std::ostream& out, const SYSTEMTIME& t, unsigned fields)
{
    // Each field looks only at its direct neighbour for a separator, and a blank parts the time
    // group from the date group. Hour, minute, day and month give "09:05 07.03"; hour and second
    // without the minute run together as "0907".
    const bool anyTime = (fields & kTimeFields) != 0;
    if (fields & kHour)
        pad(out, t.wHour, 2);
    if (fields & kMinute) {
        if (fields & kHour)
            out << ':';
        pad(out, t.wMinute, 2);
    }
    if (fields & kSecond) {
        if (fields & kMinute)
            out << ':';
        pad(out, t.wSecond, 2);
    }
    if (fields & kMSecond) {
        if (fields & kSecond)
            out << '.';
        pad(out, t.wMilliseconds, 3);
    }
    if (fields & kDay) {
        if (anyTime)
            out << ' ';
        pad(out, t.wDay, 2);
    }
    if (fields & kMonth) {
        if (fields & kDay)
            out << '.';
        else if (anyTime)
            out << ' ';
        pad(out, t.wMonth, 2);
    }
    if (fields & kYear) {
        // After a day without a month neither branch applies, so the year follows the day
        // directly.
        if (fields & kMonth)
            out << '.';
        else if (anyTime && !(fields & kDay))
            out << ' ';
        pad(out, t.wYear, 4);
    }
}

// "hh:mm:ss.mmm dd.MM.yyyy" with the given separators.
void writeFull(std::ostream& out, const SYSTEMTIME& t, char timeSep, char msSep, char dateSep)
{
    pad(out, t.wHour, 2);
    out << timeSep;
    pad(out, t.wMinute, 2);
    out << timeSep;
    pad(out, t.wSecond, 2);
    out << msSep;
    pad(out, t.wMilliseconds, 3);
    out << ' ';
    pad(out, t.wDay, 2);
    out << dateSep;
    pad(out, t.wMonth, 2);
    out << dateSep;
    pad(out, t.wYear, 4);
}

void writeTime(std::ostream& out, const SYSTEMTIME& t)
{
    pad(out, t.wHour, 2);
    out << ':';
    pad(out, t.wMinute, 2);
    out << ':';
    pad(out, t.wSecond, 2);
    out << '.';
    pad(out, t.wMilliseconds, 3);
}

void writeDate(std::ostream& out, const SYSTEMTIME& t)
{
    pad(out, t.wDay, 2);
    out << '.';
    pad(out, t.wMonth, 2);
    out << '.';
    pad(out, t.wYear, 4);
}

// One time in a view code that is not 0.
void writeView(std::ostream& out, const SYSTEMTIME& t, DWORD code, bool fromDefault)
{
    switch (code & 0xFF) {
    case CTimeUlvoBase::ViewTime:
        writeTime(out, t);
        break;
    case CTimeUlvoBase::ViewDate:
        writeDate(out, t);
        break;
    case CTimeUlvoBase::ViewFields:
        // A default view of ViewFields without field bits falls back to the full text. The same
        // code passed explicitly selects no fields and writes nothing.
        if ((code >> 24) == 0 && fromDefault)
            writeFull(out, t, ':', '.', '.');
        else
            writeFields(out, t, code >> 24);
        break;
    case CTimeUlvoBase::ViewTimeDateSafe:
        writeFull(out, t, '#', '$', '$');
        break;
    default:
        writeFull(out, t, ':', '.', '.');
        break;
    }
}

// The stream's text, cut to `limit` characters (the room of the fixed buffers callers rely on).
CString& cut(CString& out, const std::ostringstream& stream, std::size_t limit)
{
    std::string text = stream.str();
    if (text.size() > limit)
        text.resize(limit);
    out = std::move(text);
    return out;
}

// Microseconds are not compared, so two ends that differ by less than a millisecond within the
// same one count as the same time.
bool sameTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
           a.wMilliseconds == b.wMilliseconds;
}

// The unit words of the duration text, in Windows-1251.
struct SpanWords {
    std::string hours = cp1251::fromUtf8("час.");
    std::string minutes = cp1251::fromUtf8("мин.");
    std::string seconds = cp1251::fromUtf8("сек.");
    std::string milliseconds = cp1251::fromUtf8("мсек.");
};

const SpanWords& spanWords()
{
    // Built on the first call and kept until the process ends, so the conversion to Windows-1251
    // runs once and the returned reference stays valid.
    static const SpanWords words;
    return words;
}

} // namespace

// ---- CSysTimeUlvo

CSysTimeUlvo::CSysTimeUlvo() : SYSTEMTIME{}, wMicroseconds(0) {}

CSysTimeUlvo::CSysTimeUlvo(const CTimeUlvo& time) : SYSTEMTIME{}, wMicroseconds(0)
{
    // Must come before the cast to unsigned, which would turn a negative count into a huge one.
    // The fields are already zero, so each early return leaves the null calendar time.
    if (time.m_Ticks < 0)
        return;
    const FILETIME ft = win::toFileTime(static_cast<ULONGLONG>(time.m_Ticks));
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&ft, &st) || st.wYear > 30827)
        return;
    static_cast<SYSTEMTIME&>(*this) = st;
    // The ticks within the millisecond, in tens: a count ending in 4567 gives 456 microseconds,
    // and the last 100-ns digit is dropped.
    wMicroseconds = static_cast<WORD>((time.m_Ticks % CTimeUlvoBase::MSecond) / 10);
}

CSysTimeUlvo::CSysTimeUlvo(const SYSTEMTIME& time) : SYSTEMTIME(time), wMicroseconds(0) {}

// This is not the null test of CTimeUlvo: tick 0 converts to 01.01.1601, which has fields that are
// not zero, so it is written as a date and not as "NULL".
BOOL CSysTimeUlvo::IsNull() const
{
    return wYear == 0 && wMonth == 0 && wDayOfWeek == 0 && wDay == 0 && wHour == 0 && wMinute == 0 &&
                   wSecond == 0 && wMilliseconds == 0
               ? TRUE
               : FALSE;
}

std::ostream& CSysTimeUlvo::Stream(std::ostream& out, ETimeView view) const
{
    if (IsNull())
        return out << "NULL";
    bool fromDefault = false;
    const DWORD code = effectiveView(view, fromDefault);
    writeView(out, *this, code, fromDefault);
    return out;
}

CString& CSysTimeUlvo::String(CString& out, ETimeView view) const
{
    std::ostringstream stream;
    Stream(stream, view);
    // The full view takes 12 + 1 + 10 = 23 characters with a four-digit year. A five-digit year
    // makes 24 and loses its last digit.
    return cut(out, stream, 23);
}

CString& CSysTimeUlvo::ToString(CString& out, const char* format) const
{
    out = format ? format : "hh:mm:ss.zzz";
    char buffer[16];
    // Replaces every occurrence of the token, even inside ordinary words: the "mm" of "summer"
    // becomes the minutes. The inserted text is all digits, so later tokens cannot match in it.
    auto put = [&](const char* token, const char* form, unsigned value) {
        if (out.Find(token) < 0)
            return;
        std::snprintf(buffer, sizeof buffer, form, value);
        out.Replace(token, buffer);
    };
    // Has to run before "yy", which would otherwise match twice inside "yyyy" and turn 2010 into
    // "1010".
    put("yyyy", "%04u", wYear);
    put("yy", "%02u", wYear % 100u);
    put("MM", "%02u", wMonth);
    put("dd", "%02u", wDay);
    put("hh", "%02u", wHour);
    put("mm", "%02u", wMinute);
    put("ss", "%02u", wSecond);
    put("zzz", "%03u", wMilliseconds);
    put("uuu", "%03u", wMicroseconds);
    return out;
}

// ---- CTimeUlvo

std::ostream& CTimeUlvo::StreamAsExist(std::ostream& out, ETimeView view) const
{
    // Through the calendar form a negative count comes out as "NULL".
    CSysTimeUlvo calendar(*this);
    calendar.wMicroseconds = 0;
    return calendar.Stream(out, view);
}

CString& CTimeUlvo::StringAsExist(CString& out, ETimeView view) const
{
    CSysTimeUlvo calendar(*this);
    calendar.wMicroseconds = 0;
    return calendar.String(out, view);
}

// ---- CTimeRelation

std::ostream& CTimeUlvoBase::CTimeRelation::Stream(std::ostream& out) const
{
    static const char* const kNames[] = {"Empty",  "LeftOnly",       "LeftIntersect", "Contain",
                                         "Equal",  "Inside",         "RightIntersect", "RightOnly"};
    // m_Relation is a public number that can hold any value, so it is checked before it is used as
    // an index. The names stand in the order of the ERelation values.
    if (m_Relation >= 0 && m_Relation < 8)
        out << kNames[m_Relation];
    return out;
}

CString& CTimeUlvoBase::CTimeRelation::String(CString& out) const
{
    std::ostringstream stream;
    Stream(stream);
    // The longest name, "RightIntersect", has 14 characters, so no name is cut.
    return cut(out, stream, 19);
}

// ---- CTimeUlvoRange

std::ostream& CTimeUlvoRange::Stream(std::ostream& out, ETimeView view) const
{
    // Has to come before the validity test, because [0, 0] also passes as valid.
    if (IsNull())
        return out << "[NULL]";
    if (!IsValid())
        return out << "[#Invalid#]";
    bool fromDefault = false;
    const DWORD code = effectiveView(view, fromDefault);
    // AsLocal writes into these two, so the range itself stays in universal time. All comparisons
    // below are made on local fields, so "the same date" means the same local date.
    CTimeUlvo localBegin;
    CTimeUlvo localEnd;
    const CSysTimeUlvo begin(m_Begin.AsLocal(localBegin));
    const CSysTimeUlvo end(m_End.AsLocal(localEnd));

    if ((code & 0xFF) != CTimeUlvoBase::ViewFields) {
        out << '[';
        // The resolved code is handed on, not the caller's view, so both ends are written in the
        // layout chosen above.
        begin.Stream(out, static_cast<ETimeView>(code));
        out << "<->";
        end.Stream(out, static_cast<ETimeView>(code));
        return out << ']';
    }

    // For example, FieldHour shifted right by 8 arrives here as leading 0x10, and FieldDay shifted
    // by 16 as trailing 0x04. Masks given by the caller are used as they are: the shared fields
    // show the begin's values without a check that the end agrees.
    unsigned inner = code >> 24;
    unsigned leading = (code >> 16) & 0xFF;
    unsigned trailing = (code >> 8) & 0xFF;
    if ((code & 0xFFFFFF00u) == 0) {
        // Choose: the date both ends share goes behind the brackets, the leading time fields
        // they share in front of them.
        leading = 0;
        trailing = 0;
        if (begin.wYear == end.wYear && begin.wMonth == end.wMonth && begin.wDay == end.wDay) {
            trailing = kDateFields;
            if (sameTime(begin, end)) {
                // Nothing is left for the brackets then, and the text is "[<->]" followed by the
                // time and date.
                trailing |= kTimeFields;
            } else {
                const bool equal[] = {begin.wHour == end.wHour, begin.wMinute == end.wMinute,
                                      begin.wSecond == end.wSecond, begin.wMilliseconds == end.wMilliseconds};
                const unsigned bits[] = {kHour, kMinute, kSecond, kMSecond};
                // Stops at the first field that differs; later fields stay inside the brackets
                // even when equal. 12:30 to 12:45 on 1 July 2010 shares only the hour and gives
                // "12[30:00.000<->45:00.000]01.07.2010".
                for (int i = 0; i < 4 && equal[i]; ++i)
                    leading |= bits[i];
            }
        }
        // Puts each field in exactly one place. With different dates both masks are 0 and each end
        // is written in full.
        inner = kAllFields & ~leading & ~trailing;
    }
    if (leading)
        writeFields(out, begin, leading);
    out << '[';
    writeFields(out, begin, inner);
    out << "<->";
    writeFields(out, end, inner);
    out << ']';
    if (trailing)
        writeFields(out, begin, trailing);
    return out;
}

CString& CTimeUlvoRange::String(CString& out, ETimeView view) const
{
    std::ostringstream stream;
    Stream(stream, view);
    // Two full ends with four-digit years need 51 characters. Masks that repeat fields in front of
    // and behind the brackets can exceed 63 and lose their tail.
    return cut(out, stream, 63);
}

// ---- CTimeUlvoSpan

CString& CTimeUlvoSpan::String(CString& out) const
{
    // Integer division truncates toward zero, so a negative duration gives negative parts.
    const LONGLONG hours = m_Ticks / Hour;
    // Each remainder keeps the sign of the duration: minus 90 minutes splits into -1 hour and -30
    // minutes.
    LONGLONG rest = m_Ticks % Hour;
    const LONGLONG minutes = rest / Min;
    rest %= Min;
    const LONGLONG seconds = rest / Second;
    rest %= Second;
    const SpanWords& words = spanWords();
    out.Empty();
    if (hours != 0)
        out.AppendFormat("%02d%s", static_cast<int>(hours), words.hours);
    // Once a larger unit is written the smaller ones follow even when zero, so exactly one hour
    // reads "01час.00мин.00сек.".
    if (minutes != 0 || hours != 0)
        out.AppendFormat("%02d%s", static_cast<int>(minutes), words.minutes);
    if (seconds != 0 || minutes != 0 || hours != 0)
        out.AppendFormat("%02d%s", static_cast<int>(seconds), words.seconds);
    // Below an hour this part is always written, so a zero duration gives "000мсек." and not an
    // empty text. Ticks short of a millisecond are dropped.
    if (hours == 0)
        out.AppendFormat("%03d%s", static_cast<int>(rest / MSecond), words.milliseconds);
    return out;
}
