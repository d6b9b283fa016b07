// Fuzz target: the Domvar frame reader. The first byte chooses the chunking; the rest is the
// stream. Every frame handed out must lie inside what was fed.
#include "iodrivers/domvar/framereader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int chunk = 1 + data[0] % 64;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1);
    domvar::FrameReader reader;
    long long handed = 0;
    for (int at = 0; at < length; at += chunk) {
        const int n = std::min(chunk, length - at);
        reader.feed(stream + at, n, [&](const domvar::Frame& frame) {
            volatile char sum = 0;
            for (int i = 0; i < frame.length; ++i)
                sum = static_cast<char>(sum + frame.data[i]);
            handed += domvar::FrameReader::kHeaderSize + frame.length;
        });
    }
    if (handed + reader.pending() != length)
        std::abort();
    return 0;
}
