// Fuzz target: what the LTR client libraries decode from a server. The first byte chooses the
// chunking and the number of list entries asked; the rest is the stream. Every frame goes through
// every reply decoder; whatever they accept must stay inside its bounds.
#include "platform/ltr/ltrwire_p.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const size_t chunk = 1 + data[0] % 64;
    const uint32_t asked = data[0] % 17;
    ltrwire::FrameReader reader;
    size_t handed = 0;
    bool good = true;
    for (size_t at = 1; good && at < size; at += chunk) {
        const size_t n = std::min(chunk, size - at);
        good = reader.feed(data + at, n, [&](ltrwire::Frame&& f) {
            if (f.body.size() > LTR_WIRE_MAX_BODY)
                std::abort();
            handed += ltrwire::FrameReader::kHeaderSize + f.body.size();
            TIPCRATE_ENTRY list[16];
            uint32_t found = 0, returned = 0;
            if (ltrwire::decodeIpList(f.body, asked, &found, &returned, list) == LTR_OK && (returned > asked || returned > found))
                std::abort();
            TLTR_CRATE_INFO info;
            ltrwire::decodeCrateInfo(f.body, &info);
            uint16_t mid[LTR_MODULES_PER_CRATE];
            ltrwire::decodeModules(f.body, mid);
            TLTR11 module;
            std::memset(&module, 0, sizeof module);
            if (ltrwire::decodeConfig(f.body, &module) == LTR_OK
                && (std::strlen(module.Name) >= sizeof module.Name || std::strlen(module.Serial) >= sizeof module.Serial))
                std::abort();
            double rate = 0;
            if (ltrwire::decodeRate(f.body, &rate) == LTR_OK && !(rate > 0 && rate <= 1000))
                std::abort();
            size_t words = 0;
            if (ltrwire::decodeWords(f.body, [&](uint32_t) { ++words; }) && words * 4 != f.body.size())
                std::abort();
        });
    }
    if (good && handed + reader.pending() != size - 1)
        std::abort();
    return 0;
}
