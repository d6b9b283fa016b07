#pragma once
// The two interfaces every object of the view framework has: asking for one of its interfaces by
// identifier, and counting references. All interfaces of the framework are plain abstract classes;
// a class that implements several of them carries one sub-object per interface, and the identity
// query hands out the right sub-object.
#include "platform/win/percentcode.h"
#include "platform/win/wintypes.h"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace mvc {
namespace detail {
consteval unsigned hexValue(char c)
{
    const int v = win::text::hexValue(c);
    if (v < 0)
        throw std::invalid_argument("not a hexadecimal digit");
    return static_cast<unsigned>(v);
}

consteval unsigned long long hexField(std::string_view text, std::size_t at, std::size_t digits)
{
    unsigned long long v = 0;
    for (std::size_t i = 0; i < digits; ++i)
        v = v * 16 + hexValue(text[at + i]);
    return v;
}
} // namespace detail

// An identifier from its registry form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (braces allowed),
// checked while compiling.
consteval GUID makeGuid(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw std::invalid_argument("not an identifier");
    GUID g{};
    g.Data1 = static_cast<DWORD>(detail::hexField(text, 0, 8));
    g.Data2 = static_cast<WORD>(detail::hexField(text, 9, 4));
    g.Data3 = static_cast<WORD>(detail::hexField(text, 14, 4));
    g.Data4[0] = static_cast<BYTE>(detail::hexField(text, 19, 2));
    g.Data4[1] = static_cast<BYTE>(detail::hexField(text, 21, 2));
    for (std::size_t i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<BYTE>(detail::hexField(text, 24 + 2 * i, 2));
    return g;
}
} // namespace mvc

inline constexpr GUID IID_IRefCount = mvc::makeGuid("{8407B2B0-4B5E-11D3-AF1B-006008AFE059}");
inline constexpr GUID IID_IQueryGuid = mvc::makeGuid("{8407B2B1-4B5E-11D3-AF1B-006008AFE059}");

// Reference counting: AddRef and Release return the new count.
class IRefCount {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IRefCount() = default;
};

// Identity: QueryGuid first sets *out to null; when the object implements `id` it stores the
// matching sub-object there and returns true. It never adds a reference: a caller that keeps the
// pointer beyond the current call adds one itself.
class IQueryGuid {
public:
    virtual bool QueryGuid(const GUID& id, void** out) = 0;

protected:
    ~IQueryGuid() = default;
};

namespace mvc {
// The interface `I` of `object` under `id`, or null (also for a null object). No reference is
// added.
template <class I, class Object>
I* queryGuid(Object* object, const GUID& id)
{
    void* p = nullptr;
    if (!object || !object->QueryGuid(id, &p))
        return nullptr;
    return static_cast<I*>(p);
}
} // namespace mvc
