/*
 * Checks the text forms of GUIDs, the creation of new ones and the arithmetic of HRESULT codes.
 * One known GUID runs through the parsing and printing tests, so that the narrow and UTF-16
 * functions can be compared with each other and with its separate fields. Output variables are
 * filled beforehand where a failing call must clear them.
 */
#include "platform/com/guid.h"
#include "platform/com/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {
constexpr GUID kServerData = com::guid("{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B}");

// Widens byte by byte, which is right for ASCII text only; the Cyrillic case below therefore uses
// a u"" literal.
std::u16string wide(std::string_view s) { return std::u16string(s.begin(), s.end()); }
} // namespace

TEST(Guid, ParsesTheRegistryFormWithoutRegardToCaseWithAndWithoutBraces)
{
    for (const char* text : {"{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B}", "{9a0efec1-3d6a-11d2-b9db-00a0242cdc7b}",
                             "9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B", "9a0EfEc1-3D6a-11d2-B9dB-00a0242CDC7b"}) {
        const auto g = com::parseGuid(text);
        ASSERT_TRUE(g) << text;
        EXPECT_EQ(*g, kServerData) << text;
        EXPECT_EQ(com::parseGuid(wide(text)), g) << text;
    }
    EXPECT_EQ(kServerData.Data1, 0x9A0EFEC1u);
    EXPECT_EQ(kServerData.Data2, 0x3D6A);
    EXPECT_EQ(kServerData.Data3, 0x11D2);
    // Data4 holds the last two groups as bytes in the order written: B9DB, then 00A0242CDC7B. The
    // first three groups are numbers, compared by value above.
    const BYTE tail[8] = {0xB9, 0xDB, 0x00, 0xA0, 0x24, 0x2C, 0xDC, 0x7B};
    EXPECT_EQ(0, std::memcmp(kServerData.Data4, tail, 8));
}

TEST(Guid, RefusesAnyOtherTextAsAWhole)
{
    for (const char* text : {"", "{}", "{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B",   // no closing brace
                             "9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B}",             // no opening brace
                             "(9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B)",            // other brackets
                             "{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7}",             // a digit short
                             "{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7BB}",           // a digit too many
                             "{9A0EFEC1 3D6A-11D2-B9DB-00A0242CDC7B}",            // space for a dash
                             "{9A0EFEC13-D6A-11D2-B9DB-00A0242CDC7B}",            // dash moved
                             "{9A0EFEG1-3D6A-11D2-B9DB-00A0242CDC7B}",            // not hex
                             "{+A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B}",            // sign
                             " {9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B}",           // leading space
                             "9A0EFEC13D6A11D2B9DB00A0242CDC7B"}) {               // no dashes
        EXPECT_FALSE(com::parseGuid(text)) << text;
    }
    // The last digit's place holds a letter outside ASCII, which only the 16-bit overload can
    // receive as one unit.
    const std::u16string cyrillic = u"{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7\u0411}";
    EXPECT_FALSE(com::parseGuid(cyrillic));

    // Starts as a valid GUID, so finding GUID_NULL afterwards proves that the failing call cleared
    // it. The two functions refuse bad text with different codes.
    GUID target = kServerData;
    EXPECT_EQ(CLSIDFromString(wide("{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7Z}").c_str(), &target), CO_E_CLASSSTRING);
    EXPECT_EQ(target, GUID_NULL);
    target = kServerData;
    EXPECT_EQ(IIDFromString(wide("{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7}").c_str(), &target), E_INVALIDARG);
    EXPECT_EQ(target, GUID_NULL);
}

TEST(Guid, PrintsTheBracedUpperCaseFormAndReadsItBack)
{
    EXPECT_EQ(com::guidToString(kServerData), "{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B}");
    EXPECT_EQ(com::guidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");

    // 32 digits, 4 dashes and 2 braces make 38 characters; the terminator makes 39. A buffer of 38
    // is too small and gives 0, and the count returned on success includes the terminator.
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(kServerData, buffer, 38), 0);
    ASSERT_EQ(StringFromGUID2(kServerData, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), wide("{9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B}"));

    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(buffer, &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kServerData));

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kServerData, &text), S_OK);
    EXPECT_EQ(std::u16string(text), std::u16string(buffer));
    IID iid{};
    EXPECT_EQ(IIDFromString(text, &iid), S_OK);
    EXPECT_EQ(iid, kServerData);
    // StringFromCLSID allocated the text with the COM task allocator, so it must go back there.
    CoTaskMemFree(text);
}

TEST(Guid, NewGuidsAreRandomVersion4AndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID g{};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // The top four bits of Data3 hold the version. In the first byte of Data4 the top two bits
        // must be 10, so it lies between 0x80 and 0xBF.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        const std::string text = com::guidToString(g);
        EXPECT_EQ(com::parseGuid(text), g);
        seen.insert(text);
    }
    // A set drops duplicates, so 1000 entries mean that no GUID came twice.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(Hresult, CodesAndMacros)
{
    struct Case {
        DWORD win32;
        HRESULT expected;
    };
    // A Win32 code gets 0x8007 as its upper half: 5 becomes 0x80070005 and 87, which is 0x57,
    // becomes 0x80070057. Zero stays S_OK, and 0x80004005 is already a failing HRESULT and passes
    // unchanged.
    for (const Case& c : {Case{0, S_OK}, Case{5, E_ACCESSDENIED}, Case{14, E_OUTOFMEMORY}, Case{87, E_INVALIDARG},
                          Case{2, makeHresult(0x80070002)}, Case{0x80004005u, E_FAIL}}) {
        EXPECT_EQ(HRESULT_FROM_WIN32(c.win32), c.expected) << c.win32;
    }
    EXPECT_TRUE(SUCCEEDED(S_OK));
    // S_FALSE is 1: success is judged by the sign bit, not by equality with S_OK.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_FALSE(FAILED(S_FALSE));
    for (HRESULT hr : {E_FAIL, E_NOINTERFACE, E_POINTER, E_OUTOFMEMORY, E_INVALIDARG, E_NOTIMPL, E_UNEXPECTED,
                       E_ACCESSDENIED, CLASS_E_NOAGGREGATION, CLASS_E_CLASSNOTAVAILABLE, REGDB_E_CLASSNOTREG,
                       SELFREG_E_CLASS, CO_E_NOTINITIALIZED}) {
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_TRUE(IS_ERROR(hr));
    }
    EXPECT_EQ(HRESULT_FACILITY(E_ACCESSDENIED), FACILITY_WIN32);
    EXPECT_EQ(HRESULT_CODE(E_ACCESSDENIED), 5u);
    // Severity 1 in bit 31, facility 4 in the bits from 16 up and code 0x110 give 0x80040110.
    EXPECT_EQ(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x110), CLASS_E_NOAGGREGATION);
}
