#include "platform/com/memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

void* CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

void* CoTaskMemRealloc(void* block, SIZE_T size) { return std::realloc(block, size ? size : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

namespace {
// The length prefix sits just before the characters.
DWORD* prefixOf(BSTR text) { return reinterpret_cast<DWORD*>(text) - 1; }

BSTR allocate(const OLECHAR* text, UINT length)
{
    constexpr std::size_t kMaxChars = (std::numeric_limits<DWORD>::max() - sizeof(DWORD)) / sizeof(OLECHAR) - 1;
    if (length > kMaxChars)
        return nullptr;
    const std::size_t bytes = std::size_t(length) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(DWORD) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const auto byteLength = static_cast<DWORD>(bytes);
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(DWORD));
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}
} // namespace

BSTR SysAllocString(LPCOLESTR text)
{
    if (!text)
        return nullptr;
    return allocate(text, static_cast<UINT>(std::char_traits<OLECHAR>::length(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) { return allocate(text, length); }

void SysFreeString(BSTR text)
{
    if (text)
        std::free(prefixOf(text));
}

BOOL SysReAllocString(BSTR* target, LPCOLESTR text)
{
    if (!target)
        return FALSE;
    BSTR copy = nullptr;
    if (text) {
        copy = SysAllocString(text);
        if (!copy)
            return FALSE;
    }
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

UINT SysStringByteLen(BSTR text) { return text ? *prefixOf(text) : 0; }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }
