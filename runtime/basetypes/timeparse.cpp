// Reading a time text "hh:mm:ss.mmm dd.MM.yyyy".
#include "runtime/basetypes/timeulvo.h"

#include "platform/win/time.h"

namespace {

enum Field { Hour, Minute, Second, MSecond, Day, Month, Year, FieldCount };

// The separator that ends each field and leads to the next one.
constexpr char kSeparatorAfter[FieldCount] = {':', ':', '.', ' ', '.', '.', ' '};

// The tick count of a text, or 0 when the text is bad or names no valid date and time.
LONGLONG parse(const CString& source)
{
    if (source.IsEmpty())
        return 0;
    CString text(source);
    text.Replace("  ", " ");
    text.Replace('#', ':');
    text.Replace('$', '.');
    text.Replace('/', '.');

    // Fields not reached keep these values.
    unsigned value[FieldCount] = {0, 0, 0, 0, 1, 1, 1601};
    int field = Hour;
    value[field] = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            value[field] = value[field] * 10 + static_cast<unsigned>(c - '0');
            if (value[field] > 0xFFFF)
                return 0; // not a 16-bit calendar field: refuse rather than wrap
            continue;
        }
        if (field == Year) {
            if (c == ' ')
                return 0;
            break; // the rest after the year is not read
        }
        if (c != kSeparatorAfter[field])
            return 0;
        ++field;
        value[field] = 0;
    }

    SYSTEMTIME st{};
    st.wHour = static_cast<WORD>(value[Hour]);
    st.wMinute = static_cast<WORD>(value[Minute]);
    st.wSecond = static_cast<WORD>(value[Second]);
    st.wMilliseconds = static_cast<WORD>(value[MSecond]);
    st.wDay = static_cast<WORD>(value[Day]);
    st.wMonth = static_cast<WORD>(value[Month]);
    st.wYear = static_cast<WORD>(value[Year]);
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft))
        return 0;
    return static_cast<LONGLONG>(win::fileTimeTicks(ft));
}

} // namespace

LONGLONG CTimeUlvo::operator=(const CString& text)
{
    m_Ticks = parse(text);
    return m_Ticks;
}
