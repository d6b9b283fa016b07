// Percent-encoding of query texts and the readers of their parameters.
#include "runtime/querytext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// ---- UrlEncode / UrlDecode

TEST(UrlEncode, CopiesTheSafeBytesAndEncodesTheRestInLowerCase)
{
    struct Case {
        const char* text;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"azAZ09", "azAZ09"},
        {"~!*()'_.", "~!*()'_."},
        {"-", "%2d"},
        {" ", "%20"},
        {"a+b=c&d", "a%2bb%3dc%26d"},
        {"%", "%25"},
        {"/?#", "%2f%3f%23"},
        {"\xC0\xFF\x80", "%c0%ff%80"}, // Windows-1251 letters
        {"\x01\x7F", "%01%7f"},
    };
    // Each row is checked in both directions, so the table holds just the form the encoder writes.
    // Input that decodes but is not written that way, such as "%2D", belongs to DecodingRules.
    for (const auto& c : cases) {
        EXPECT_EQ(project::UrlEncode(CString(c.text)), c.encoded) << c.text;
        EXPECT_EQ(project::UrlDecode(c.encoded), c.text) << c.encoded;
    }
}

TEST(UrlEncode, GivenLengthEncodesExactlyThoseBytes)
{
    // The zero byte inside shows that the given length counts, not a terminator: four bytes give
    // "a%00b%2d".
    const char data[] = {'a', 0, 'b', '-'};
    EXPECT_EQ(project::UrlEncode(data, 4), "a%00b%2d");
    EXPECT_EQ(project::UrlEncode(data, 1), "a");
    // A length of 0 means no bytes here, whereas FindQueryParam takes 0 as "up to the terminator".
    EXPECT_EQ(project::UrlEncode(data, 0), "");
    EXPECT_EQ(project::UrlEncode(nullptr, 5), "");
}

TEST(UrlEncode, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The first byte is zero, so text must be built with its length; cut at the zero, it would be
    // empty and the comparison would fail.
    const CString text(all);
    const CString encoded = project::UrlEncode(all.data(), static_cast<unsigned>(all.size()));
    EXPECT_EQ(project::UrlDecode(encoded), text);
    // The 70 are 62 letters and digits plus the eight signs ~!*()'_. and the expected length is 70
    // + 558 = 628.
    EXPECT_EQ(encoded.GetLength(), 70 + 186 * 3) << "70 bytes are copied, 186 encoded";
}

TEST(UrlDecode, DecodingRules)
{
    struct Case {
        const char* encoded;
        // A std::string, because "%zz" decodes to a single zero byte that a char pointer could not
        // tell from an empty text.
        std::string text;
    };
    // Two characters after a percent sign are taken whatever they are. In "%%41" these are "%" and
    // "4", giving 0 * 16 + 4 = 4, and the "1" is left as plain text.
    const Case cases[] = {
        {"%2D%2d", "--"},
        {"a+b", "a+b"},
        {"%41%4a%4A", "AJJ"},
        {"%g1", std::string("\x01", 1)},   // a character that is not a digit counts as 0
        {"%zz", std::string("\0", 1)},
        {"abc%", "abc%"},                   // too short: copied as it stands
        {"abc%4", "abc%4"},
        {"%%41", std::string("\x04", 1) + "1"},
        {"100%25", "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(project::UrlDecode(c.encoded).toStdString(), c.text) << c.encoded;
}

// ---- FindQueryParam

struct Found {
    int result;
    std::string value; // "<none>" when no value position was given
    // Offset of the cursor from the start of the text after the call.
    std::ptrdiff_t cursorAt;
};

Found find(const char* text, const char* key, int length = 0)
{
    const char* cursor = text;
    // The start values are ones no correct answer contains, so a call that leaves the outputs
    // alone is noticed. For a parameter without "=" the function must set the pointer to null and
    // the length to 0 itself.
    const char* value = reinterpret_cast<const char*>(1);
    int valueLength = -1;
    Found f;
    f.result = FindQueryParam(&cursor, length, key, &valueLength, &value);
    f.value = value ? std::string(value, static_cast<std::size_t>(valueLength)) : "<none>";
    if (!value) {
        EXPECT_EQ(valueLength, 0);
    }
    f.cursorAt = cursor - text;
    return f;
}

TEST(FindQueryParam, Rules)
{
    struct Case {
        const char* text;
        const char* key;
        int result;
        const char* value;
        std::ptrdiff_t cursorAt;
    };
    // A found parameter leaves the cursor on the separator behind it, a missing one at the end of
    // the text. In "?cmd=read&block=1" the key "cmd" stops at 9, the position of "&", and "bl"
    // runs on to 17. An empty value ("?a=") differs from no value ("?flag"): the first gives a
    // pointer with length 0, the second a null pointer.
    const Case cases[] = {
        // the text before the first separator is never a parameter
        {"host=a&gid=5", "host", 0, "<none>", 12},
        {"host=a&gid=5", "gid", 1, "5", 12},
        {"?cmd=read&block=1", "cmd", 1, "read", 9},
        {"?cmd=read&block=1", "block", 1, "1", 17},
        // keys match whole names, never a prefix of one
        {"?cmd=read&block=1", "bl", 0, "<none>", 17},
        {"?gidx=1&gid=5", "gid", 1, "5", 13},
        {"?gidx=1", "gid", 0, "<none>", 7},
        {"?gid&gid=2", "gid", 1, "<none>", 4},
        {"?cmd=read&block=1", "blocks", 0, "<none>", 17},
        {"?a=&b=2", "a", 1, "", 3},
        {"?flag&x=3", "flag", 1, "<none>", 5},
        {"?x=a=b", "x", 1, "a=b", 6}, // the value starts behind the first "="
        // "?" first, "&" only without one
        {"a&b=1?c=2&b=3", "b", 1, "3", 13},
        {"a&b=1&c=2", "b", 1, "1", 5},
        // no "?" and no "&": no parameters
        {"a=1", "a", 0, "<none>", 3},
        {"a=1", nullptr, 0, "<none>", 3},
        {"", "a", 0, "<none>", 0},
        // a null key matches the first parameter
        {"?first=1&second=2", nullptr, 1, "1", 8},
        {"x?", nullptr, 1, "<none>", 2}, // the empty parameter behind a final "?"
        {"?&k=v", "", 1, "<none>", 1},   // the empty key matches the first (empty) parameter
        // the key must lie within the parameter
        {"?a&b=1", "a&b", 0, "<none>", 6},
    };
    for (const auto& c : cases) {
        const Found f = find(c.text, c.key);
        EXPECT_EQ(f.result, c.result) << c.text << " key " << (c.key ? c.key : "(null)");
        EXPECT_EQ(f.value, c.value) << c.text << " key " << (c.key ? c.key : "(null)");
        EXPECT_EQ(f.cursorAt, c.cursorAt) << c.text << " key " << (c.key ? c.key : "(null)");
    }
}

TEST(FindQueryParam, GivenLengthLimitsTheScan)
{
    const char* text = "?a=12345&b=2";
    EXPECT_EQ(find(text, "a", 0).value, "12345");
    // The first five characters are "?a=12", so the value is cut in the middle.
    EXPECT_EQ(find(text, "a", 5).value, "12") << "the value ends at the given length";
    // Eight characters end just before "&b=2", so the scan stops at 8 without a match.
    EXPECT_EQ(find(text, "b", 8).result, 0) << "parameters beyond the length are not seen";
    EXPECT_EQ(find(text, "b", 8).cursorAt, 8);
    EXPECT_EQ(find(text, "b", 100).value, "2") << "a zero byte ends the scan within a longer length";
    EXPECT_EQ(find(text, "b", -3).value, "2") << "a negative length reads up to the terminator";

    // Nothing beyond the given length is read: the buffer has no terminator.
    const char raw[] = {'?', 'k', '=', 'v'};
    const char* cursor = raw;
    const char* value = nullptr;
    int valueLength = 0;
    EXPECT_EQ(FindQueryParam(&cursor, 4, "k", &valueLength, &value), 1);
    EXPECT_EQ(std::string(value, valueLength), "v");
    EXPECT_EQ(cursor, raw + 4);
}

TEST(FindQueryParam, CursorWalksThroughTheParameters)
{
    const char* text = "?a=1&b=2&c";
    const char* cursor = text;
    const char* value = nullptr;
    int valueLength = 0;
    std::string seen;
    // The null key matches whichever parameter comes next, and the cursor stays on the "&" in
    // front of the following one, so repeated calls visit them in order. At the end of the text
    // the answer is 0 and the loop ends. "c" has no value and is noted as "-".
    while (FindQueryParam(&cursor, 0, nullptr, &valueLength, &value))
        seen += std::string(value ? value : "-", value ? valueLength : 1) + ";";
    EXPECT_EQ(seen, "1;2;-;");
    EXPECT_EQ(cursor, text + std::strlen(text));
}

TEST(FindQueryParam, NullArgumentsAreHarmless)
{
    // A null cursor and a cursor to a null text both answer 0. The outputs are optional: with both
    // null the parameter is still found.
    EXPECT_EQ(FindQueryParam(nullptr, 0, "a", nullptr, nullptr), 0);
    const char* none = nullptr;
    EXPECT_EQ(FindQueryParam(&none, 0, "a", nullptr, nullptr), 0);
    const char* text = "?a=1";
    EXPECT_EQ(FindQueryParam(&text, 0, "a", nullptr, nullptr), 1);
}

// ---- GetQueryParam / GetQueryParamInt

TEST(GetQueryParam, ValuesAndDefaults)
{
    struct Case {
        const char* text;
        const char* key;
        const char* defaultValue;
        const char* result;
    };
    // The default stands in just for a missing parameter or a null text. A parameter that is
    // present with an empty value or none gives "", unlike GetQueryParamInt, which answers the
    // default there.
    const Case cases[] = {
        {"?cmd=read&block=1", "cmd", "x", "read"},
        {"?cmd=read&block=1", "other", "x", "x"},
        {"?cmd=read&block=1", "other", nullptr, ""},
        {"?a=&b=2", "a", "x", ""},
        {"?flag&x=3", "flag", "x", ""},
        {"host=a&gid=5", "host", "none", "none"},
        {nullptr, "a", "d", "d"},
    };
    for (const auto& c : cases) {
        // The old contents show that each outcome, the empty one included, replaces what was in
        // the string.
        CString out("old");
        // The addresses are compared because the function must answer the caller's own string, not
        // a copy.
        EXPECT_EQ(&GetQueryParam(out, c.text, c.key, c.defaultValue), &out);
        EXPECT_EQ(out, c.result) << (c.text ? c.text : "(null)") << " key " << c.key;
    }
}

TEST(GetQueryParamInt, DecimalValuesAndDefaults)
{
    struct Case {
        const char* text;
        const char* key;
        int result;
    };
    // The default -7 is no row's real value, so a row expecting it proves that the default was
    // used. Numbers beyond the range of int stop at its limits. The lowest int is written as
    // -2147483647 - 1 because 2147483648 alone does not fit an int.
    const Case cases[] = {
        {"host=a&gid=5", "gid", 5},
        {"?a=&b=2", "a", -7},      // empty value: the default
        {"?a=&b=2", "b", 2},
        {"?a", "a", -7},           // no value: the default
        {"?x=1", "a", -7},         // no parameter: the default
        {"?a=  -12", "a", -12},
        {"?a=+33xyz", "a", 33},
        {"?a=abc", "a", 0},        // a value without digits reads as 0
        {"?a=99999999999", "a", 2147483647},
        {"?a=-99999999999", "a", -2147483647 - 1},
        {"?a=-2147483648", "a", -2147483647 - 1},
        {"?a=2147483647", "a", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetQueryParamInt(c.text, c.key, -7), c.result) << c.text;
    EXPECT_EQ(GetQueryParamInt(nullptr, "a", 4), 4);
}

} // namespace
