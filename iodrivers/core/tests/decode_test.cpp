// The data types of controller addresses read as analog, discrete and text values, and values
// written to outputs encoded back; period texts.
#include "iodrivers/core/iodecode.h"
#include "iodrivers/core/meterparameter.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <vector>

using T = IoExternalData;

namespace {

struct Case {
    T::TypeData type;
    std::vector<unsigned char> bytes;
    double analog;
    std::uint32_t discrete;
    const char* text;
};

double localSeconds(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch());
}

} // namespace

TEST(Decode, EveryTypeReadsItsBytesInItsOrder)
{
    const Case cases[] = {
        {T::Bit0, {0x01}, 1, 1, "True"},
        {T::Bit3, {0xF7}, 0, 0, "False"},
        {T::Bit7, {0x80}, 1, 1, "True"},
        {T::S7Word, {0x12, 0x34}, 0x1234, 0x1234, "4660"},
        {T::S7Int, {0xFF, 0xFE}, -2, 0xFFFFFFFEu, "-2"},
        {T::S7Real, {0x3F, 0xC0, 0x00, 0x00}, 1.5, 2, "1.5"},
        {T::S7Real, {0x3F, 0x20, 0x00, 0x00}, 0.625, 1, "0.625"},
        {T::S7DWord, {0xDE, 0xAD, 0xBE, 0xEF}, 3735928559.0, 0xDEADBEEFu, "3735928559"},
        {T::S7Byte, {0xC8}, 200, 200, "200"},
        {T::S7DInt, {0xFF, 0xFF, 0xFF, 0x85}, -123, static_cast<std::uint32_t>(-123), "-123"},
        // S7:TIME is signed milliseconds: -1500 ms is -1 s (truncated).
        {T::S7Time, {0xFF, 0xFF, 0xFA, 0x24}, -1, 0xFFFFFFFFu, "-1"},
        {T::S7Time, {0x00, 0x00, 0x30, 0x39}, 12, 12, "12"},
        {T::S7Char, {0x9C}, -100, static_cast<std::uint32_t>(-100), "-100"},
        {T::S7TimeOfDay, {0x00, 0x00, 0x30, 0x39}, 12, 12, "12"},
        {T::Bool, {0x05}, 5, 1, "True"},
        {T::Bool, {0x00}, 0, 0, "False"},
        {T::UChar, {0xFF}, 255, 255, "255"},
        {T::UShort, {0x34, 0x12}, 0x1234, 0x1234, "4660"},
        {T::UInt, {0xEF, 0xBE, 0xAD, 0xDE}, 3735928559.0, 0xDEADBEEFu, "3735928559"},
        {T::Char, {0x80}, -128, static_cast<std::uint32_t>(-128), "-128"},
        {T::Short, {0x00, 0x80}, -32768, static_cast<std::uint32_t>(-32768), "-32768"},
        {T::Int, {0x85, 0xFF, 0xFF, 0xFF}, -123, static_cast<std::uint32_t>(-123), "-123"},
        {T::Float, {0x00, 0x00, 0x20, 0xC0}, -2.5, static_cast<std::uint32_t>(-2), "-2.5"},
        {T::Double, {0, 0, 0, 0, 0, 0, 0x04, 0x40}, 2.5, 3, "2.5"},
        {T::Double, {0x1F, 0x85, 0xEB, 0x51, 0xB8, 0x1E, 0x09, 0x40}, 3.14, 3, "3.14"},
    };
    for (const Case& c : cases) {
        const IoExternalData a(c.type, 0);
        // The bounds check takes exactly the bytes the readers read.
        EXPECT_EQ(iodecode::fieldSize(a), static_cast<int>(c.bytes.size())) << "type " << int(c.type);
        bool known = false;
        EXPECT_DOUBLE_EQ(iodecode::toAnalog(c.bytes.data(), a, &known), c.analog) << "type " << int(c.type);
        EXPECT_TRUE(known);
        EXPECT_EQ(iodecode::toDiscrete(c.bytes.data(), a), c.discrete) << "type " << int(c.type);
        EXPECT_EQ(iodecode::toText(c.bytes.data(), a).toStdString(), c.text) << "type " << int(c.type);
    }
}

TEST(Decode, S5TimeCountsBcdDigitsInItsTimeBase)
{
    EXPECT_DOUBLE_EQ(iodecode::s5time(0x2123), 123.0);
    EXPECT_NEAR(iodecode::s5time(0x0099), 0.99, 1e-12);
    EXPECT_NEAR(iodecode::s5time(0x1999), 99.9, 1e-9);
    EXPECT_DOUBLE_EQ(iodecode::s5time(0x3001), 10.0);
    const unsigned char bytes[] = {0x21, 0x23};
    EXPECT_EQ(iodecode::toText(bytes, IoExternalData(T::S7S5Time, 0)), QStringLiteral("123"));
    EXPECT_EQ(iodecode::toDiscrete(bytes, IoExternalData(T::S7S5Time, 0)), 123u);
}

TEST(Decode, S7DatesAreLocalTime)
{
    const unsigned char zero[] = {0x00, 0x00};
    EXPECT_DOUBLE_EQ(iodecode::toAnalog(zero, IoExternalData(T::S7Date, 0)), localSeconds(1990, 1, 1));
    const unsigned char day[] = {0x00, 0x20};
    EXPECT_DOUBLE_EQ(iodecode::toAnalog(day, IoExternalData(T::S7Date, 0)), localSeconds(1990, 2, 2));
    // DATE_AND_TIME holds BCD digits.
    const unsigned char dt[] = {0x24, 0x05, 0x17, 0x10, 0x30, 0x00, 0x00, 0x00};
    EXPECT_DOUBLE_EQ(iodecode::toAnalog(dt, IoExternalData(T::S7DateAndTime, 0)), localSeconds(2024, 5, 17, 10, 30));
    const unsigned char old[] = {0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x00, 0x00};
    EXPECT_DOUBLE_EQ(iodecode::toAnalog(old, IoExternalData(T::S7DateAndTime, 0)), localSeconds(1999, 12, 31, 23, 59, 59));
    const unsigned char bad[] = {0x24, 0x13, 0x45, 0x10, 0x30, 0x00, 0x00, 0x00};
    EXPECT_DOUBLE_EQ(iodecode::toAnalog(bad, IoExternalData(T::S7DateAndTime, 0)), 0.0);
}

TEST(Decode, StringsNeverLeaveTheirField)
{
    const IoExternalData field(T::String, 0, 12);
    EXPECT_EQ(iodecode::fieldSize(field), 12);
    const unsigned char good[12] = {10, 5, 'h', 'e', 'l', 'l', 'o', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(iodecode::toText(good, field), QStringLiteral("hello"));
    const unsigned char longer[12] = {10, 12, 'a'};
    EXPECT_EQ(iodecode::toText(longer, field), QStringLiteral("BadS7String"));
    // A current length inside the maximum but beyond the field is bad too.
    const unsigned char beyond[12] = {200, 11, 'a'};
    EXPECT_EQ(iodecode::toText(beyond, field), QStringLiteral("BadS7String"));
    const unsigned char number[12] = {'4', '2', '.', '5', 0, '9', '9'};
    EXPECT_DOUBLE_EQ(iodecode::toAnalog(number, field), 42.5);
    const unsigned char count[12] = {'1', '7', 0};
    EXPECT_EQ(iodecode::toDiscrete(count, field), 17u);
    const unsigned char word[12] = {'a', 'b', 'c'};
    EXPECT_DOUBLE_EQ(iodecode::toAnalog(word, field), 0.0);
    // No zero in the field: the text ends with the field.
    const unsigned char full[4] = {'1', '2', '3', '4'};
    EXPECT_EQ(iodecode::toDiscrete(full, IoExternalData(T::String, 0, 4)), 1234u);
    EXPECT_EQ(iodecode::toText(full, IoExternalData(T::String, 0, 1)), QString());
}

TEST(Decode, UnknownTypesAreSaidToBeUnknown)
{
    const unsigned char bytes[8] = {};
    bool known = true;
    EXPECT_DOUBLE_EQ(iodecode::toAnalog(bytes, IoExternalData(T::UnknownType, 0), &known), 0.0);
    EXPECT_FALSE(known);
    known = true;
    EXPECT_EQ(iodecode::toText(bytes, IoExternalData(static_cast<T::TypeData>(30), 0), &known), QString());
    EXPECT_FALSE(known);
    // Still one byte of the block each, so that an offset at the block's end is refused.
    EXPECT_EQ(iodecode::fieldSize(IoExternalData(T::UnknownType, 0)), 1);
    EXPECT_EQ(iodecode::fieldSize(IoExternalData(static_cast<T::TypeData>(30), 0)), 1);
}

TEST(Decode, EveryTypeCodeTakesTheSizeTheTypeTableGivesIt)
{
    // Every byte a record's type may hold: a type of the table takes its table size, a string
    // its own size, anything else one byte.
    struct TypeSize : IoExternalData {
        using IoExternalData::sizeofType;
    };
    for (int code = -128; code < 128; ++code) {
        const auto type = static_cast<T::TypeData>(code);
        const IoExternalData address(type, 0, 5);
        const int expected = type == T::String ? 5 : T::indexType(type) < 0 ? 1 : TypeSize::sizeofType(type);
        EXPECT_EQ(iodecode::fieldSize(address), expected) << "type code " << code;
    }
}

TEST(Decode, NearestSendsHalvesUpwards)
{
    EXPECT_EQ(iodecode::nearest(2.5), 3);
    EXPECT_EQ(iodecode::nearest(-2.5), -2);
    EXPECT_EQ(iodecode::nearest(-2.6), -3);
    EXPECT_EQ(iodecode::nearest(1e20), INT32_MAX);
    EXPECT_EQ(iodecode::nearest(-1e20), INT32_MIN);
    EXPECT_EQ(iodecode::nearest(std::nan("")), 0);
}

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

} // namespace

TEST(Encode, WrittenValuesTakeTheTypesForm)
{
    struct W {
        T::TypeData type;
        std::uint32_t u;
        const char* asUnsigned;
        float f;
        const char* asFloat; // null: not supported
    };
    const W cases[] = {
        {T::Bit2, 0x1FF, "ff", 1.0f, nullptr},
        {T::S7Byte, 0x1FF, "ff", 2.5f, "03"},
        {T::UChar, 7, "07", 6.4f, "06"},
        {T::S7Word, 0x1234, "1234", 300.5f, "012d"},
        {T::UShort, 0x1234, "3412", 300.5f, "2d01"},
        {T::S7Int, 0xFFFE, "fffe", -2.0f, "fffe"},
        {T::Short, 0xFFFE, "feff", -2.0f, "feff"},
        {T::S7Real, 2, "40000000", 1.5f, "3fc00000"},
        // A float input written unsigned is a single, a double one a double.
        {T::Float, 2, "00000040", 1.5f, "0000c03f"},
        {T::Double, 2, "0000000000000040", 1.5f, "000000000000f83f"},
        {T::S7DWord, 0xDEADBEEF, "deadbeef", 7.0f, "00000007"},
        {T::UInt, 0xDEADBEEF, "efbeadde", 7.0f, "07000000"},
        {T::S7DInt, 0xFFFFFF85, "ffffff85", -123.0f, "ffffff85"},
        {T::Int, 0xFFFFFF85, "85ffffff", -123.0f, "85ffffff"},
        {T::S7Char, 0x80, "80", -1.0f, "ff"},
        {T::Char, 0x80, "80", -1.0f, "ff"},
        {T::Bool, 5, "01", 0.4f, "00"},
        {T::S7S5Time, 5, "0000", 5.0f, "0000"},
        {T::S7Time, 5, "00000000", 5.0f, "00000000"},
        {T::S7Date, 5, "00000000", 5.0f, nullptr},
        {T::S7TimeOfDay, 5, "00000000", 5.0f, nullptr},
        {T::String, 5, "00000000", 5.0f, nullptr},
    };
    for (const W& w : cases) {
        EXPECT_EQ(iodecode::toBuffer(w.u, w.type), hex(w.asUnsigned)) << "type " << int(w.type);
        EXPECT_EQ(iodecode::toBuffer(w.f, w.type), w.asFloat ? hex(w.asFloat) : QByteArray()) << "type " << int(w.type);
    }
    EXPECT_TRUE(iodecode::toBuffer(1u, T::S7DateAndTime).isEmpty());
    EXPECT_TRUE(iodecode::toBuffer(1u, T::UnknownType).isEmpty());
}

TEST(PeriodText, NumbersWithUnits)
{
    struct P {
        const char* text;
        int ms;
    };
    const P cases[] = {{"500", 500},   {"2s", 2000},       {"5M", 300000}, {"1h", 3600000}, {"0", 0},
                       {"", 0},        {"1.5s", 0},        {"10ms", 0},    {"abc", 0},      {"3x", 0},
                       {"999999999h", 0}, {"99999999999", 0}, {"2147483647", 2147483647}, {"36000s", 36000000}};
    for (const P& p : cases)
        EXPECT_EQ(periodFromString(QString::fromLatin1(p.text)), p.ms) << p.text;
}
