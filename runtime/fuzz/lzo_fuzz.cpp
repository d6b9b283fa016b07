// Decompression of arbitrary bytes and of damaged real streams never writes beyond the room it is
// given (the rooms are heap blocks of exactly that size, watched by AddressSanitizer), and
// compressing then decompressing gives the bytes back. The LZO library itself is not instrumented,
// so the damaged real streams are built here rather than left to the fuzzer's coverage feedback.
#include "runtime/lzocompressor.h"

#include <algorithm>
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

    // A longer buffer made of the input repeated (long matches, as in real packets), compressed and
    // then damaged at a few places the input chooses.
    const std::size_t plainLength = std::min<std::size_t>(8192, size * 16);
    std::unique_ptr<unsigned char[]> plain(new unsigned char[plainLength]);
    for (std::size_t i = 0; i < plainLength; ++i)
        plain[i] = data[i % size];
    std::unique_ptr<unsigned char[]> stream(new unsigned char[plainLength + plainLength / 16 + 64 + 3]);
    unsigned streamLength = 0;
    if (zip.Compress(stream.get(), streamLength, plain.get(), static_cast<unsigned>(plainLength)) ==
        lzo_compressor::CZip::kError)
        std::abort();
    for (std::size_t k = 0; k + 1 < size && k < 8; k += 2) {
        const std::size_t at = (static_cast<std::size_t>(data[k]) * 131u + k * 977u) % streamLength;
        stream[at] ^= static_cast<unsigned char>(data[k + 1] | 1u);
    }
    // A room a little short of the buffer now and then.
    const std::size_t shortBy = std::min<std::size_t>(plainLength, size > 2 ? data[2] % 64u : 0u);
    const unsigned damagedRoom = static_cast<unsigned>(plainLength - shortBy);
    std::unique_ptr<unsigned char[]> damaged(new unsigned char[damagedRoom]);
    unsigned damagedLength = damagedRoom;
    zip.Uncompress(damaged.get(), damagedLength, stream.get(), streamLength);
    if (damagedLength != lzo_compressor::CZip::kError && damagedLength > damagedRoom)
        std::abort();
    return 0;
}
