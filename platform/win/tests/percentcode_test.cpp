// Hexadecimal text and the forms of percent-encoding.
#include "platform/win/named.h"
#include "platform/win/percentcode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

bool fileNameByte(unsigned char c, bool first)
{
    if (first && c == '.')
        return false;
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}
constexpr win::text::PercentForm kUpper{fileNameByte, true};
constexpr win::text::PercentForm kLower{fileNameByte, false};

std::string allBytes()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    return all;
}

} // namespace

TEST(HexText, DigitsAndValues)
{
    EXPECT_EQ(win::text::toHex(std::string("\x00\x1f\xA5\xff", 4)), "001fa5ff");
    EXPECT_EQ(win::text::toHex(std::string("\x00\x1f\xA5\xff", 4), true), "001FA5FF");
    EXPECT_EQ(win::text::toHex(""), "");
    EXPECT_EQ(win::text::fromHex("001fA5FF"), std::string("\x00\x1f\xA5\xff", 4));
    EXPECT_EQ(win::text::fromHex(win::text::toHex(allBytes())), allBytes());
    for (const char* bad : {"0", "abc", "0g", "g0", " 1", "1 ", "%41"})
        EXPECT_EQ(win::text::fromHex(bad), std::nullopt) << bad;
    static_assert(win::text::hexValue('f') == 15 && win::text::hexValue('F') == 15 && win::text::hexValue('0') == 0 &&
                  win::text::hexValue('g') == -1 && win::text::hexValue('/') == -1 && win::text::hexValue(':') == -1);
    static_assert(win::text::hexDigit(10, true) == 'A' && win::text::hexDigit(10, false) == 'a' &&
                  win::text::hexDigit(0x1F, true) == 'F');
}

TEST(PercentCode, EncodesWhatTheFormDoesNotLeaveInTheFormsCase)
{
    struct Case {
        std::string bytes;
        const char* upper;
        const char* lower;
    };
    const Case cases[] = {
        {"plain-Name_1.x", "plain-Name_1.x", "plain-Name_1.x"},
        {".hidden", "%2Ehidden", "%2ehidden"}, // a leading "." only
        {"a b/c\\d", "a%20b%2Fc%5Cd", "a%20b%2fc%5cd"},
        {"%", "%25", "%25"},
        {std::string("\0\xff", 2), "%00%FF", "%00%ff"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::text::percentEncode(c.bytes, kUpper), c.upper);
        EXPECT_EQ(win::text::percentEncode(c.bytes, kLower), c.lower);
        EXPECT_EQ(win::text::percentDecodeExact(c.upper, kUpper), c.bytes) << c.upper;
        EXPECT_EQ(win::text::percentDecodeExact(c.lower, kLower), c.bytes) << c.lower;
    }
    EXPECT_EQ(win::text::percentDecodeExact(win::text::percentEncode(allBytes(), kUpper), kUpper), allBytes());
}

TEST(PercentCode, ExactReadingRefusesEveryOtherSpelling)
{
    const char* refused[] = {
        "a%2", "a%", "%4",  // cut short
        "%2e%2E", "%ff",    // digits of the other case
        "%41", "x%2D",      // an escape of a byte that stands as it is
        "a b", ".x", "a%",  // a byte that should have been escaped
        "%G0", "%%41",      // no digits
    };
    for (const char* text : refused)
        EXPECT_EQ(win::text::percentDecodeExact(text, kUpper), std::nullopt) << text;
    EXPECT_EQ(win::text::percentDecodeExact("%2Ex.y", kUpper), ".x.y"); // "." is escaped only first
}

TEST(PercentCode, NamedObjectsUseTheFileNameForm)
{
    // Stored in the runtime folder and shared by every process: this spelling must not change.
    EXPECT_EQ(win::objectFileName("Local\\ulvo.event 1"), "ulvo.event%201");
    EXPECT_EQ(win::objectFileName("..x"), "%2E.x");
    EXPECT_EQ(win::objectNameOfFile("ulvo.event%201"), "ulvo.event 1");
    EXPECT_EQ(win::objectNameOfFile("%2e.x"), std::nullopt);
    EXPECT_EQ(win::objectNameOfFile(""), std::nullopt);
}
