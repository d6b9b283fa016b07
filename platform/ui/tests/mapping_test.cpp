/*
 * Tests the integer arithmetic and coordinate mapping of a Windows device context, without a
 * device or an application. MulDiv is checked first, for its rounding and overflow; the DcMapping
 * tests then convert points between logical and device units in the different map modes. The
 * expected numbers follow from one formula per axis: (point - window origin) * viewport extent /
 * window extent + viewport origin.
 */
#include "platform/ui/mapping.h"

#include <gtest/gtest.h>

#include <climits>

TEST(MulDiv, RoundsHalfAwayFromZeroWithA64BitIntermediate)
{
    struct Case {
        int number, numerator, denominator, expected;
    };
    // Halves move away from zero: 127/254 is exactly 0.5 and gives 1, while 126/254 gives 0. 65536
    // * 65536 overflows 32 bits, yet divided by 4 it fits; divided by 2 it is 2^31, one above
    // INT_MAX, and gives -1. That -1 can also be a true result, as for -1 * 1 / 2.
    for (const Case& c : {
             Case{1, 1, 2, 1},         Case{-1, 1, 2, -1},         Case{3, 1, 2, 2},
             Case{-3, 1, 2, -2},       Case{5, 1, -2, -3},         Case{-5, 1, -2, 3},
             Case{1, 1, 3, 0},         Case{2, 1, 3, 1},           Case{-2, 1, 3, -1},
             Case{0, 5, 3, 0},         Case{127, 1, 254, 1},       Case{-127, 1, 254, -1},
             Case{126, 1, 254, 0},     Case{100, 96, 254, 38},     Case{-100, 96, 254, -38},
             Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX},             Case{INT_MIN, INT_MIN, INT_MIN, INT_MIN},
             Case{65536, 65536, 4, 1073741824},                    Case{INT_MIN, 1, 1, INT_MIN},
             // The result does not fit 32 bits, or there is no denominator: -1.
             Case{INT_MAX, 2, 1, -1},  Case{65536, 65536, 1, -1},  Case{65536, 65536, 2, -1},
             Case{INT_MIN, -1, 1, -1}, Case{INT_MIN, 1, -1, -1},   Case{7, 3, 0, -1},
         }) {
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

TEST(DcMapping, FixedModesConvertOneInchAt96Dpi)
{
    struct Case {
        int mode;
        int unitsPerInch;
    };
    for (const Case& c : {Case{MM_LOMETRIC, 254}, Case{MM_HIMETRIC, 2540}, Case{MM_LOENGLISH, 100},
                          Case{MM_HIENGLISH, 1000}, Case{MM_TWIPS, 1440}}) {
        win::DcMapping dc;
        // setMapMode answers the mode it replaces, which is MM_TEXT for a new object.
        EXPECT_EQ(dc.setMapMode(c.mode), MM_TEXT);
        // The units per inch are all even, so half an inch is exact: -127 * 96 / 254 = -48.
        POINT p[] = {{c.unitsPerInch, c.unitsPerInch}, {-c.unitsPerInch / 2, 0}};
        ASSERT_TRUE(dc.lpToDp(p, 2));
        EXPECT_EQ(p[0], (POINT{96, -96})) << c.mode; // y grows upwards
        EXPECT_EQ(p[1], (POINT{-48, 0})) << c.mode;
        ASSERT_TRUE(dc.dpToLp(p, 1));
        EXPECT_EQ(p[0], (POINT{c.unitsPerInch, c.unitsPerInch})) << c.mode;
    }
    // At 120 dpi, 100 hundredths of an inch are 120 pixels and 50 are 60, negative because y grows
    // upwards.
    win::DcMapping dc(120, 120);
    dc.setMapMode(MM_LOENGLISH);
    POINT p{100, 50};
    dc.lpToDp(&p, 1);
    EXPECT_EQ(p, (POINT{120, -60}));

    // Rounding of a tenth of a millimetre at 96 dpi: 0.378 and 0.756 pixels.
    win::DcMapping metric;
    metric.setMapMode(MM_LOMETRIC);
    POINT small[] = {{1, -1}, {2, -2}};
    metric.lpToDp(small, 2);
    EXPECT_EQ(small[0], (POINT{0, 0}));
    EXPECT_EQ(small[1], (POINT{1, 1}));
}

TEST(DcMapping, OriginsAndTextMode)
{
    win::DcMapping dc;
    EXPECT_EQ(dc.mapMode(), MM_TEXT);
    EXPECT_EQ(dc.setViewportOrg(100, 50), (POINT{0, 0}));
    EXPECT_EQ(dc.setWindowOrg(10, 20), (POINT{0, 0}));
    POINT p{15, 25};
    ASSERT_TRUE(dc.lpToDp(&p, 1));
    // 15 - 10 + 100 = 105 and 25 - 20 + 50 = 55.
    EXPECT_EQ(p, (POINT{105, 55}));
    ASSERT_TRUE(dc.dpToLp(&p, 1));
    EXPECT_EQ(p, (POINT{15, 25}));

    // Extents do not change in the fixed modes; the old one is still answered.
    SIZE previous{};
    EXPECT_TRUE(dc.setWindowExt(1000, 1000, &previous));
    EXPECT_EQ(previous.cx, 1);
    EXPECT_EQ(dc.windowExt().cx, 1);
    // An unknown mode answers 0 and leaves the current mode in force.
    EXPECT_EQ(dc.setMapMode(42), 0);
    EXPECT_EQ(dc.mapMode(), MM_TEXT);
}

TEST(DcMapping, AnisotropicAndIsotropicExtents)
{
    win::DcMapping dc;
    dc.setMapMode(MM_LOMETRIC);
    EXPECT_EQ(dc.setMapMode(MM_ANISOTROPIC), MM_LOMETRIC);
    EXPECT_EQ(dc.windowExt().cx, 254); // anisotropic keeps the extents it had
    // The window extent is the divisor in lpToDp, so zero is refused.
    EXPECT_FALSE(dc.setWindowExt(0, 10));
    ASSERT_TRUE(dc.setWindowExt(1000, 1000));
    ASSERT_TRUE(dc.setViewportExt(500, -250));
    POINT p[] = {{100, 100}, {-3, 3}};
    ASSERT_TRUE(dc.lpToDp(p, 2));
    EXPECT_EQ(p[0], (POINT{50, -25}));
    EXPECT_EQ(p[1], (POINT{-2, -1})); // -1.5 and -0.75 rounded away from zero / to nearest
    POINT d{1, 1};
    ASSERT_TRUE(dc.dpToLp(&d, 1));
    // The way back divides by the viewport extent: 1 * 1000 / 500 = 2 and 1 * 1000 / -250 = -4.
    EXPECT_EQ(d, (POINT{2, -4}));

    win::DcMapping iso;
    iso.setMapMode(MM_ISOTROPIC);
    EXPECT_EQ(iso.viewportExt().cx, 96);
    // The window extent is set first because the viewport extent is fitted to it. Across, 400/100
    // is 4 pixels a unit and down, 200/100 is 2; the smaller scale wins, so 400 shrinks to 200.
    ASSERT_TRUE(iso.setWindowExt(100, 100));
    ASSERT_TRUE(iso.setViewportExt(400, -200));
    EXPECT_EQ(iso.viewportExt().cx, 200); // shrunk to keep units square, sign kept
    EXPECT_EQ(iso.viewportExt().cy, -200);

    // Pixels twice as tall as wide: equal inches need twice the pixels across.
    win::DcMapping tall(192, 96);
    tall.setMapMode(MM_ISOTROPIC);
    tall.setWindowExt(100, 100);
    // 200 pixels at 192 dpi and 100 at 96 dpi are the same length, so the units are already square
    // and nothing shrinks.
    tall.setViewportExt(200, 100);
    EXPECT_EQ(tall.viewportExt().cx, 200);
    EXPECT_EQ(tall.viewportExt().cy, 100);
}

TEST(DcMapping, OverflowLeavesEveryPointUnchanged)
{
    win::DcMapping dc;
    dc.setViewportOrg(INT_MAX - 5, 0);
    // The second point would land at INT_MAX + 5. The first one fits, at INT_MAX - 4, but must not
    // be written when a later point fails.
    POINT p[] = {{1, 1}, {10, 1}};
    EXPECT_FALSE(dc.lpToDp(p, 2));
    EXPECT_EQ(p[0], (POINT{1, 1}));
    EXPECT_EQ(p[1], (POINT{10, 1}));
    EXPECT_TRUE(dc.lpToDp(p, 1));
    EXPECT_EQ(p[0], (POINT{INT_MAX - 4, 1}));
}

TEST(DcMapping, TransformAgreesWithTheConversion)
{
    win::DcMapping dc;
    dc.setMapMode(MM_ANISOTROPIC);
    dc.setWindowOrg(10, 10);
    dc.setViewportOrg(100, 200);
    dc.setWindowExt(2, 2);
    dc.setViewportExt(4, -6);
    POINT p{20, 30};
    dc.lpToDp(&p, 1);
    const QPointF mapped = dc.transform().map(QPointF(20, 30));
    // (20 - 10) * 4 / 2 + 100 = 120 and (30 - 10) * -6 / 2 + 200 = 140. Both divisions are exact,
    // so the integer conversion and the floating-point transform can be compared without rounding.
    EXPECT_EQ(p, (POINT{120, 140}));
    EXPECT_DOUBLE_EQ(mapped.x(), 120);
    EXPECT_DOUBLE_EQ(mapped.y(), 140);
}
