// How the API takes texts and colours in, and the texts of table values.
#include "tracing/proxytracetable.h"
#include "tracing/tracetext.h"

#include <gtest/gtest.h>

namespace traceulvo {
namespace {

// Pins how the conversion helpers turn a caller's input into the text and colour that are shown:
// joining and cutting, narrow and wide decoding, colour darkening and number formatting. The
// helpers are called directly and their results compared, so no trace thread is started and the
// tests depend on no order among themselves.
TEST(TraceText, JoinsTheSecondTextAfterACommaOnlyWhenItIsNotEmpty)
{
    EXPECT_EQ(joinMessage(QStringLiteral("one"), QStringLiteral("two")), QStringLiteral("one, two"));
    EXPECT_EQ(joinMessage(QStringLiteral("one"), QString()), QStringLiteral("one"));
    EXPECT_EQ(joinMessage(QString(), QStringLiteral("two")), QStringLiteral(", two"));
}

TEST(TraceText, CutsTheJoinedTextTo512Characters)
{
    const QString a(600, QChar(u'a'));
    EXPECT_EQ(joinMessage(a, QString()), a.left(512));
    EXPECT_EQ(joinMessage(a, QStringLiteral("tail")), a.left(512));
    const QString b(510, QChar(u'b'));
    // The separator counts towards the limit: 510 characters plus ", " make exactly 512, so the
    // tail is lost as a whole but the comma and space stay.
    EXPECT_EQ(joinMessage(b, QStringLiteral("tail")), b + QStringLiteral(", "));
    EXPECT_EQ(joinMessage(QString(511, QChar(u'c')), QStringLiteral("tail")).size(), 512);
    // A character outside the 16-bit range is not split in two.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    // The pair takes two UTF-16 units, 513 in all. A cut at 512 would leave half of it behind, so
    // the result is one unit shorter, 511.
    const QString edge = QString(511, QChar(u'd')) + pair;
    EXPECT_EQ(joinMessage(edge, QString()), QString(511, QChar(u'd')));
}

TEST(TraceText, NarrowTextsAreWindows1251AndNullIsEmpty)
{
    EXPECT_EQ(fromNarrow("\xCE\xE1\xF9\xE0\xFF"), QString::fromUtf8("Общая"));
    EXPECT_EQ(fromNarrow(nullptr), QString());
    EXPECT_EQ(fromWide(L"wide \u0436"), QString::fromUtf8("wide ж"));
    EXPECT_EQ(fromWide(nullptr), QString());
}

TEST(TraceText, LevelColoursAreShownDarkenedToHalfValue)
{
    struct Case {
        ulvo::TraceColor given;
        unsigned shown;
    };
    // Values are in COLORREF order, 0x00BBGGRR, so 0x00408080 is red 128, green 128, blue 64. A
    // colour whose brightest channel is below 0x80 passes unchanged, as 0x007F7F7F does; white
    // comes down to 0x00808080.
    const Case cases[] = {
        {level::kLog, 0x00808080},   // 128,128,128
        {level::kInfo, 0x00408040},  // 64,128,64
        {level::kInfo2, 0x00808000}, // 0,128,128
        {level::kInfo3, 0x00804080}, // 128,64,128
        {level::kWarn, 0x00408080},  // 128,128,64
        {level::kError, 0x00404080}, // 128,64,64
        {ulvo::TraceColor(0x00404040), 0x00404040},
        {ulvo::TraceColor(0x00000000), 0x00000000},
        {ulvo::TraceColor(0x00FFFFFF), 0x00808080},
        {ulvo::TraceColor(0x007F7F7F), 0x007F7F7F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<unsigned>(displayColor(c.given)), c.shown) << std::hex << c.given;
}

TEST(TraceText, ValueTextsOfTheNumericForms)
{
    struct Case {
        QString text;
        QString expected;
    };
    // The second argument picks the form: 0 decimal, 1 hexadecimal, 2 binary, and the other values
    // tried give an empty text. The third is a minimum width in hexadecimal digits, four bits each
    // in binary: 5 with width 2 gives 00000101. Negative numbers appear as 64-bit two's complement
    // and exceed the width. For floating values it is the number of decimals, with -4 acting like
    // 0.
    const Case cases[] = {
        {formatUnsigned(255, 1, 8), QStringLiteral("0x000000ff")},
        {formatUnsigned(5, 2, 2), QStringLiteral("00000101")},
        {formatUnsigned(5, 7, 2), QString()},
        {formatUnsigned(1234, 0, 8), QStringLiteral("1234")},
        {formatSigned(-1, 0, 2), QStringLiteral("-1")},
        {formatSigned(-1, 1, 8), QStringLiteral("0xffffffffffffffff")},
        {formatSigned(-2, 2, 2), QString(63, QChar(u'1')) + QStringLiteral("0")},
        {formatSigned(42, 1, 4), QStringLiteral("0x002a")},
        {formatUnsigned(0xFFFF, 2, 4), QString(16, QChar(u'1'))},
        {formatUnsigned(0, 1, 16), QStringLiteral("0x0000000000000000")},
        {formatSigned(-5, 3, 8), QString()},
        {formatFloating(2.5, 3), QStringLiteral("2.500")},
        {formatFloating(-1.75, 1), QStringLiteral("-1.8")},
        {formatFloating(3.0, 0), QStringLiteral("3")},
        {formatFloating(1.5, -4), QStringLiteral("2")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

} // namespace
} // namespace traceulvo
