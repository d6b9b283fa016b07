/*
 * Pins down how CString builds, compares, searches, edits, trims and tokenizes text, by exact
 * results on small inputs. Many tests walk a table of cases and open a SCOPED_TRACE per row, so a
 * failure names the row it came from. Out-of-range indexes, negative counts and null pointers are
 * ordinary inputs here, each with a definite expected result. Cyrillic expectations pass through
 * ru(), because lengths and positions count bytes and the UTF-8 literals hold two bytes per
 * Cyrillic letter where the class text holds one.
 */
#include "platform/mfc/codepage.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/tests/printers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

// Test texts are written in UTF-8 and held as Windows-1251, as the suite holds them.
CString ru(const char* utf8)
{
    return CString(cp1251::fromUtf8(utf8));
}

TEST(CString, Construction)
{
    EXPECT_TRUE(CString().IsEmpty());
    // The cast picks the const char* form. The class also takes const unsigned char*, and a bare
    // nullptr could convert to either.
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(CString("abc"), "abc");
    EXPECT_EQ(CString("abcdef", 3), "abc");
    EXPECT_EQ(CString("a\0b", 3).GetLength(), 3); // bytes are kept as they are, zero included
    // A negative length gives an empty text. Taken as an unsigned size it would turn into a huge
    // count and read far past the literal.
    EXPECT_TRUE(CString("abc", -1).IsEmpty());
    // The null pointer decides here, whatever length is claimed for it.
    EXPECT_TRUE(CString(nullptr, 5).IsEmpty());
    EXPECT_EQ(CString('x', 3), "xxx");
    EXPECT_EQ(CString('x'), "x");
    EXPECT_TRUE(CString('x', 0).IsEmpty());
    EXPECT_TRUE(CString('x', -2).IsEmpty());
    EXPECT_EQ(CString(std::string("std")), "std");
    // In Windows-1251 0xC0 is the capital А and 0xE0 the small а; the final 0 ends the text.
    const unsigned char bytes[] = {0xC0, 0xE0, 0};
    EXPECT_EQ(CString(bytes), ru("Аа"));
}

TEST(CString, AssignmentAndConcatenation)
{
    CString s;
    s = "one";
    EXPECT_EQ(s, "one");
    // Assigning null has to drop the old text, so s holds "one" at this point.
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s = 'c';
    EXPECT_EQ(s, "c");
    s = std::string("str");
    EXPECT_EQ(s, "str");

    const CString a("ab");
    EXPECT_EQ(a + CString("cd"), "abcd");
    EXPECT_EQ(a + "cd", "abcd");
    EXPECT_EQ("cd" + a, "cdab");
    // The class converts to const char* by itself, so char plus CString could also compile as
    // pointer arithmetic, moving the address by 99 for 'c'. These two lines show that the joining
    // operators are chosen on both sides.
    EXPECT_EQ(a + 'c', "abc");
    EXPECT_EQ('c' + a, "cab");
    EXPECT_EQ(a + static_cast<const char*>(nullptr), "ab");
    EXPECT_EQ(a + std::string("!"), "ab!");
    // Mixes the operand kinds in one chain, where each step works on the temporary made by the
    // step before.
    EXPECT_EQ(CString("x") + a + "y" + 'z', "xabyz");

    CString t("ab");
    t += "cd";
    t += 'e';
    t += CString("f");
    t += static_cast<const char*>(nullptr);
    EXPECT_EQ(t, "abcdef");
    // Source and destination share one buffer. Growing it may move the text that is still to be
    // copied, and the source length must be the 6 from before the append, not the growing one.
    t += t; // appending itself
    EXPECT_EQ(t, "abcdefabcdef");
    // The explicit length takes just the '1' of "12"; the '3' added next makes the tail "13".
    t.Append("12", 1);
    t.AppendChar('3');
    EXPECT_EQ(t, "abcdefabcdef13");
    t.Empty();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.GetLength(), 0);
}

TEST(CString, ConversionsToPointerAndStdString)
{
    const CString s("text");
    const char* p = s; // implicit, as in MFC
    EXPECT_STREQ(p, "text");
    // EXPECT_EQ on two const char* compares addresses, so this demands the same buffer and not
    // merely equal text.
    EXPECT_EQ(s.GetString(), p);
    EXPECT_EQ(std::strlen(s), 4u);
    EXPECT_EQ(s.toStdString(), "text");
    EXPECT_EQ(std::string(s), "text");
    EXPECT_EQ(s.view(), "text");
}

// Valid indexes run from 0 to length - 1. Reading elsewhere gives '\0' and writing elsewhere is
// ignored, so index 3 of "abc" already counts as outside and SetAt cannot lengthen the text.
TEST(CString, CharacterAccessOutsideTheTextIsHarmless)
{
    CString s("abc");
    EXPECT_EQ(s.GetAt(0), 'a');
    EXPECT_EQ(s.GetAt(2), 'c');
    EXPECT_EQ(s.GetAt(3), '\0');
    EXPECT_EQ(s.GetAt(-1), '\0');
    EXPECT_EQ(s[1], 'b');
    // Since the class converts to const char*, the subscript competes with the built-in one for
    // pointers. Indexes of type int, std::size_t and unsigned must each resolve without ambiguity,
    // and to the bounds-checked form.
    EXPECT_EQ(s[std::size_t(1)], 'b');
    EXPECT_EQ(s[10u], '\0');
    EXPECT_EQ(s[-5], '\0');
    s.SetAt(1, 'X');
    s.SetAt(3, 'Y');
    s.SetAt(-1, 'Y');
    EXPECT_EQ(s, "aXc");
}

TEST(CString, Comparison)
{
    struct Case {
        const char* a;
        const char* b;
        // The results are matched as exactly -1, 0 or 1, not just by sign.
        int compare;
        int noCase;
    };
    // Rows where the two results differ show the folding. "Z" against "_" is 0x5A < 0x5F as bytes,
    // giving -1, but folded it is 'z' 0x7A > 0x5F, giving 1.
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", -1, -1},
        {"abc", "ab", 1, 1},
        {"", "a", -1, -1},
        {"ABC", "abc", -1, 0},
        {"a", "B", 1, -1},
        {"_", "a", -1, -1},   // case-blind comparison is done in lower case: '_' < 'a'
        {"Z", "_", -1, 1},
        {"z", "\xE0", -1, -1}, // bytes compare unsigned: Cyrillic after ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CString(c.a).Compare(c.b), c.compare);
        EXPECT_EQ(CString(c.a).Compare(CString(c.b)), c.compare);
        EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.noCase);
        EXPECT_EQ(CString(c.a).CompareNoCase(CString(c.b)), c.noCase);
        EXPECT_EQ(CString(c.a) < CString(c.b), c.compare < 0);
        EXPECT_EQ(CString(c.a) == c.b, c.compare == 0);
        // With the literal on the left the operators must still compare text. Through the
        // conversion to const char* the same expression could compare two addresses, which says
        // nothing about the contents.
        EXPECT_EQ(c.a == CString(c.b), c.compare == 0);
        EXPECT_EQ(c.a < CString(c.b), c.compare < 0);
        EXPECT_EQ(CString(c.a) >= c.b, c.compare >= 0);
        EXPECT_EQ(CString(c.a) != CString(c.b), c.compare != 0);
    }
    // Cyrillic letters fold too, Ё/ё included.
    EXPECT_EQ(ru("Привет, Ёлка").CompareNoCase(ru("пРИВЕТ, ёЛКА")), 0);
    EXPECT_EQ(ru("Ёж").CompareNoCase(ru("ЁЖ")), 0);
    // Folded, Б becomes б, so 0xE0 is compared with 0xE1 and а comes first; the next line compares
    // the raw bytes and gets the opposite.
    EXPECT_EQ(ru("а").CompareNoCase(ru("Б")), -1);
    EXPECT_EQ(ru("а").Compare(ru("Б")), 1); // 0xE0 > 0xC1
    // A null pointer compares as an empty text, both in Compare and in the operators.
    EXPECT_EQ(CString("").Compare(nullptr), 0);
    EXPECT_TRUE(CString() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(CString("x") == std::string("x"));
}

TEST(CString, KeyOfMapsAndHashes)
{
    std::map<CString, int> ordered{{"b", 2}, {"a", 1}, {ru("я"), 3}};
    std::vector<CString> keys;
    for (const auto& [k, v] : ordered)
        keys.push_back(k);
    // std::map sorts with operator<, which is the unsigned byte order: 0x61, 0x62, then я as 0xFF.
    // With signed bytes я would come first.
    EXPECT_EQ(keys, (std::vector<CString>{"a", "b", ru("я")}));
    std::unordered_map<CString, int> hashed{{"one", 1}, {"two", 2}};
    EXPECT_EQ(hashed.at("two"), 2);
    EXPECT_EQ(hashed.count(CString("three")), 0u);
    // The two objects have separate buffers, so the hash must come from the characters. A hash of
    // the pointer would make lookups such as the one for "two" above miss.
    EXPECT_EQ(std::hash<CString>{}("abc"), std::hash<CString>{}(CString(std::string("abc"))));
}

// GetBuffer hands out writable room, and ReleaseBuffer must follow the writing, since it sets the
// length again. Without an argument it takes the text up to the first zero byte, with one it takes
// that many characters.
TEST(CString, DirectBuffer)
{
    CString s("old");
    char* p = s.GetBuffer(10);
    std::strcpy(p, "new text");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "new text");

    p = s.GetBuffer(20);
    std::memcpy(p, "abcdef", 6);
    // The length is given, so the bytes need no terminator: of the six written, four are kept.
    s.ReleaseBuffer(4);
    EXPECT_EQ(s, "abcd");

    p = s.GetBuffer(0); // the text itself
    EXPECT_STREQ(p, "abcd");
    p[0] = 'A';
    s.ReleaseBuffer();
    EXPECT_EQ(s, "Abcd");

    // Asking for less room than the text needs does not cut it: 3 are asked for, 4 are held, and
    // the release at 100 comes back to those 4.
    s.GetBuffer(3);
    s.ReleaseBuffer(100); // beyond the buffer: clamped
    EXPECT_EQ(s, "Abcd");

    // This form changes the length at once, from 4 to 6, giving "Abcd" and two zeros. Writing
    // "xyz" leaves x, y, z, d, 0, 0, and the release stops at the first zero.
    p = s.GetBufferSetLength(6);
    EXPECT_EQ(s.GetLength(), 6);
    std::memcpy(p, "xyz", 3);
    s.ReleaseBuffer();
    EXPECT_EQ(s, "xyzd"); // the old bytes stay, the added ones are zero

    p = s.GetBuffer(8);
    // The eight bytes fill the requested room exactly, so the release has to stop at the end of
    // that room even though the caller left no zero there.
    std::memcpy(p, "12345678", 8); // no terminator written
    s.ReleaseBuffer();
    EXPECT_EQ(s, "12345678");

    // A negative length counts as zero.
    s.GetBufferSetLength(-3);
    EXPECT_TRUE(s.IsEmpty());
    s.ReleaseBufferSetLength(0);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, Find)
{
    struct Case {
        const char* text;
        const char* sub;
        int start;
        int expected;
    };
    // A start from 0 to the length is accepted and anything else gives -1. An empty search text is
    // found at the start itself, even at 6, the end of "abcabc", while a null one is not found at
    // all.
    const Case cases[] = {
        {"abcabc", "b", 0, 1},  {"abcabc", "b", 2, 4},   {"abcabc", "b", 5, -1}, {"abcabc", "bc", 0, 1},
        {"abcabc", "ca", 0, 2}, {"abcabc", "x", 0, -1},  {"abcabc", "b", -1, -1}, {"abcabc", "b", 6, -1},
        {"abcabc", "b", 7, -1}, {"abcabc", "", 0, 0},    {"abcabc", "", 6, 6},   {"abcabc", "", 7, -1},
        {"", "a", 0, -1},       {"abcabc", nullptr, 0, -1},
    };
    for (const Case& c : cases) {
        // A null pointer must not be added to a std::string, so the row label spells it out.
        SCOPED_TRACE(std::string(c.text) + " / " + (c.sub ? c.sub : "null") + " @" + std::to_string(c.start));
        EXPECT_EQ(CString(c.text).Find(c.sub, c.start), c.expected);
        // Rows with a one-character search text also go through the char overload, which must
        // agree on the same start positions.
        if (c.sub && std::strlen(c.sub) == 1) {
            EXPECT_EQ(CString(c.text).Find(c.sub[0], c.start), c.expected);
        }
    }
    EXPECT_EQ(CString("abcabc").Find('c'), 2);
    EXPECT_EQ(CString("abcabc").ReverseFind('c'), 5);
    EXPECT_EQ(CString("abcabc").ReverseFind('x'), -1);
    EXPECT_EQ(CString("").ReverseFind('x'), -1);
    EXPECT_EQ(CString("abc,def;g").FindOneOf(";,"), 3);
    EXPECT_EQ(CString("abc").FindOneOf("xyz"), -1);
    // An empty or null set has no characters to match.
    EXPECT_EQ(CString("abc").FindOneOf(""), -1);
    EXPECT_EQ(CString("abc").FindOneOf(nullptr), -1);
    // The position is counted in Windows-1251 bytes: three letters and '=' put the match at 4. In
    // UTF-8 it would be 7.
    EXPECT_EQ(ru("Имя=значение").Find(ru("знач")), 4);
}

TEST(CString, LeftMidRightClampOutOfRangeArguments)
{
    const CString s("abcdef");
    struct Case {
        // L is Left, R is Right, M is Mid to the end and N is Mid with a count. The field b
        // matters for N alone.
        const char* op;
        int a;
        int b;
        const char* expected;
    };
    // Arguments are clamped one at a time: Mid(-1, 2) moves the index to 0 and keeps the count at
    // 2, giving "ab" and not "a". The INT_MAX and INT_MIN rows catch a range check that adds index
    // and count, as 1 + INT_MAX overflows an int.
    const Case cases[] = {
        {"L", 0, 0, ""},       {"L", 3, 0, "abc"},     {"L", 6, 0, "abcdef"},     {"L", 7, 0, "abcdef"},
        {"L", -1, 0, ""},      {"L", INT_MAX, 0, "abcdef"}, {"L", INT_MIN, 0, ""},
        {"R", 0, 0, ""},       {"R", 2, 0, "ef"},      {"R", 6, 0, "abcdef"},     {"R", 9, 0, "abcdef"},
        {"R", -3, 0, ""},      {"R", INT_MAX, 0, "abcdef"}, {"R", INT_MIN, 0, ""},
        {"M", 0, 0, "abcdef"}, {"M", 2, 0, "cdef"},    {"M", 6, 0, ""},           {"M", 7, 0, ""},
        {"M", -2, 0, "abcdef"}, {"M", INT_MAX, 0, ""}, {"M", INT_MIN, 0, "abcdef"},
        {"N", 1, 2, "bc"},     {"N", 0, 6, "abcdef"},  {"N", 4, 5, "ef"},         {"N", 6, 1, ""},
        {"N", 9, 1, ""},       {"N", -1, 2, "ab"},     {"N", 1, -1, ""},          {"N", 2, 0, ""},
        {"N", 1, INT_MAX, "bcdef"}, {"N", INT_MAX, INT_MAX, ""}, {"N", INT_MIN, INT_MIN, ""},
        {"N", INT_MIN, 3, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        CString r;
        switch (c.op[0]) {
        case 'L': r = s.Left(c.a); break;
        case 'R': r = s.Right(c.a); break;
        case 'M': r = s.Mid(c.a); break;
        default: r = s.Mid(c.a, c.b); break;
        }
        EXPECT_EQ(r, c.expected);
    }
    EXPECT_EQ(CString().Mid(0, 5), "");
    EXPECT_EQ(CString().Right(5), "");
}

TEST(CString, Replace)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        int count;
        const char* expected;
    };
    // Inserted text is not searched again. Otherwise the row that turns "ab" into "abab" would
    // find new matches without end; it makes 2 replacements and stops.
    const Case cases[] = {
        {"a.b.c", ".", "::", 2, "a::b::c"},
        {"aaa", "aa", "b", 1, "ba"},       // left to right, without overlap
        {"abab", "ab", "abab", 2, "abababab"},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"abc", nullptr, "y", 0, "abc"},
        {"abcb", "b", nullptr, 2, "ac"},   // a null replacement removes
        {"abcb", "b", "", 2, "ac"},
        {"", "a", "b", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count);
        EXPECT_EQ(s, c.expected);
    }
    CString s("a-b-c");
    EXPECT_EQ(s.Replace('-', '+'), 2);
    EXPECT_EQ(s, "a+b+c");
    // Replacing a character by itself reports 0 although two '+' are present.
    EXPECT_EQ(s.Replace('+', '+'), 0);
    EXPECT_EQ(s.Replace('x', 'y'), 0);
    EXPECT_EQ(s, "a+b+c");
    CString self("ab");
    // The search text lies in the buffer that the replacement rewrites, so it must stay readable
    // until the matching is over.
    EXPECT_EQ(self.Replace(self, "x"), 1); // the old text may be the string itself
    EXPECT_EQ(self, "x");
}

TEST(CString, RemoveInsertDelete)
{
    CString s("a,b,,c");
    EXPECT_EQ(s.Remove(','), 3);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(s.Remove('x'), 0);

    struct Case {
        const char* text;
        int index;
        const char* insert;
        int length;
        const char* expected;
    };
    // An index outside the text moves to the nearer end: 9 appends to "abc" and -4 inserts in
    // front. The result is the new length, also when an empty or null text changes nothing.
    const Case inserts[] = {
        {"abc", 0, "X", 4, "Xabc"}, {"abc", 1, "XY", 5, "aXYbc"}, {"abc", 3, "X", 4, "abcX"},
        {"abc", 9, "X", 4, "abcX"}, {"abc", -4, "X", 4, "Xabc"},  {"abc", 1, "", 3, "abc"},
        {"abc", 1, nullptr, 3, "abc"},
    };
    for (const Case& c : inserts) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.index));
        CString t(c.text);
        EXPECT_EQ(t.Insert(c.index, c.insert), c.length);
        EXPECT_EQ(t, c.expected);
        if (c.insert && std::strlen(c.insert) == 1) {
            CString u(c.text);
            EXPECT_EQ(u.Insert(c.index, c.insert[0]), c.length);
            EXPECT_EQ(u, c.expected);
        }
    }

    struct Del {
        int index;
        int count;
        int length;
        const char* expected;
    };
    // The index is clamped before the count is applied: Delete(-1, 2) removes two characters from
    // 0 and leaves "cdef". A count beyond the end removes what is there, and a zero or negative
    // one removes nothing. The INT_MAX rows would overflow a plain index + count.
    const Del deletes[] = {
        {0, 1, 5, "bcdef"}, {2, 2, 4, "abef"},   {4, 9, 4, "abcd"},     {6, 1, 6, "abcdef"},
        {9, 1, 6, "abcdef"}, {-1, 2, 4, "cdef"}, {1, -1, 6, "abcdef"},  {1, 0, 6, "abcdef"},
        {0, INT_MAX, 0, ""}, {INT_MAX, INT_MAX, 6, "abcdef"}, {INT_MIN, INT_MAX, 0, ""},
    };
    for (const Del& d : deletes) {
        SCOPED_TRACE(std::to_string(d.index) + "," + std::to_string(d.count));
        CString t("abcdef");
        EXPECT_EQ(t.Delete(d.index, d.count), d.length);
        EXPECT_EQ(t, d.expected);
    }
    CString t("abc");
    // Without a count, one character is removed.
    EXPECT_EQ(t.Delete(1), 2);
    EXPECT_EQ(t, "ac");
}

TEST(CString, Trim)
{
    struct Case {
        const char* text;
        const char* chars; // null: white space
        const char* both;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {" \t a b \r\n", nullptr, "a b", "a b \r\n", " \t a b"},
        {"\v\fx\v\f", nullptr, "x", "x\v\f", "\v\fx"},
        {"   ", nullptr, "", "", ""},
        {"", nullptr, "", "", ""},
        {"xyabcyx", "xy", "abc", "abcyx", "xyabc"},
        {"xyabcyx", "", "xyabcyx", "xyabcyx", "xyabcyx"},
        {"xxxx", "x", "", "", ""},
        {"\xA0" "a\xA0", nullptr, "\xA0" "a\xA0", "\xA0" "a\xA0", "\xA0" "a\xA0"}, // no-break space is no white space in the C locale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Trimming changes the object in place, so each direction needs its own copy.
        CString b(c.text), l(c.text), r(c.text);
        // A null in the table selects the overloads without arguments. Passing a null set is a
        // different call, checked below, and it trims nothing.
        if (c.chars) {
            b.Trim(c.chars);
            l.TrimLeft(c.chars);
            r.TrimRight(c.chars);
        } else {
            b.Trim();
            l.TrimLeft();
            r.TrimRight();
        }
        EXPECT_EQ(b, c.both);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
    }
    CString s("--a-b--");
    // Works on a temporary copy so that s keeps its dashes for the lines that follow.
    EXPECT_EQ(CString(s).Trim('-'), "a-b");
    EXPECT_EQ(CString(s).TrimLeft('-'), "a-b--");
    EXPECT_EQ(CString(s).TrimRight('-'), "--a-b");
    EXPECT_EQ(CString(s).Trim(static_cast<const char*>(nullptr)), s);
    EXPECT_EQ(CString("  x  ").Trim().MakeUpper(), "X"); // chains
}

TEST(CString, CaseMappingCoversCyrillic)
{
    struct Case {
        const char* text;
        const char* upper;
        const char* lower;
    };
    // The Ukrainian, Belarusian and Serbian letters lie outside the А to я block, where case is a
    // fixed step of 0x20. Ё and ё are 0xA8 and 0xB8, Ў and ў are 0xA1 and 0xA2, so one offset
    // cannot serve them. The sign µ has no capital in this code page and stays as it is.
    const Case cases[] = {
        {"Hello, World 1!", "HELLO, WORLD 1!", "hello, world 1!"},
        {"Съешь же ещё этих мягких булок", "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ БУЛОК", "съешь же ещё этих мягких булок"},
        {"АаЯяЁё", "ААЯЯЁЁ", "ааяяёё"},
        {"Їжак, ґанок, Ўсё, Љубав", "ЇЖАК, ҐАНОК, ЎСЁ, ЉУБАВ", "їжак, ґанок, ўсё, љубав"},
        {"№ 5 µ «»", "№ 5 µ «»", "№ 5 µ «»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CString u = ru(c.text), l = ru(c.text);
        EXPECT_EQ(u.MakeUpper(), ru(c.upper));
        EXPECT_EQ(l.MakeLower(), ru(c.lower));
    }
}

TEST(CString, Tokenize)
{
    struct Case {
        const char* text;
        const char* tokens;
        int start;
        std::vector<std::string> expected;
    };
    // Runs of separators are skipped, so no empty tokens appear: "a,b;;c" gives three. A start at
    // or past the end, or a negative one, ends at once.
    const Case cases[] = {
        {"a,b;;c", ",;", 0, {"a", "b", "c"}},
        {",,a,,", ",", 0, {"a"}},
        {"abc", ",", 0, {"abc"}},
        {",,,", ",", 0, {}},
        {"", ",", 0, {}},
        {"a b", " ", 2, {"b"}},
        {"a b", " ", 3, {}},
        {"a b", " ", 9, {}},
        {"a b", " ", -1, {}},
        {"a b", "", 0, {"a b"}}, // no separators: the rest is one token, then the end
        {"a b", nullptr, 1, {" b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CString s(c.text);
        std::vector<std::string> got;
        int pos = c.start;
        // Tokenize moves pos forward on each call. The bound of 10 calls turns a missing end
        // signal into a failed check on pos instead of an endless loop.
        for (int guard = 0; guard < 10; ++guard) {
            CString t = s.Tokenize(c.tokens, pos);
            // The end is told by pos, not by the token. The last token still arrives with another
            // pos, and one more call is needed to get -1.
            if (pos == -1) {
                EXPECT_TRUE(t.IsEmpty());
                break;
            }
            got.push_back(t.toStdString());
        }
        EXPECT_EQ(pos, -1);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(CString, Spans)
{
    // Both spans are prefixes: SpanIncluding stops at the first character outside the set,
    // SpanExcluding at the first one inside it. An empty or null set therefore gives nothing for
    // the former, and a null set gives the whole text for the latter.
    EXPECT_EQ(CString("123abc").SpanIncluding("0123456789"), "123");
    EXPECT_EQ(CString("abc").SpanIncluding("0123456789"), "");
    EXPECT_EQ(CString("123").SpanIncluding("0123456789"), "123");
    EXPECT_EQ(CString("123").SpanIncluding(""), "");
    EXPECT_EQ(CString("123").SpanIncluding(nullptr), "");
    EXPECT_EQ(CString("key=value").SpanExcluding("=;"), "key");
    EXPECT_EQ(CString("key").SpanExcluding("=;"), "key");
    EXPECT_EQ(CString("=key").SpanExcluding("="), "");
    EXPECT_EQ(CString("key").SpanExcluding(nullptr), "key");
}

} // namespace
