/*
 * Checks the printf-style formatting of CString against exact texts, using the argument sizes of
 * Windows. EXPECT_FORMAT sends one argument list through the typed Format and again through a C
 * va_list, and wants the same text from both. Calls whose argument types do not fit the format, or
 * that lack arguments, use Format alone: it knows the type and number of its arguments, while
 * reading a va_list with the wrong type is undefined. The later tests add very long results and a
 * string that is its own argument or format.
 */
#include "platform/mfc/cstring.h"
#include "platform/mfc/tests/printers.h"
#include "platform/win/wintypes.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <climits>
#include <string>

namespace {

// Turns a call with "..." into the va_list that FormatV takes. The arguments undergo the C
// promotions on the way: char and short arrive as int, float as double.
CString formatV(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    CString s;
    s.FormatV(format, ap);
    // va_end has to run in the function that called va_start, and before it returns.
    va_end(ap);
    return s;
}

// Takes the string by value, so the caller's object is unchanged and the joined text comes back as
// the result.
CString appendFormatV(CString s, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    s.AppendFormatV(format, ap);
    va_end(ap);
    return s;
}

// Checks both the typed Format and FormatV over a C argument list. The arguments must have the
// types a Windows caller would pass (int for %d, LONG for %ld, LONGLONG for %I64d, ...).
#define EXPECT_FORMAT(expected, ...)                          \
    do {                                                      \
        CString typed;                                        \
        typed.Format(__VA_ARGS__);                            \
        EXPECT_EQ(typed.toStdString(), std::string(expected)); \
        EXPECT_EQ(formatV(__VA_ARGS__).toStdString(), std::string(expected)); \
    } while (0)

TEST(CStringFormat, IntegerForms)
{
    EXPECT_FORMAT("42", "%d", 42);
    EXPECT_FORMAT("-42", "%d", -42);
    EXPECT_FORMAT("-2147483648", "%d", INT_MIN);
    EXPECT_FORMAT("7", "%i", 7);
    EXPECT_FORMAT("4294967295", "%u", 0xFFFFFFFFu);
    EXPECT_FORMAT("4294967295", "%u", -1);
    EXPECT_FORMAT("ff", "%x", 255);
    EXPECT_FORMAT("FF", "%X", 255);
    EXPECT_FORMAT("ffffffff", "%x", -1);
    EXPECT_FORMAT("   1A", "%5X", 0x1A);
    // The width is a minimum and does not cut: five digits fill it exactly, and "%02d" of 123
    // below prints all three.
    EXPECT_FORMAT("12345", "%5X", 0x12345);
    EXPECT_FORMAT("FFFFF", "%5X", 0xFFFFF);
    EXPECT_FORMAT("FFFE", "%4X", 0xFFFE);
    EXPECT_FORMAT("   7", "%4X", 7);
    EXPECT_FORMAT("05", "%02d", 5);
    EXPECT_FORMAT("123", "%02d", 123);
    // The sign counts towards the width, so -5 already fills two places and gets no zero; at width
    // 3 it becomes "-07".
    EXPECT_FORMAT("-5", "%02d", -5);
    EXPECT_FORMAT("007", "%03d", 7);
    EXPECT_FORMAT("-07", "%03d", -7);
    EXPECT_FORMAT("0042", "%04d", 42);
    EXPECT_FORMAT("00ff", "%04x", 255);
    EXPECT_FORMAT("00ABCD", "%06X", 0xABCD);
    EXPECT_FORMAT("1.2", "%1d.%1d", 1, 2);
    EXPECT_FORMAT("17", "%o", 15);
    EXPECT_FORMAT("0x1f", "%#x", 31);
    EXPECT_FORMAT("+5 | 5", "%+d |% d", 5, 5);
    EXPECT_FORMAT("5    |", "%-5d|", 5);
    EXPECT_FORMAT("   42", "%*d", 5, 42);
    // A negative width passed through '*' means left alignment in the positive width.
    EXPECT_FORMAT("42   |", "%*d|", -5, 42);
    EXPECT_FORMAT("00042", "%.5d", 42);
    // The h size keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_FORMAT("4464", "%hd", 70000);
    EXPECT_FORMAT("65535", "%hu", -1);
    // The low 8 bits of 255, read as a signed value, are -1.
    EXPECT_FORMAT("-1", "%hhd", 255);
}

TEST(CStringFormat, WindowsSizes)
{
    // long is 32-bit on Windows: %ld, %lu and %lx read a LONG / ULONG / DWORD.
    EXPECT_FORMAT("-1", "%ld", LONG(-1));
    EXPECT_FORMAT("-2147483648", "%ld", LONG(INT_MIN));
    EXPECT_FORMAT("4000000000", "%lu", ULONG(4000000000u));
    EXPECT_FORMAT("deadbeef", "%lx", DWORD(0xDEADBEEF));
    // The zero flag has no effect without a width.
    EXPECT_FORMAT("80040200", "%0lX", DWORD(0x80040200));
    EXPECT_FORMAT("1 2", "%ld %ld", LONG(1), LONG(2)); // the second is not shifted
    EXPECT_FORMAT("Transid=7 GrpHandle=-3", "Transid=%ld GrpHandle=%ld", LONG(7), LONG(-3));
    // I64 and ll are 64-bit.
    EXPECT_FORMAT("-9000000000", "%I64d", LONGLONG(-9000000000LL));
    // The lowest 64-bit value has no positive counterpart, so negating it before printing the
    // digits would overflow.
    EXPECT_FORMAT("-9223372036854775808", "%I64d", LONGLONG(LLONG_MIN));
    EXPECT_FORMAT("18446744073709551615", "%I64u", ULONGLONG(~0ULL));
    EXPECT_FORMAT("123456789abcdef0", "%I64x", ULONGLONG(0x123456789ABCDEF0ULL));
    EXPECT_FORMAT("FFFFFFFFFFFFFFFF", "%I64X", LONGLONG(-1));
    EXPECT_FORMAT("-9223372036854775807", "%lld", LONGLONG(-LLONG_MAX));
    EXPECT_FORMAT("9223372036854775807", "%lld", LONGLONG(LLONG_MAX));
    EXPECT_FORMAT("12345678901", "%llu", ULONGLONG(12345678901ULL));
    // I64 must be read as one size prefix; if its digits were taken for a width, the following %s
    // would not get its own argument.
    EXPECT_FORMAT("5 x", "%I64d %s", LONGLONG(5), "x");
    EXPECT_FORMAT("7", "%I32d", 7);
    EXPECT_FORMAT("12345678901", "%Iu", std::size_t(12345678901ULL));
    EXPECT_FORMAT("-12345678901", "%zd", std::ptrdiff_t(-12345678901LL));
}

TEST(CStringFormat, TextAndCharacterForms)
{
    EXPECT_FORMAT("abc", "%s", "abc");
    EXPECT_FORMAT("[  abc|abc  ]", "[%5s|%-5s]", "abc", "abc");
    EXPECT_FORMAT("ab", "%.2s", "abcdef");
    // The '*' takes its precision from the argument list, ahead of the text it limits.
    EXPECT_FORMAT("abc", "%.*s", 3, "abcdef");
    EXPECT_FORMAT("(null)", "%s", static_cast<const char*>(nullptr));
    // The precision also cuts the text printed for a null pointer.
    EXPECT_FORMAT("(nu", "%.3s", static_cast<const char*>(nullptr));
    EXPECT_FORMAT("\xCF\xF0\xE8\xE2\xE5\xF2", "%s", "\xCF\xF0\xE8\xE2\xE5\xF2"); // bytes kept as they are
    EXPECT_FORMAT("A", "%c", 'A');
    // Where char is signed this is passed as a negative int, and it still has to come out as the
    // one byte 0xDF.
    EXPECT_FORMAT("\xDF", "%c", '\xDF');
    EXPECT_FORMAT("  x", "%3c", 'x');
    EXPECT_FORMAT("100%", "%d%%", 100);
    EXPECT_FORMAT("%", "%%");
    EXPECT_FORMAT("plain text", "plain text");
    EXPECT_FORMAT("", "");
    EXPECT_FORMAT("Проект (null)", "Проект %s", nullptr); // a null pointer as %s
}

TEST(CStringFormat, PointerForm)
{
    int x = 0;
    char expected[32];
    // The address differs from run to run, so the expected text is built here: 16 capital hex
    // digits with leading zeros and no 0x.
    std::snprintf(expected, sizeof expected, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&x)));
    EXPECT_FORMAT(expected, "%p", static_cast<void*>(&x));
    EXPECT_FORMAT("0000000000001234", "%p", reinterpret_cast<void*>(0x1234));
    EXPECT_FORMAT("0000000000000000", "%p", static_cast<void*>(nullptr));
    EXPECT_FORMAT("???  00000000000000FF->Check(x)", "???  %p->Check(%s)", reinterpret_cast<void*>(0xFF), "x");
    // The 16 digits are padded with spaces, not zeros, up to the width of 18.
    EXPECT_FORMAT("  0000000000000001", "%18p", reinterpret_cast<void*>(1));
}

TEST(CStringFormat, FloatingForms)
{
    EXPECT_FORMAT("3.141590", "%f", 3.14159);
    EXPECT_FORMAT("-0.500000", "%f", -0.5);
    EXPECT_FORMAT("1.50", "%.2f", 1.5);
    EXPECT_FORMAT("-2.25", "%.2f", -2.25);
    // The value 2.75 is not halfway between two integers, so the result does not depend on how
    // ties are rounded.
    EXPECT_FORMAT("3", "%.0f", 2.5 + 0.25);
    EXPECT_FORMAT("1.2", "%.1f", 1.23);
    EXPECT_FORMAT("0.12346", "%0.5f", 0.123456);
    EXPECT_FORMAT("  1.5", "%5.1f", 1.5);
    EXPECT_FORMAT("0.0001", "%g", 0.0001);
    EXPECT_FORMAT("1e+20", "%g", 1e20);
    // With the default precision of 6, %g changes to the exponent form at 1e6: 100000 stays plain
    // and the next line shows the switch.
    EXPECT_FORMAT("100000", "%g", 100000.0);
    EXPECT_FORMAT("1E+06", "%G", 1e6);
    EXPECT_FORMAT("1.500000e+00", "%e", 1.5);
    EXPECT_FORMAT("2.5", "%g", 2.5f); // a float goes as a double
    // A floating argument followed by an integer checks that each is fetched as its own kind.
    EXPECT_FORMAT("1.5 7", "%.1f %d", 1.5, 7);
}

TEST(CStringFormat, TypedArgumentsFollowTheFormatNotTheCallersWidth)
{
    CString s;
    s.Format("%d %d", 0x100000005LL, 7); // a 64-bit value under %d: its low 32 bits, no shift
    EXPECT_EQ(s, "5 7");
    s.Format("%ld", -1L); // a 64-bit long of this system under %ld
    EXPECT_EQ(s, "-1");
    s.Format("%I64d", -1); // an int under %I64d is widened with its sign
    EXPECT_EQ(s, "-1");
    s.Format("%I64u", 5u);
    EXPECT_EQ(s, "5");
    // The small type is widened with its sign to 32 bits first, hence eight digits and not "ff".
    s.Format("%x", std::int8_t(-1));
    EXPECT_EQ(s, "ffffffff");
    s.Format("%f", 3); // an integer under %f
    EXPECT_EQ(s, "3.000000");
    // The fraction is dropped, not rounded.
    s.Format("%d", 2.9); // a double under %d
    EXPECT_EQ(s, "2");
    s.Format("%d|%s|%f|%p", true, CString("cs"), 1.0f, nullptr);
    EXPECT_EQ(s, "1|cs|1.000000|0000000000000000");
    // The view covers four characters and has no zero after them, so its length must be respected
    // or the '!' would be printed too.
    s.Format("%s+%s", std::string("std"), std::string_view("view!", 4));
    EXPECT_EQ(s, "std+view");
    enum Color { Red = 2 };
    // The value is 2 to the power 40, which would print as 0 if the scoped enum were cut to 32
    // bits.
    enum class Big : long long { V = 1LL << 40 };
    s.Format("%d %I64d", Red, Big::V);
    EXPECT_EQ(s, "2 1099511627776");
    unsigned char bytes[] = "buf";
    s.Format("%s", bytes);
    EXPECT_EQ(s, "buf");
}

TEST(CStringFormat, BadArgumentsNeverCrash)
{
    CString s;
    // Each conversion without an argument has its own substitute: (null) for a text, zero for a
    // number or a pointer. The literal '|' shows that the rest of the format is still copied.
    s.Format("%d %s %f %p|", 1); // missing arguments
    EXPECT_EQ(s, "1 (null) 0.000000 0000000000000000|");
    s.Format("%s", 12345); // a number cannot be read as a text
    EXPECT_EQ(s, "(null)");
    s.Format("%d", "text"); // a text under %d prints its address; only the shape is checked
    EXPECT_FALSE(s.IsEmpty());
    s.Format("x%ny", static_cast<int*>(nullptr)); // %n writes nothing
    EXPECT_EQ(s, "xy");
    int n = 123;
    // A real address is passed here, so the unchanged 123 proves that nothing was stored through
    // it.
    s.Format("%d%n", 5, &n);
    EXPECT_EQ(s, "5");
    EXPECT_EQ(n, 123);
    s.Format("%y %5", 1); // unknown conversion and a format ending inside one: copied
    EXPECT_EQ(s, "%y %5");
    s.Format("%", 1);
    EXPECT_EQ(s, "%");
    s.Format(static_cast<const char*>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
    // The width is held to 1 << 20, that is 1048576 characters: 1048575 spaces and the digit.
    s.Format("%999999999d", 1); // bounded width
    EXPECT_EQ(s.GetLength(), 1 << 20);
    EXPECT_EQ(s.Right(2), " 1");
}

TEST(CStringFormat, LongOutputIsNotCut)
{
    const std::string big(5000, 'x');
    CString s;
    s.Format("<%s>", big.c_str());
    EXPECT_EQ(s.GetLength(), 5002);
    EXPECT_EQ(s, ("<" + big + ">").c_str());
    s.Format("%1000d", 7);
    EXPECT_EQ(s.GetLength(), 1000);
    EXPECT_EQ(s.Right(2), " 7");
    // One digit, the point and 400 decimals make 402, so a long precision must reach the output in
    // full, like a long text or width.
    s.Format("%.400f", 1.0);
    EXPECT_EQ(s.GetLength(), 402);
    EXPECT_EQ(formatV("<%s>", big.c_str()).GetLength(), 5002);
}

TEST(CStringFormat, AppendAndAliasing)
{
    CString s("a");
    s.AppendFormat("-%d-%s", 1, "b");
    EXPECT_EQ(s, "a-1-b");
    EXPECT_EQ(appendFormatV(s, "+%I64u", ULONGLONG(2)), "a-1-b+2");
    // The arguments still point at the old text of s, so the result must be complete before that
    // text is replaced. The earlier append left s alone because the helper works on a copy.
    s.Format("%s|%s", s, s); // the text being formatted as its own argument
    EXPECT_EQ(s, "a-1-b|a-1-b");
    CString f("%d!");
    f.Format(f, 3); // and as its own format
    EXPECT_EQ(f, "3!");
    CString e("abc");
    // The argument is the text being extended; it must be read as "abc", as it was before the
    // append.
    e.AppendFormat("%s", e);
    EXPECT_EQ(e, "abcabc");
}

} // namespace
