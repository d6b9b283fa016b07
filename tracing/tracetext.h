#pragma once
// The texts and colours of trace messages as the API takes them in.
#include "tracing/tracecolor.h"

#include <QString>

namespace traceulvo {

// The longest message, in UTF-16 code units.
inline constexpr int kMaxMessageLength = 512;

// A zero-terminated Windows-1251 text; null is empty.
QString fromNarrow(const char* text);
// A zero-terminated wide text (UTF-32 here); null is empty.
QString fromWide(const wchar_t* text);

// `text`, then ", " and `text2` when `text2` is not empty, cut to kMaxMessageLength code units
// (never between the two halves of a surrogate pair).
QString joinMessage(const QString& text, const QString& text2);

// The colour a message is shown in: a colour brighter than half (HSV value above 0.5) is
// darkened to value 0.5 with its hue and saturation kept; others stay as they are. Grey stays
// grey.
ulvo::TraceColor displayColor(ulvo::TraceColor color);

// The colours of the six levels.
namespace level {
inline constexpr ulvo::TraceColor kLog{0x00C0C0C0};
inline constexpr ulvo::TraceColor kInfo{0x0080FF80};
inline constexpr ulvo::TraceColor kInfo2{0x00FFFF00};
inline constexpr ulvo::TraceColor kInfo3{0x00FF80FF};
inline constexpr ulvo::TraceColor kWarn{0x0080FFFF};
inline constexpr ulvo::TraceColor kError{0x008080FF};
} // namespace level

} // namespace traceulvo
