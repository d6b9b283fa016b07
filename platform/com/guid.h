#pragma once
// GUIDs and their text form: the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", written
// in upper case and read without regard to case, with or without the braces. Text that is not
// exactly a GUID is refused as a whole; the target is never left partly filled.
#include "platform/com/hresult.h"
#include "platform/platform_api.h"
#include "platform/win/percentcode.h"
#include "platform/win/wintypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

// A new random GUID (version 4, variant 1).
PLATFORM_API HRESULT CoCreateGuid(GUID* result);
// Writes the braced form with its terminating zero; answers the characters written (39) or 0
// when the buffer holds fewer than 39.
PLATFORM_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int bufferChars);
// Parse a GUID text; CO_E_CLASSSTRING / E_INVALIDARG for bad text (the result is then GUID_NULL).
PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID result);
PLATFORM_API HRESULT IIDFromString(LPCOLESTR text, LPIID result);
// The braced form in memory from CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
PLATFORM_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* result);
PLATFORM_API HRESULT StringFromIID(REFIID iid, LPOLESTR* result);

namespace com {

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with or without braces; nothing on any other text.
constexpr std::optional<GUID> parseGuid(std::string_view text)
{
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return std::nullopt;
    unsigned char bytes[16] = {};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        const int hi = win::text::hexValue(c);
        const int lo = win::text::hexValue(text[++i]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[n++] = static_cast<unsigned char>(hi * 16 + lo);
    }
    GUID g{};
    g.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return g;
}

// The same for UTF-16 text.
PLATFORM_API std::optional<GUID> parseGuid(std::u16string_view text);

// A GUID written in source: com::guid("9A0EFEC1-3D6A-11D2-B9DB-00A0242CDC7B"); bad text does not
// compile.
consteval GUID guid(std::string_view text)
{
    const auto g = parseGuid(text);
    if (!g)
        throw "not a GUID text";
    return *g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
PLATFORM_API std::string guidToString(const GUID& g);
PLATFORM_API std::u16string guidToU16String(const GUID& g);

struct GuidHash {
    std::size_t operator()(const GUID& g) const noexcept
    {
        std::size_t h = g.Data1;
        h = h * 31 + g.Data2;
        h = h * 31 + g.Data3;
        for (BYTE b : g.Data4)
            h = h * 131 + b;
        return h;
    }
};

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const noexcept { return __builtin_memcmp(&a, &b, sizeof a) < 0; }
};

} // namespace com
