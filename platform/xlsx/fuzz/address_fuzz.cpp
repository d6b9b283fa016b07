// Addresses and dates as callers pass them.
#include "platform/xlsx/xlsx.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    xlsx::Rect r;
    if (xlsx::parseRange(text, r)) {
        xlsx::Rect back;
        // A range that parses must survive being named and parsed again as an equal rectangle, or
        // the run traps.
        if (!xlsx::parseRange(xlsx::rangeName(r), back) || !(back == r))
            __builtin_trap();
    }
    // The size's parity picks the flag, so both values get exercised.
    xlsx::serialFromIso(text, size % 2);
    return 0;
}
