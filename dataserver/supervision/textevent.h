#pragma once
// The body of a text event fired through the synchronisation service ("fireStream" with the
// command code 102): the one layout that the sending data server writes and every receiving data
// server reads. Both sides use these functions, never offsets of their own.
//
//   OFFSET  SIZE  FIELD
//   0       1     kind: the byte '3' (a value event body begins with '0' instead)
//   1       4     the sending station's user number (little-endian)
//   5       4     the caller's list word, passed on as the correspondent (little-endian)
//   9       8     the event's time, 100-ns ticks since 1601-01-01 UTC (little-endian)
//   17      n     the text, Windows-1251
//   17 + n  1     a terminating zero
//
// The body carries no state byte: a received text event always has the state code 1 (normal).
// A body shorter than 18 bytes, of another kind, or without its terminating zero is refused.
#include "dataserver/datanexus_api.h"
#include "platform/mfc/cstring.h"

#include <cstdint>
#include <string>

namespace textevent {

inline constexpr char kKind = '3';
inline constexpr std::size_t kUserOffset = 1;
inline constexpr std::size_t kListOffset = 5;
inline constexpr std::size_t kTimeOffset = 9;
inline constexpr std::size_t kTextOffset = 17;
// Everything but the text: the header and the terminating zero.
inline constexpr std::size_t kFixedBytes = kTextOffset + 1;
// The state code a received text event is given.
inline constexpr std::uint8_t kStateCode = 1;

struct TextEvent {
    std::uint32_t user = 0;
    std::uint32_t list = 0;
    std::uint64_t time = 0;
    std::string text; // without the terminating zero; no zero byte inside
};

// The body for `event` (its text is cut at its first zero byte): text length + 18 bytes.
DATANEXUS_API CString Encode(const TextEvent& event);
// Reads a body; false (and `out` untouched) when it is not a well-formed text event.
DATANEXUS_API bool Decode(const char* body, std::size_t length, TextEvent& out);

} // namespace textevent
