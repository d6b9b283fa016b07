/*
 * Fixes the order given by the logical text comparison: case is ignored, runs of digits count by
 * value, and punctuation comes before digits, digits before letters. The table of pairs goes
 * through expectOrder, which repeats each pair over the 8-bit and UTF-16 entry points. The sort
 * test then uses the comparison as a sorting rule on both kinds of text and expects one and the
 * same list. The last test passes UTF-16 directly, because its texts have no Windows-1251 form.
 */
#include "platform/mfc/codepage.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/tests/printers.h"
#include "platform/mfc/strcmplogical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::u16string u16(const char* utf8)
{
    // Going through the code page gives the wide text the same characters as the CString from
    // ansi(), so both forms can share one expected result.
    return cp1251::toUtf16(cp1251::fromUtf8(utf8)); // the test texts all fit Windows-1251
}

CString ansi(const char* utf8)
{
    return CString(cp1251::fromUtf8(utf8));
}

// Every form must agree: UTF-16 views, UTF-16 pointers, 8-bit pointers and CString.
void expectOrder(const char* a, const char* b, int expected)
{
    SCOPED_TRACE(std::string(a) + " vs " + b);
    const std::u16string wa = u16(a), wb = u16(b);
    const CString ca = ansi(a), cb = ansi(b);
    EXPECT_EQ(win::StrCmpLogical(wa, wb), expected);
    // Swapping the arguments must flip the sign, and since values are matched exactly, results
    // have to be -1, 0 or 1.
    EXPECT_EQ(win::StrCmpLogical(wb, wa), -expected);
    EXPECT_EQ(StrCmpLogicalW(wa.c_str(), wb.c_str()), expected);
    // The CString arguments become const char* through the implicit conversion of the class.
    EXPECT_EQ(StrCmpLogicalA(ca, cb), expected);
    EXPECT_EQ(win::StrCmpLogical(ca, cb), expected);
    EXPECT_EQ(win::StrCmpLogical(cb, ca), -expected);
}

TEST(StrCmpLogical, PairsOfTexts)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Leading zeros are a tie-break. In "a01b" against "a1c" both numbers are 1, so b before c
    // decides and gives -1. In "a1b01" against "a01b1" the rest is equal, and the first number
    // pair, 1 against 01, gives 1; the second pair would say the opposite but is not consulted.
    // The 20- and 21-digit rows rule out converting the digits to a 64-bit integer.
    const Case cases[] = {
        {"", "", 0},
        {"a", "a", 0},
        {"a", "b", -1},
        {"", "a", -1},
        {"page", "page1", -1},          // a prefix orders first
        {"page2", "page10", -1},        // numbers by value
        {"page10", "page9", 1},
        {"Page1", "page2", -1},
        {"abc", "ABC", 0},              // case is ignored
        {"ёлка", "ЁЛКА", 0},
        {"Общая", "общая", 0},
        {"file1", "file1a", -1},
        {"x2y10", "x2y9", 1},
        {"1", "a", -1},                 // numbers before letters
        {"9", "a", -1},
        {"_a", "1a", -1},               // punctuation before numbers
        {" ", "0", -1},
        {"z", "а", -1},                 // Latin before Cyrillic
        {"е", "ё", -1},                 // ё right after е
        {"ё", "ж", -1},
        {"я", "ё", 1},
        {"a99", "a100", -1},
        {"x12345678901234567890", "x12345678901234567891", -1}, // longer than any machine word
        {"x99999999999999999999", "x100000000000000000000", -1},
        {"a01", "a1", -1},              // equal numbers: more leading zeros first
        {"a001", "a01", -1},
        {"a0", "a00", 1},
        {"a01b", "a1c", -1},            // ...but only when nothing else differs
        {"a01c", "a1b", 1},
        {"a1b01", "a01b1", 1},          // the first pair that differs in zeros decides
        {"v1.10", "v1.9", 1},
        {"1.txt", "01.txt", 1},
    };
    for (const Case& c : cases)
        expectOrder(c.a, c.b, c.expected);
}

TEST(StrCmpLogical, NullTextIsEmpty)
{
    // Null equals an empty text and comes before a text with characters, in both the wide and the
    // 8-bit form.
    EXPECT_EQ(StrCmpLogicalW(nullptr, nullptr), 0);
    EXPECT_EQ(StrCmpLogicalW(nullptr, u""), 0);
    EXPECT_EQ(StrCmpLogicalW(nullptr, u"a"), -1);
    EXPECT_EQ(StrCmpLogicalW(u"a", nullptr), 1);
    EXPECT_EQ(StrCmpLogicalA(nullptr, ""), 0);
    EXPECT_EQ(StrCmpLogicalA("a", nullptr), 1);
}

TEST(StrCmpLogical, SortsAListAsTheShellDoes)
{
    const std::vector<const char*> input = {"Общая", "page2", "page10", "Page1", "10", "2", "общая 3",
                                            "Общая 20", "_tmp", "Ёлка", "Ель"};
    // "Общая" is a prefix of the two numbered entries once case is ignored, so it comes first, and
    // 3 precedes 20 by value. "Ель" stands before "Ёлка" because the first letters already differ.
    const std::vector<std::string> expected = {"_tmp", "2", "10", "Page1", "page2", "page10",
                                               "Ель", "Ёлка", "Общая", "общая 3", "Общая 20"};

    std::vector<CString> ansiList;
    for (const char* s : input)
        ansiList.push_back(ansi(s));
    // The "< 0" is essential: the sort needs a true or false answer, and the raw result would
    // count both -1 and 1 as true, leaving no valid order.
    std::stable_sort(ansiList.begin(), ansiList.end(),
                     [](const CString& a, const CString& b) { return win::StrCmpLogical(a, b) < 0; });
    std::vector<std::string> gotAnsi;
    for (const CString& s : ansiList)
        gotAnsi.push_back(cp1251::toUtf8(s.view()));
    EXPECT_EQ(gotAnsi, expected);

    std::vector<std::u16string> wideList;
    for (const char* s : input)
        wideList.push_back(u16(s));
    // The same input and rule on UTF-16 must end in the same order as the 8-bit list.
    std::stable_sort(wideList.begin(), wideList.end(),
                     [](const std::u16string& a, const std::u16string& b) { return win::StrCmpLogical(a, b) < 0; });
    std::vector<std::string> gotWide;
    for (const std::u16string& s : wideList)
        gotWide.push_back(cp1251::toUtf8(cp1251::fromUtf16(s)));
    EXPECT_EQ(gotWide, expected);
}

TEST(StrCmpLogical, CharactersOutsideTheCodePage)
{
    EXPECT_EQ(win::StrCmpLogical(u"ÄRGER", u"ärger"), 0); // case folding beyond Windows-1251
    EXPECT_EQ(win::StrCmpLogical(u"ΣΟΦΙΑ", u"σοφια"), 0);
    // Each emoji is a surrogate pair. The first halves are equal, so the second ones decide:
    // 0xDE00 is below 0xDE01.
    EXPECT_EQ(win::StrCmpLogical(u"a\xD83D\xDE00", u"a\xD83D\xDE01"), -1);
}

} // namespace
