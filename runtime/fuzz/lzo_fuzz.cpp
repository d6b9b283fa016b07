// Decompression of arbitrary bytes never writes beyond the room it is given, and compressing then
// decompressing gives the bytes back.
#include "runtime/lzocompressor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static lzo_compressor::CZip zip;
    if (size == 0 || size > 65536)
        return 0;
    // First byte picks the room, so that both short and sufficient rooms are tried.
    const unsigned room = 1u + data[0] * 64u;
    std::unique_ptr<unsigned char[]> out(new unsigned char[room]);
    unsigned outLength = room;
    zip.Uncompress(out.get(), outLength, data + 1, static_cast<unsigned>(size - 1));
    if (outLength != lzo_compressor::CZip::kError && outLength > room)
        std::abort();

    const unsigned srcLength = static_cast<unsigned>(size);
    std::unique_ptr<unsigned char[]> packed(new unsigned char[srcLength + srcLength / 16 + 64 + 3]);
    unsigned packedLength = 0;
    if (zip.Compress(packed.get(), packedLength, data, srcLength) == lzo_compressor::CZip::kError)
        std::abort();
    std::unique_ptr<unsigned char[]> back(new unsigned char[srcLength]);
    unsigned backLength = srcLength;
    if (zip.Uncompress(back.get(), backLength, packed.get(), packedLength) != srcLength ||
        std::memcmp(back.get(), data, srcLength) != 0)
        std::abort();
    return 0;
}
