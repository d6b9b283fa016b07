// Percent-encoding of query texts and the readers of their parameters.
#include "runtime/querytext.h"

#include "platform/win/percentcode.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

// The ranges are spelled out instead of asking isalnum, whose answer depends on the locale. Bytes
// above 127 arrive as 128 to 255 and end in the default case; so does '-', which is written as
// "%2d".
bool copiedAsItIs(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    switch (c) {
    case '~': case '!': case '*': case '(': case ')': case '\'': case '_': case '.':
        return true;
    default:
        return false;
    }
}

// The value of a digit of an escape; any other character counts as 0 (what peers have always
// been answered).
int digitValue(char c)
{
    // hexValue answers a negative number for a character that is no hexadecimal digit, so "%4G"
    // decodes as 4 * 16 + 0 = 64, an '@'.
    const int v = win::text::hexValue(c);
    return v < 0 ? 0 : v;
}

// Bounded by `end` because a parameter inside the text has no terminating zero. Null when the byte
// is absent or the range is empty.
const char* findByte(const char* from, const char* end, char c)
{
    return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

} // namespace

namespace project {

CString UrlEncode(const char* data, unsigned length)
{
    // The query form: peers read it as it is.
    static constexpr win::text::PercentForm kQueryForm{[](unsigned char c, bool) { return copiedAsItIs(c); }, false};
    if (!data)
        return CString();
    return CString(win::text::percentEncode(std::string_view(data, length), kQueryForm));
}

CString UrlEncode(const CString& text) { return UrlEncode(text.GetString(), static_cast<unsigned>(text.GetLength())); }

CString UrlDecode(CString text)
{
    const std::string_view in = text.view();
    std::string out;
    // An escape shrinks from three characters to one, so the input size is always enough room.
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Both digits must lie inside the text: in "a%4" the "%" is at i = 1 and 1 + 2 < 3 fails,
        // so it is copied.
        if (in[i] == '%' && i + 2 < in.size()) {
            out += static_cast<char>(digitValue(in[i + 1]) * 16 + digitValue(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return CString(std::move(out));
}

} // namespace project

int FindQueryParam(const char** cursor, int length, const char* key, int* valueLength, const char** value)
{
    if (valueLength)
        *valueLength = 0;
    if (value)
        *value = nullptr;
    if (!cursor || !*cursor)
        return 0;
    const char* text = *cursor;
    const std::size_t size = length > 0 ? ::strnlen(text, static_cast<std::size_t>(length)) : std::strlen(text);
    const char* end = text + size;

    // A "?" wins even when an "&" stands before it: in "a=1&b=2?c=3" the only parameter is c.
    const char* separator = findByte(text, end, '?');
    if (!separator)
        separator = findByte(text, end, '&');
    if (!separator) {
        *cursor = end;
        return 0;
    }
    const std::size_t keyLength = key ? std::strlen(key) : 0;
    while (separator < end) {
        // In "?gid=5&x=1" the first pass takes "gid=5" and stops at the "&", which then is the
        // separator in front of "x=1".
        const char* start = separator + 1;
        const char* stop = findByte(start, end, '&');
        if (!stop)
            stop = end;
        *cursor = stop;
        const std::size_t segmentLength = static_cast<std::size_t>(stop - start);
        // A key matches the parameter's whole name: "gid" matches "gid=5" and "gid", never "gidx=1".
        const bool named = key && segmentLength >= keyLength && std::memcmp(start, key, keyLength) == 0 &&
                           (segmentLength == keyLength || start[keyLength] == '=');
        if (!key || named) {
            // The search ends at `stop`, so the "=" of a later parameter is not taken. "a=b=c" has
            // the value "b=c".
            if (const char* equals = findByte(start, stop, '=')) {
                if (value)
                    *value = equals + 1;
                if (valueLength)
                    *valueLength = static_cast<int>(stop - (equals + 1));
            }
            return 1;
        }
        separator = stop;
    }
    return 0;
}

CString& GetQueryParam(CString& out, const char* text, const char* key, const char* defaultValue)
{
    const char* cursor = text;
    const char* value = nullptr;
    int valueLength = 0;
    if (text && FindQueryParam(&cursor, 0, key, &valueLength, &value))
        out = CString(value, valueLength);
    else
        out = CString(defaultValue);
    return out;
}

int GetQueryParamInt(const char* text, const char* key, int defaultValue)
{
    CString value;
    // With a null default a missing parameter also gives an empty text, so one test covers both
    // cases.
    GetQueryParam(value, text, key, nullptr);
    if (value.IsEmpty())
        return defaultValue;
    const char* p = value.GetString();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Clamping at each digit holds the magnitude to 2147483648, so the next step reaches at
        // most 21474836489 and cannot overflow. The one above INT_MAX lets "-2147483648" through;
        // without the sign it is cut to INT_MAX below.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    const long long result = negative ? -magnitude : magnitude;
    if (result > INT_MAX)
        return INT_MAX;
    return static_cast<int>(result);
}
