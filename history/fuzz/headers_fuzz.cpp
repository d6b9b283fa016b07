// The checks that decide whether a found ring file or storage segment may be written, and the
// ring's placement of a record, on arbitrary headers: no crash, and whatever the checks accept
// keeps every placement inside the data area and below the reader.
#include "history/feeder/segment.h"
#include "history/ring/ringformat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace norvane::communication::mmf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(datastream_header) + 8)
        return 0;
    datastream_header h{};
    std::memcpy(&h, data, sizeof h);
    std::uint32_t fileSize = 0, n = 0;
    std::memcpy(&fileSize, data + sizeof h, 4);
    std::memcpy(&n, data + sizeof h + 4, 4);
    if (headerSane(h, fileSize)) {
        const Placement p = placeRecord(h, n);
        if (p.fits) {
            const std::uint64_t E = h.end_offset;
            if (std::uint64_t(p.at) + 4 + p.first > E || p.newWc >= E || p.first > n)
                std::abort();
            const bool ahead = h.wc < h.rc || (h.wc == h.rc && h.round);
            if ((ahead || p.setsRound) && p.newWc >= h.rc)
                std::abort(); // a lap never reaches the reader
        }
    }
    historyfeeder::SegmentHeader s{};
    std::memcpy(&s, data, sizeof s);
    if (historyfeeder::segmentSane(s, fileSize) && (s.read > s.size || s.write > s.size || s.dataEnd > s.size))
        std::abort();
    return 0;
}
