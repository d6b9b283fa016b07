// The module's rate choice, the logical channel table and the input's scaling, as tables.
#include "iodrivers/ltrcrate/ltrmodule.h"
#include "iodrivers/core/iodriverentry.h"

#include <gtest/gtest.h>

using namespace ltrcrate;

// Checks three calculations of the module and its inputs that need no server or stored record: the
// ADC rate, the channel table entry and the conversion of a sample. Each test runs a table of
// cases through static functions, so the cases share no state.
const char* iodrivers::driverName() { return "IoLtrCrate"; }

TEST(Ltr11Rate, PrescalerAndDividerFollowTheFrequency)
{
    struct Case {
        double kHz;
        bool fits;
        int prescaler;
        int divider;
    };
    // Where the rate is met exactly, kHz * prescaler * (divider + 1) is 15000: 0.1 * 8 * 18750. A
    // larger prescaler is taken once the divider would pass 65535. A rate that cannot be met
    // returns false, yet fills in 1024 and 65535.
    for (const Case& c : {Case{400, true, 1, 36}, Case{0.1, true, 8, 18749}, Case{100, true, 1, 149}, Case{1, true, 1, 14999},
                          Case{10, true, 1, 1499}, Case{0.01, true, 64, 23437}, Case{0, false, 1024, 65535},
                          Case{-1, false, 1024, 65535}, Case{0.0001, false, 1024, 65535}}) {
        SCOPED_TRACE(c.kHz);
        int prescaler = 0, divider = 0;
        EXPECT_EQ(Ltr11Module::rateFor(c.kHz, &prescaler, &divider), c.fits);
        EXPECT_EQ(prescaler, c.prescaler);
        EXPECT_EQ(divider, c.divider);
    }
}

TEST(Ltr11Table, AddressGivesChannelAndModeAndTheEntryPacksThem)
{
    struct Case {
        const char* address;
        bool ok;
        int physical;
        int mode;
    };
    for (const Case& c : {Case{"0", true, 0, 2}, Case{"15", true, 15, 2}, Case{"16", true, 0, 3}, Case{"20", true, 4, 3},
                          Case{"31", true, 15, 3}, Case{"32", false, 0, 0}, Case{"-1", false, 0, 0}, Case{"x", false, 0, 0},
                          Case{"", false, 0, 0}, Case{"1.5", false, 0, 0}}) {
        SCOPED_TRACE(c.address);
        // Starting from 9 shows that a refused address sets both results to 0.
        int physical = 9, mode = 9;
        EXPECT_EQ(IoInput::parseAddress(QString::fromLatin1(c.address), &physical, &mode), c.ok);
        EXPECT_EQ(physical, c.physical);
        EXPECT_EQ(mode, c.mode);
    }
    // Gain goes to bits 6 and 7, mode to bits 4 and 5, channel to the low four: 0x40 + 0x20 + 0 =
    // 0x60.
    EXPECT_EQ(IoInput::tableEntry(1, 2, 0), 0x60);
    EXPECT_EQ(IoInput::tableEntry(1, 3, 1), 0x71);
    EXPECT_EQ(IoInput::tableEntry(3, 3, 15), 0xFF);
    EXPECT_EQ(IoInput::tableEntry(0, 2, 4), 0x24);
}

TEST(Ltr11Scaling, SampleToPhysicalUnits)
{
    struct Case {
        double min, max, zero, sample, value;
    };
    // The value is (max - min) * sample / 16384 + zero, so min matters only through the span, and
    // a reversed range flips the sign.
    for (const Case& c : {Case{0, 10, 0, 8192, 5.0}, Case{0, 10, 0, -8192, -5.0}, Case{0, 10, 0, 0, 0.0},
                          Case{0, 10, 1.5, 16384, 11.5}, Case{-5, 5, 0, 4096, 2.5}, Case{0, 100, -10, 8192, 40.0},
                          Case{10, 0, 0, 8192, -5.0}}) {
        SCOPED_TRACE(c.sample);
        EXPECT_DOUBLE_EQ(IoInput::scaleSample(c.min, c.max, c.zero, c.sample), c.value);
    }
}
