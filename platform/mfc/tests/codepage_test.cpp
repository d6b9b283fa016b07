// The Windows-1251 conversions against Python's cp1251 codec, for every byte and every character
// of the Basic Multilingual Plane.
#include "platform/mfc/codepage.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Runs a Python script and answers its output split into lines of integers.
std::vector<std::vector<long>> runPython(const std::string& script)
{
    const std::string path = testenv::root() + "/codec.py";
    std::ofstream(path) << script;
    std::vector<std::vector<long>> rows;
    FILE* p = ::popen(("/usr/bin/python3 " + path).c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run /usr/bin/python3";
        return rows;
    }
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << "python3 failed";
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<long> row;
        long v;
        while (fields >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// byte -> character, -1 where the codec has none.
std::map<int, long> pythonDecodeTable()
{
    std::map<int, long> table;
    for (const auto& row : runPython(R"(
for b in range(256):
    try:
        print(b, ord(bytes([b]).decode('cp1251')))
    except UnicodeDecodeError:
        print(b, -1)
)"))
        table[static_cast<int>(row.at(0))] = row.at(1);
    return table;
}

std::string utf8Of(long cp)
{
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(Codepage1251, EveryByteDecodesAsPythonDoes)
{
    const auto table = pythonDecodeTable();
    ASSERT_EQ(table.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, char(b));
        long expected = table.at(b);
        if (b == 0x98) {
            // Undefined in the code page (Python refuses it); kept as U+0098 so it survives.
            EXPECT_EQ(expected, -1);
            expected = 0x98;
        }
        EXPECT_EQ(cp1251::toUnicode(static_cast<unsigned char>(b)), expected);
        EXPECT_EQ(cp1251::toUtf16(byte), std::u16string(1, char16_t(expected)));
        EXPECT_EQ(cp1251::toUtf8(byte), utf8Of(expected));
        bool lost = true;
        EXPECT_EQ(cp1251::fromUtf8(utf8Of(expected), lost), byte);
        EXPECT_FALSE(lost);
        EXPECT_EQ(cp1251::fromUtf16(std::u16string(1, char16_t(expected)), lost), byte);
        EXPECT_FALSE(lost);
    }

    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(cp1251::fromUtf8(cp1251::toUtf8(all)), all);
    EXPECT_EQ(cp1251::fromUtf16(cp1251::toUtf16(all)), all);
}

TEST(Codepage1251, EveryCharacterEncodesAsPythonDoes)
{
    std::map<long, long> encodable; // character -> byte
    for (const auto& row : runPython(R"(
for c in range(0x10000):
    if 0xD800 <= c < 0xE000:
        continue
    try:
        print(c, chr(c).encode('cp1251')[0])
    except UnicodeEncodeError:
        pass
)"))
        encodable[row.at(0)] = row.at(1);
    ASSERT_EQ(encodable.size(), 255u);
    for (long c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        const auto it = encodable.find(c);
        long expected = it == encodable.end() ? -1 : it->second;
        if (c == 0x98)
            expected = 0x98; // our round trip of the undefined byte
        ASSERT_EQ(cp1251::fromUnicode(char32_t(c)), expected) << "U+" << std::hex << c;
        bool lost = false;
        const std::string got = cp1251::fromUtf16(std::u16string(1, char16_t(c)), lost);
        ASSERT_EQ(got, expected < 0 ? std::string("?") : std::string(1, char(expected))) << std::hex << c;
        ASSERT_EQ(lost, expected < 0) << std::hex << c;
    }
}

TEST(Codepage1251, CaseTablesMatchPython)
{
    const auto rows = runPython(R"(
def mapped(b, f):
    u = f(bytes([b]).decode('cp1251'))
    try:
        return u.encode('cp1251')[0] if len(u) == 1 else b
    except UnicodeEncodeError:
        return b
for b in range(256):
    if b != 0x98:
        print(b, mapped(b, str.upper), mapped(b, str.lower))
)");
    ASSERT_EQ(rows.size(), 255u);
    for (const auto& row : rows) {
        const char c = char(row.at(0));
        EXPECT_EQ(static_cast<unsigned char>(cp1251::toUpper(c)), row.at(1)) << "byte " << row.at(0);
        EXPECT_EQ(static_cast<unsigned char>(cp1251::toLower(c)), row.at(2)) << "byte " << row.at(0);
    }
    EXPECT_EQ(cp1251::toUpper('\x98'), '\x98');
    EXPECT_EQ(cp1251::toLower('\x98'), '\x98');
}

TEST(Codepage1251, LossIsReported)
{
    struct Case {
        const char* utf8;
        const char* expected;
        bool lost;
    };
    const Case cases[] = {
        {"", "", false},
        {"plain", "plain", false},
        {"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", false},
        {"a€b", "a\x88" "b", false},
        {"a\xE4\xB8\xAD" "b", "a?b", true},          // a Chinese character
        {"\xF0\x9F\x98\x80", "?", true},              // outside the BMP: one '?'
        {"\xC0\xAF", "??", true},                      // overlong form
        {"\xE2\x82", "?", true},                       // cut short
        {"\xE2\x82" "x", "?x", true},
        {"\xED\xA0\x80", "???", true},                 // an encoded surrogate
        {"\xF4\x90\x80\x80", "????", true},            // beyond U+10FFFF
        {"\x80", "?", true},                           // stray continuation byte
        {"\xFF", "?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        bool lost = !c.lost;
        EXPECT_EQ(cp1251::fromUtf8(c.utf8, lost), c.expected);
        EXPECT_EQ(lost, c.lost);
        EXPECT_EQ(cp1251::fromUtf8(c.utf8), c.expected);
    }

    bool lost = false;
    EXPECT_EQ(cp1251::fromUtf16(u"a\xD83D\xDE00z", lost), "a?z"); // a pair gives one '?'
    EXPECT_TRUE(lost);
    EXPECT_EQ(cp1251::fromUtf16(std::u16string(u"a") + char16_t(0xDC00) + u"b", lost), "a?b");
    EXPECT_TRUE(lost);
    EXPECT_EQ(cp1251::fromUtf16(std::u16string(1, char16_t(0xD800)), lost), "?");
    EXPECT_TRUE(lost);
    EXPECT_EQ(cp1251::fromUtf16(u"Ёж", lost), "\xA8\xE6");
    EXPECT_FALSE(lost);
}

} // namespace
