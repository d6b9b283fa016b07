// The two orders of names with numbers: the library's alphanumeric order (text and byte forms)
// and the platform's logical order.
#include "widgets/naturalorder.h"

#include "platform/mfc/cstring.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

struct Case {
    const char* left; // UTF-8
    const char* right;
    int order;        // the sign of the result
};

} // namespace

TEST(AlphaNumOrder, TextFormCases)
{
    const Case cases[] = {
        {"a2", "a10", -1},       {"x9", "x10", -1},       {"10", "9", 1},          {"1a", "a1", -1},
        {"B", "a", -1},          {"Ё", "А", -1},          {"я", "ё", -1},          {"ab", "abc", -1},
        {"", "a", -1},           {"a1", "a1", 0},         {"a01b", "a1b", -1},     {"", "", 0},
        {"item 2", "item 10", -1}, {"Tank 7 level", "Tank 12 level", -1}, {"a1b2", "a1b10", -1},
        // Runs beyond 32 bits compare by value, never by an overflowing number.
        {"n12345678901234567890", "n12345678901234567891", -1},
        {"n99999999999999999999", "n100000000000000000000", -1},
        {"n4294967296", "n4294967295", 1},
        {"n000000000000000000007", "n7", 1}, // equal values; the longer run orders later here
        {"n10000000000", "n9", 1},
        // A superscript is no digit: the runs stop before it.
        {"1²", "12", -1},
        // Digits of another script are digits.
        {"a٣", "a10", -1},
        // Regular-expression and markup characters are plain characters.
        {"(a", "a", -1},        {"<b>", "&amp;", 1},
    };
    for (const Case& c : cases) {
        const QString l = QString::fromUtf8(c.left);
        const QString r = QString::fromUtf8(c.right);
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(sign(alphaNumCompareString(l, r)), c.order);
        EXPECT_EQ(sign(alphaNumCompareString(r, l)), -c.order);
    }
    EXPECT_EQ(alphaNumCompareString(QStringLiteral("10"), QStringLiteral("9")), 1) << "the difference of the values";
}

TEST(AlphaNumOrder, ByteFormCases)
{
    // Windows-1251: 0xC0 is the capital A of the Cyrillic alphabet.
    const Case cases[] = {
        {"\xC0", "A", -1},      {"a2", "a10", -1}, {"x\xC0" "1", "x\xC0" "2", -1}, {"ab", "abc", -1},
        {"1a", "a1", -1},       {"a01b", "a1b", -1}, {"n99999999999999999999", "n100000000000000000000", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(sign(alphaNumCompareString(c.left, c.right)), c.order);
        EXPECT_EQ(sign(alphaNumCompareString(c.right, c.left)), -c.order);
    }
    EXPECT_EQ(alphaNumCompareString(static_cast<const char*>(nullptr), ""), 0);
    EXPECT_EQ(alphaNumCompareString("", static_cast<const char*>(nullptr)), 0);
    EXPECT_LT(alphaNumCompareString(static_cast<const char*>(nullptr), "a"), 0);
}

TEST(NaturalOrder, ThePlatformsLogicalOrderInEachForm)
{
    EXPECT_LT(naturalCompareString(QStringLiteral("file2"), QStringLiteral("File10")), 0);
    EXPECT_EQ(naturalCompareString(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
    EXPECT_LT(naturalCompareString(QStringLiteral("Насос 9"), QStringLiteral("насос 10")), 0);
    EXPECT_LT(naturalCompareString("file2", "File10"), 0);
    EXPECT_LT(naturalCompareString("\xCD\xE0\xF1\xEE\xF1 9", "\xED\xE0\xF1\xEE\xF1 10"), 0) << "Windows-1251 text";
    EXPECT_EQ(naturalCompareString(static_cast<const char*>(nullptr), ""), 0);
    EXPECT_LT(naturalCompareString(CString("item2"), CString("ITEM10")), 0);
    EXPECT_GT(naturalCompareString(CString("b"), CString("A")), 0);
}
