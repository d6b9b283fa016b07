// The write conversion table: each address type with an unsigned and a float value.
#include "iodrivers/opcclient/convertervalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using T = IoExternalData;

// One expectation: the number is held as double, and isFloat chooses which toComVariant() overload
// receives it.
struct Row {
    IoExternalData::TypeData type;
    bool isFloat;
    double value;
    VARTYPE vt;
    std::vector<unsigned char> bytes; // the VARIANT's value bytes in memory order
};

// Lowest byte first: le(13330, 2) is {0x12, 0x34}, since 13330 is 0x3412. That is 4660 (0x1234)
// with its bytes swapped, as the S7 rows expect.
std::vector<unsigned char> le(std::uint64_t v, int n)
{
    std::vector<unsigned char> out;
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}
// Copies the bit pattern with memcpy, since reading a float through an integer pointer would be
// undefined.
std::vector<unsigned char> f32(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return le(bits, 4);
}
std::vector<unsigned char> f64(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return le(bits, 8);
}

// Gives 0 for VT_EMPTY, so the rows without a VARIANT compare an empty byte list with an empty
// one.
int width(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: return 4;
    case VT_R8: return 8;
    default: return 0;
    }
}

TEST(ConverterValue, EachTypeGivesItsVariantAndBytes)
{
    // The rows fix the rounding per type. Float to UChar, UShort, UInt and S7Word truncates:
    // 4660.7 stays 4660. Int, S7Int and S7DInt round half up: 2.5 gives 3 and -2.5 gives -2. Bool
    // rounds before testing for zero, so 0.4 is false and 0.5 true. Narrow targets keep the low
    // bits: 300.9 becomes 300, then 44. Char gives VT_I4 from unsigned but VT_I1 from float.
    const std::vector<Row> rows = {
        {T::S7Byte, false, 0x1234, VT_UI1, {0x34}},
        {T::UChar, true, 300.9, VT_UI1, le(300 & 0xFF, 1)},
        {T::UChar, false, 7, VT_UI1, {7}},
        {T::S7Word, false, 4660, VT_UI2, le(13330, 2)},
        {T::UShort, false, 4660, VT_UI2, le(4660, 2)},
        {T::UShort, false, 4660, VT_UI2, le(4660, 2)},
        {T::S7Word, true, 4660.7, VT_UI2, le(13330, 2)},
        {T::S7Int, false, 4660, VT_I2, le(13330, 2)},
        {T::S7Int, true, 2.5, VT_I2, le(0x0300, 2)},
        {T::S7DWord, false, 0x11223344, VT_UI4, {0x11, 0x22, 0x33, 0x44}},
        {T::S7DWord, true, 4294967040.0, VT_UI4, {0xFF, 0xFF, 0xFF, 0x00}},
        {T::S7DWord, true, -1.0, VT_UI4, le(0xFFFFFFFF, 4)},
        {T::S7DInt, false, 1, VT_I4, {0, 0, 0, 1}},
        {T::S7DInt, true, -2.5, VT_I4, {0xFF, 0xFF, 0xFF, 0xFE}},
        {T::S7Real, true, 1.0, VT_R4, {0x3F, 0x80, 0x00, 0x00}},
        {T::Float, false, 1, VT_R4, f32(1.0f)},
        {T::S7Real, false, 1, VT_R4, {0x3F, 0x80, 0x00, 0x00}},
        {T::S7Char, false, 200, VT_I4, le(std::uint32_t(-56), 4)},
        {T::S7Char, true, 200.0, VT_I4, le(std::uint32_t(-56), 4)},
        {T::Bool, false, 2, VT_BOOL, le(0xFFFF, 2)},
        {T::Bool, false, 0, VT_BOOL, le(0, 2)},
        {T::Bool, true, 0.4, VT_BOOL, le(0, 2)},
        {T::Bool, true, 0.5, VT_BOOL, le(0xFFFF, 2)},
        {T::Char, false, 200, VT_I4, le(std::uint32_t(-56), 4)},
        {T::Char, true, 200.0, VT_I1, le(std::uint8_t(-56), 1)},
        {T::Short, false, 0x12345, VT_I2, le(0x2345, 2)},
        {T::Short, true, -1.5, VT_I2, le(std::uint16_t(-1), 2)},
        {T::UShort, true, 2.5, VT_UI2, le(2, 2)},
        {T::Int, false, 4294967295u, VT_I4, le(0xFFFFFFFF, 4)},
        {T::Int, true, 2.5, VT_I4, le(3, 4)},
        {T::Int, true, -2.5, VT_I4, le(std::uint32_t(-2), 4)},
        {T::UInt, false, 4000000000u, VT_UI4, le(4000000000u, 4)},
        {T::UInt, true, -3.7, VT_UI4, le(std::uint32_t(-3), 4)},
        {T::UInt, true, 1e30, VT_UI4, le(0xFFFFFFFF, 4)},
        {T::Float, true, 2.5, VT_R4, f32(2.5f)},
        {T::Float, false, 4294967295u, VT_R4, f32(4294967295.0f)},
        {T::Double, false, 4294967295u, VT_R8, f64(4294967295.0)},
        {T::Double, true, 0.1, VT_R8, f64(double(0.1f))},
        {T::S7S5Time, false, 1, VT_EMPTY, {}},
        {T::S7Time, true, 1, VT_EMPTY, {}},
        {T::S7Date, false, 1, VT_EMPTY, {}},
        {T::String, true, 1, VT_EMPTY, {}},
        {T::Bit0, false, 1, VT_EMPTY, {}},
    };
    for (const Row& r : rows) {
        // Going through uint64 keeps values above the int range, such as 4294967295, intact on
        // their way to unsigned.
        const _variant_t v = r.isFloat ? ConverterValue::toComVariant(float(r.value), r.type)
                                       : ConverterValue::toComVariant(unsigned(std::uint64_t(r.value)), r.type);
        // Rows carry no name, so each failure message is built from type, overload and value.
        const std::string what = IoExternalData::typeString(r.type).toStdString() + (r.isFloat ? " float " : " unsigned ") + std::to_string(r.value);
        EXPECT_EQ(v.vt, r.vt) << what;
        const int n = width(v.vt);
        EXPECT_EQ(std::vector<unsigned char>(v.bytes, v.bytes + n), r.bytes) << what;
    }
}

TEST(ConverterValue, RoundingIsHalfUpAndTruncationTowardZero)
{
    struct Case {
        float value;
        std::int64_t nearest;
        std::int64_t truncated;
    };
    // Half up means towards plus infinity, so -1.5 gives -1 and -0.5 gives 0. Values beyond the
    // 64-bit range stop at its limits, which is why 1e30 as UInt ends as 0xFFFFFFFF, the low half
    // of INT64_MAX.
    for (const Case& c : {Case{2.5f, 3, 2}, Case{-2.5f, -2, -2}, Case{-1.5f, -1, -1}, Case{0.49f, 0, 0},
                          Case{-0.5f, 0, 0}, Case{1e20f, INT64_MAX, INT64_MAX}, Case{-1e20f, INT64_MIN, INT64_MIN}}) {
        EXPECT_EQ(ConverterValue::nearest(c.value), c.nearest) << c.value;
        EXPECT_EQ(ConverterValue::truncated(c.value), c.truncated) << c.value;
    }
    // NaN has no nearest integer and is defined as 0 here.
    EXPECT_EQ(ConverterValue::nearest(std::nanf("")), 0);
}

} // namespace
