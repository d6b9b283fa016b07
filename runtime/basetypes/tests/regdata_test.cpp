// The registry value buffer and the station record.
#include "platform/mfc/codepage.h"
#include "runtime/basetypes/regdata.h"
#include "runtime/basetypes/reginfostation.h"

#include "platform/winreg/winreg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Prepare and Empty both clear the content but differ in size: Prepare announces the full 256
// bytes for a coming read, Empty announces none. Assigning 7 before each call makes sure there is
// something to clear.
TEST(RegData, EmptyAndPrepared)
{
    CRegData d;
    EXPECT_EQ(d.m_Size, 0u);
    EXPECT_EQ(d.m_Type, 0u);
    EXPECT_EQ(static_cast<unsigned int>(d), 0u);
    d = 7;
    d.Prepare();
    EXPECT_EQ(d.m_Size, 256u);
    EXPECT_EQ(d.m_Type, 0u);
    EXPECT_EQ(static_cast<unsigned int>(d), 0u);
    d = 7;
    d.Empty();
    EXPECT_EQ(d.m_Size, 0u);
    EXPECT_EQ(static_cast<int>(d), 0);
}

TEST(RegData, NumbersAreLittleEndianDwords)
{
    CRegData d;
    int& stored = (d = -2);
    EXPECT_EQ(stored, -2);
    EXPECT_EQ(d.m_Type, REG_DWORD);
    EXPECT_EQ(d.m_Size, 4u);
    // -2 is 0xFFFFFFFE as a 32-bit number; the lowest byte comes first.
    const unsigned char expected[] = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(d.m_Data, expected, 4), 0);
    EXPECT_EQ(static_cast<int>(d), -2);

    d = 0x12345678u;
    const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(d.m_Data, bytes, 4), 0);
    EXPECT_TRUE(d == 0x12345678u);
    EXPECT_FALSE(d != 0x12345678u);
    EXPECT_TRUE(d != 5);

    d = 40ul;
    EXPECT_EQ(d.m_Type, REG_DWORD);
    EXPECT_EQ(static_cast<unsigned long>(d), 40ul);
    EXPECT_TRUE(d == 40ul);

    // Plus and minus change the stored number too.
    EXPECT_EQ(d + 2, 42u);
    // The sum was written back, so the subtraction that follows starts from 42 and returns to 40.
    EXPECT_EQ(static_cast<unsigned int>(d), 42u);
    EXPECT_EQ(d - 2u, 40u);
    d += 10;
    d -= 5ul;
    // 40 + 10 - 5, which shows that both compound operators work on the stored number.
    EXPECT_EQ(static_cast<unsigned int>(d), 45u);
}

TEST(RegData, TextsAreCutTo255Characters)
{
    // The lengths lie around the limit: 255 characters are kept whole, 256 is the first length to
    // be cut.
    struct Case {
        std::string text;
        DWORD size;
    } cases[] = {
        {"", 0}, {"abc", 3}, {std::string(255, 'x'), 255}, {std::string(256, 'y'), 255}, {std::string(300, 'z'), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        CRegData d;
        // Puts non-zero bytes in the buffer first, so a short text such as "abc" reads correctly
        // only if the assignment terminates it or clears the rest.
        d.Assign("\x01\x02\x03\x04\x05", 5);
        char* data = (d = c.text.c_str());
        EXPECT_EQ(data, d.m_Data);
        EXPECT_EQ(d.m_Type, REG_SZ);
        EXPECT_EQ(d.m_Size, c.size);
        EXPECT_EQ(std::string(d.m_Data), c.text.substr(0, c.size));
        // The last byte of the buffer has to be zero even for the longest text, or reading m_Data
        // as a C string would run past it.
        EXPECT_EQ(d.m_Data[255], '\0');

        CRegData fromCString;
        fromCString = CString(c.text.c_str());
        EXPECT_EQ(fromCString.m_Size, c.size);
        EXPECT_EQ(std::string(static_cast<const char*>(fromCString)), c.text.substr(0, c.size));
    }
    CRegData d;
    d = static_cast<const char*>(nullptr);
    EXPECT_EQ(d.m_Type, REG_SZ);
    EXPECT_EQ(d.m_Size, 0u);
    // Four characters are four bytes in Windows-1251, while the UTF-8 literal has eight; m_Size
    // counts the converted bytes.
    const std::string russian = cp1251::fromUtf8("Ёлка");
    d = russian.c_str();
    EXPECT_EQ(d.m_Size, 4u);
    EXPECT_EQ(std::string(static_cast<char*>(d)), russian);
}

TEST(RegData, BinaryDataIsCutTo256Bytes)
{
    // 44 bytes more than the buffer holds. The values run from 0 to 255, so a shifted copy would
    // show up in the comparison.
    unsigned char bytes[300];
    for (int i = 0; i < 300; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    CRegData d;
    EXPECT_EQ(d.Assign(bytes, 300), d.m_Data);
    EXPECT_EQ(d.m_Type, REG_BINARY);
    EXPECT_EQ(d.m_Size, 256u);
    EXPECT_EQ(std::memcmp(static_cast<void*>(d), bytes, 256), 0);
    d.Assign(bytes, 10);
    EXPECT_EQ(d.m_Size, 10u);
    // Without data the given length of 10 is ignored and the size becomes 0, but the type is still
    // set to REG_BINARY.
    d.Assign(nullptr, 10);
    EXPECT_EQ(d.m_Size, 0u);
    EXPECT_EQ(d.m_Type, REG_BINARY);

    CRegData copy;
    copy = d;
    // Compares the complete objects, including type, size and the bytes beyond m_Size, so a copy
    // has to carry over the whole buffer.
    EXPECT_EQ(std::memcmp(&copy, &d, sizeof d), 0);
    static_assert(sizeof(CRegData) == 264);
    static_assert(sizeof(CNameRegVar) == 28);
}

TEST(RegInfoStation, TextForm)
{
    // Zero-initialised, so the text fields are terminated wherever nothing is copied into them.
    CRegInfoStation info{};
    info.Ид = 5;
    info.m_Port = 7000;
    std::strcpy(info.m_Name, cp1251::fromUtf8("Станция").c_str());
    std::strcpy(info.m_Address, "10.0.0.1");

    CString text;
    info.String(text);
    // The blank in front belongs to the format, which puts it behind the previous text even when
    // that text is empty.
    EXPECT_EQ(cp1251::toUtf8(text.view()), " Ид=5 Имя=Станция Точка=10.0.0.1:7000");

    CString server(cp1251::fromUtf8("Сервер").c_str());
    // The returned reference is the caller's own string, so the call can be used inside a larger
    // expression.
    EXPECT_EQ(&info.String(server), &server);
    EXPECT_EQ(cp1251::toUtf8(server.view()), "Сервер Ид=5 Имя=Станция Точка=10.0.0.1:7000");

    // Texts are read only within their fields.
    std::memset(info.m_Name, 'N', sizeof info.m_Name);
    // Both fields are now full and have no terminator. They lie next to each other, so reading
    // past the name would add the address characters to it; exactly 60 and 30 characters are
    // expected.
    std::memset(info.m_Address, 'A', sizeof info.m_Address);
    CString line;
    info.String(line);
    EXPECT_EQ(line.toStdString(),
              cp1251::fromUtf8(" Ид=5 Имя=") + std::string(60, 'N') + cp1251::fromUtf8(" Точка=") + std::string(30, 'A') +
                  ":7000");

    static_assert(sizeof(CRegInfoStation) == 232);
    // Three 4-byte numbers precede the name, which gives 12; the 60 bytes of the name then put the
    // address at 72.
    EXPECT_EQ(reinterpret_cast<const char*>(&info.m_Name) - reinterpret_cast<const char*>(&info), 12);
    EXPECT_EQ(reinterpret_cast<const char*>(&info.m_Address) - reinterpret_cast<const char*>(&info), 72);
}
