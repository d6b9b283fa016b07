#pragma once
// The identifier of a model: an unsigned 64-bit number made from a fresh GUID, 0 for no model.
// Stored as its eight bytes (low word first), ordered as the number, shown in decimal.
#include "modelspace_mfc/generation.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <compare>
#include <cstdint>

PHM_BEGIN_NAMESPACE

struct PHM_API UniqueId {
    DWORD lo = 0;
    DWORD hi = 0;

    UniqueId() = default;
    constexpr UniqueId(DWORD low, DWORD high) : lo(low), hi(high) {}
    static constexpr UniqueId fromValue(std::uint64_t v) { return {DWORD(v), DWORD(v >> 32)}; }

    // A new identifier from a fresh GUID: low = w2 ^ w0, high = w3 ^ w1 of its four words.
    static UniqueId Generate();

    constexpr std::uint64_t value() const { return std::uint64_t(hi) << 32 | lo; }
    constexpr bool IsEmpty() const { return lo == 0 && hi == 0; }
    // The decimal text ("%I64u").
    CString Text() const;

    friend constexpr bool operator==(const UniqueId& a, const UniqueId& b) { return a.lo == b.lo && a.hi == b.hi; }
    friend constexpr std::strong_ordering operator<=>(const UniqueId& a, const UniqueId& b)
    {
        return a.value() <=> b.value();
    }
};
static_assert(sizeof(UniqueId) == 8, "an identifier is stored as its eight bytes");

PHM_END_NAMESPACE
