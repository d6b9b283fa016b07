#include "platform/com/guid.h"

#include "platform/com/memory.h"
#include "platform/win/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

HRESULT CoCreateGuid(GUID* result)
{
    if (!result)
        return E_INVALIDARG;
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return HRESULT_FROM_WIN32(win::errorFromErrno(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    GUID g{};
    g.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    *result = g;
    return S_OK;
}

namespace com {

std::string guidToString(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::u16string guidToU16String(const GUID& g)
{
    const std::string narrow = guidToString(g);
    return std::u16string(narrow.begin(), narrow.end());
}

std::optional<GUID> parseGuid(std::u16string_view text)
{
    if (text.size() > 38)
        return std::nullopt;
    char narrow[38];
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0x7F)
            return std::nullopt;
        narrow[i] = static_cast<char>(text[i]);
    }
    return parseGuid(std::string_view(narrow, text.size()));
}

} // namespace com

namespace {
std::u16string_view terminated(LPCOLESTR text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

HRESULT parseInto(LPCOLESTR text, GUID* result, HRESULT bad)
{
    if (!result)
        return E_INVALIDARG;
    if (!text) { // as on Windows: no text is the null GUID
        *result = GUID_NULL;
        return S_OK;
    }
    const auto g = com::parseGuid(terminated(text));
    *result = g ? *g : GUID_NULL;
    return g ? S_OK : bad;
}

HRESULT stringInto(const GUID& g, LPOLESTR* result)
{
    if (!result)
        return E_INVALIDARG;
    *result = nullptr;
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
    if (!text)
        return E_OUTOFMEMORY;
    StringFromGUID2(g, text, 39);
    *result = text;
    return S_OK;
}
} // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int bufferChars)
{
    if (!buffer || bufferChars < 39)
        return 0;
    const std::string text = com::guidToString(guid);
    for (std::size_t i = 0; i < text.size(); ++i)
        buffer[i] = static_cast<OLECHAR>(text[i]);
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID result) { return parseInto(text, result, CO_E_CLASSSTRING); }

HRESULT IIDFromString(LPCOLESTR text, LPIID result) { return parseInto(text, result, E_INVALIDARG); }

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* result) { return stringInto(clsid, result); }

HRESULT StringFromIID(REFIID iid, LPOLESTR* result) { return stringInto(iid, result); }
