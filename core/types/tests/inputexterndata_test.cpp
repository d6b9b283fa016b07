#include "core/types/inputexterndata.h"

#include "core/types/tests/msgcapture.h"

#include <gtest/gtest.h>

namespace {

using T = IoExternalData;

struct Expected {
    int type;
    unsigned offset;
    unsigned size;
};

void expectData(const IoExternalData& data, const Expected& e)
{
    EXPECT_EQ(static_cast<int>(data.type()), e.type);
    EXPECT_EQ(data.offset(), e.offset);
    EXPECT_EQ(data.size(), e.size);
}

// Exposes the size of a type, which only the class and its heirs ask for.
struct SizeOf : IoExternalData {
    using IoExternalData::sizeofType;
};

} // namespace

TEST(IoExternalDataTest, PacksOffsetTypeAndSizeIntoOneWord)
{
    IoExternalData d;
    EXPECT_EQ(static_cast<unsigned>(d), 0x007FFFFFu);
    EXPECT_TRUE(d.isTypeUnknown());

    IoExternalData bits(T::Bit3, 0x1234, 0);
    EXPECT_EQ(static_cast<unsigned>(bits), 0x01031234u); // size of a bit type is 1
    bits.setType(T::Double);
    bits.setSize(8);
    bits.setOffset(7);
    EXPECT_EQ(static_cast<unsigned>(bits), 0x082F0007u);
    IoExternalData copy = 0x040A0010u;
    expectData(copy, {T::S7Real, 0x10, 4});
    EXPECT_EQ(IoExternalData(QStringLiteral("S7:REAL"), 4), IoExternalData(T::S7Real, 4, 4));
    EXPECT_EQ(IoExternalData(QLatin1String("STRING"), 2, 10).size(), 10);
    EXPECT_EQ(copy.toString(), QStringLiteral("type: S7:REAL, offset: 16, size: 4"));
}

TEST(IoExternalDataTest, TypeTableRowsAndNames)
{
    EXPECT_EQ(T::getItemCount(), 36);
    EXPECT_EQ(T::typeString(0), QStringLiteral("Bit0"));
    EXPECT_EQ(T::typeString(8), QStringLiteral("S7:BYTE"));
    EXPECT_EQ(T::typeIndex(8), T::S7Byte);
    EXPECT_EQ(T::typeString(T::UChar), QStringLiteral("uchar"));
    EXPECT_EQ(T::typeString(30), QStringLiteral("BYTE"));
    EXPECT_EQ(T::indexType(T::String), 34);
    EXPECT_EQ(T::indexType(static_cast<T::TypeData>(20)), -1);
    EXPECT_EQ(T::typeIndex(36), T::UnknownType);
    EXPECT_EQ(T::typeIndex(-1), T::UnknownType);
    EXPECT_EQ(T::typeString(36), QStringLiteral("Unknown type"));
    EXPECT_EQ(T::typeString(T::UnknownType), QStringLiteral("Unknown type"));
}

TEST(IoExternalDataTest, SizesAndKindsOfEveryRow)
{
    struct Row {
        int row;
        unsigned size;
        bool bit;
        bool s7;
    };
    const Row rows[] = {
        {0, 1, true, false},   {7, 1, true, false},   {8, 1, false, true},   {9, 2, false, true},
        {10, 4, false, true},  {11, 1, false, true},  {12, 2, false, true},  {13, 4, false, true},
        {14, 4, false, true},  {15, 2, false, true},  {16, 4, false, true},  {17, 2, false, true},
        {18, 4, false, true},  {19, 8, false, false}, {20, 1, true, false},  {21, 1, false, false},
        {22, 2, false, false}, {23, 4, false, false}, {24, 1, false, false}, {25, 2, false, false},
        {26, 4, false, false}, {27, 4, false, false}, {28, 8, false, false}, {29, 1, true, false},
        {33, 4, false, false}, {34, 0, false, false}, {35, 0, false, false},
    };
    for (const Row& r : rows) {
        const T::TypeData type = T::typeIndex(r.row);
        SCOPED_TRACE(T::typeString(r.row).toStdString());
        EXPECT_EQ(SizeOf::sizeofType(type), r.size);
        EXPECT_EQ(T::isTypeBit(type), r.bit);
        EXPECT_EQ(T::isTypeS7(type), r.s7);
    }
}

TEST(IoExternalDataTest, SizeOfAnUndefinedTypeIsLogged)
{
    MessageCapture log;
    EXPECT_EQ(SizeOf::sizeofType(static_cast<T::TypeData>(20)), 0);
    ASSERT_EQ(log.critical().size(), 1);
    EXPECT_TRUE(log.critical()[0].startsWith(QStringLiteral("Unsupport type")));
    EXPECT_TRUE(log.critical()[0].contains(QStringLiteral("(file: inputexterndata.cpp line:")));
    EXPECT_TRUE(log.critical()[0].endsWith(QStringLiteral("func: IoExternalData::sizeofType )")));
    log.clear();
    EXPECT_EQ(SizeOf::sizeofType(T::UnknownType), 0);
    EXPECT_TRUE(log.critical().isEmpty());
}

TEST(IoExternalDataTest, TypeFromString)
{
    const struct {
        const char* text;
        int type;
    } cases[] = {
        {"S7 WORD", T::S7Word},     {"S7:WORD", T::S7Word},     {"byte", T::UChar},
        {"S7:byte", T::S7Byte},     {"BYTE.5", T::Bit5},        {"s7:byte.bit7", T::Bit7},
        {"BYTE.8", T::UnknownType}, {"WORD.12", T::Bit4},       {"word.bit09", T::Bit1},
        {"WORD.16", T::UnknownType}, {"DWORD.31", T::Bit7},     {"S7:DWORD.bit17", T::Bit1},
        {"DWORD.32", T::UnknownType}, {"STRING", T::String},    {"string [ 254 ]", T::String},
        {"STRING[255]", T::UnknownType}, {"C++ double", T::Double}, {"REAL", T::Float},
        {"bool", T::Bool},          {"S7:DATE_AND_TIME", T::S7DateAndTime}, {"", T::UnknownType},
        {"int ", T::UnknownType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<int>(T::typeFromString(QString::fromLatin1(c.text))), c.type);
        EXPECT_EQ(static_cast<int>(T::typeFromString(QLatin1String(c.text))), c.type);
    }
}

TEST(IoExternalDataTest, FromCStyleText)
{
    const struct {
        const char* text;
        Expected expected;
        bool logged;
    } cases[] = {
        {"DWORD.bit31", {T::Bit7, 3, 1}, false},
        {"word.12", {T::Bit4, 1, 1}, false},
        {"byte.0", {T::Bit0, 0, 1}, false},
        {"Word.Bit07", {T::Bit7, 0, 1}, false},
        {"real", {T::Float, 0, 4}, false},
        {"DOUBLE", {T::Double, 0, 8}, false},
        {"dword", {T::UInt, 0, 4}, false},
        {"STRING[255]", {T::String, 0, 255}, false},
        {"string", {T::String, 0, 0}, false},
        {"S7:INT", {T::UnknownType, 0, 0}, true},
        {"", {T::UnknownType, 0, 0}, true},
        {"byte.8", {T::UnknownType, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MessageCapture log;
        expectData(T::fromString(QString::fromLatin1(c.text)), c.expected);
        EXPECT_EQ(log.anyContains(QStringLiteral("Unknown type")), c.logged);
    }
}

TEST(IoExternalDataTest, FromS7Address)
{
    const struct {
        const char* address;
        const char* type;
        Expected expected;
    } cases[] = {
        {"DB10.DBX5.3", "BOOL", {T::Bit3, 5, 1}},
        {"dbx12.7", "Bool", {T::Bit7, 12, 1}},
        {"DB10.DBW4", "S7:INT", {T::S7Int, 4, 2}},
        {"DB10.DBW4", "Int", {T::S7Int, 4, 2}},
        {"DB10.DBW4", "INT ", {T::UnknownType, 4, 0}},
        {"DBD8", "REAL", {T::S7Real, 8, 4}},
        {"DB3.DBD0", "S7:DATE_AND_TIME", {T::S7DateAndTime, 0, 8}},
        {"DB3.DBB65535", "BYTE", {T::S7Byte, 65535, 1}},
        {"DB1.DBB20", "STRING[10]", {T::String, 20, 10}},
        {"DBB0", "string [ 255 ]", {T::String, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.type);
        expectData(T::fromAddressS7(QString::fromLatin1(c.address), QString::fromLatin1(c.type)), c.expected);
    }
}

TEST(IoExternalDataTest, UnreadableS7AddressesGiveTheInvalidWord)
{
    const struct {
        const char* address;
        const char* type;
    } cases[] = {
        {"DB10.DBX5.8", "BOOL"},       // bit 8
        {"DB10.DBW5.3", "BOOL"},       // a bit needs DBX
        {"DB1.DBB20", "STRING"},       // no length
        {"DB1.DBW20", "STRING[10]"},   // a string needs DBB
        {"DB1.DBB20", "STRING[256]"},  // too long
        {"DB1.DBX20", "INT"},          // no width letter
        {"DB1.DBW70000", "INT"},       // beyond the 16-bit offset: refused, never cut
        {"DB1.DBX70000.1", "BOOL"},
        {"DB1.DBW20", "FLOAT"},        // no S7 type
        {"", "INT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.type);
        EXPECT_EQ(static_cast<unsigned>(T::fromAddressS7(QString::fromLatin1(c.address), QString::fromLatin1(c.type))),
                  T::InvalidWord);
    }
}
