#pragma once
// The colour of a trace message: a Windows colour reference 0x00BBGGRR (red in the low byte).
// Any value may be passed.
#include <cstdint>

namespace ulvo {
enum TraceColor : std::uint32_t {};
} // namespace ulvo
