// Fuzz target: what the S7 stand-in decodes from a controller. The first byte chooses the request
// kind, the sequence and the caller's buffer size; then comes a header and a body. Whatever a
// decoder accepts must match what was asked and stay inside the caller's buffer.
#include "platform/s7/s7wire_p.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + s7wire::kHeaderSize)
        return 0;
    const std::uint8_t kind = 1 + data[0] % 4;
    const std::uint32_t sequence = data[0] >> 2;
    const int bufferSize = 8 * (data[0] % 32);
    s7wire::Header header;
    if (s7wire::parseHeader(data + 1, kind, sequence, header) == daveOK
        && (header.kind != (kind | 0x80) || header.sequence != sequence || header.length > kDaveWireMaxBody))
        std::abort();
    const std::uint8_t* body = data + 1 + s7wire::kHeaderSize;
    const std::size_t length = size - 1 - s7wire::kHeaderSize;
    // One byte past the buffer is a guard that no decoder may touch.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize) + 1, 0xA5);
    if (s7wire::decodeSzl(body, length, 0x71, 0, buffer.data(), bufferSize) == daveOK && (length < 8 || length > std::size_t(bufferSize)))
        std::abort();
    const int entries = s7wire::decodeBlocks(body, length, buffer.data(), bufferSize);
    if (entries >= 0 && (std::size_t(entries) * 4 != length || length > std::size_t(bufferSize)))
        std::abort();
    const std::size_t asked = header.length % (std::size_t(bufferSize) + 1);
    if (s7wire::decodeRead(body, length, asked, buffer.data()) == daveOK && length != asked)
        std::abort();
    if (buffer[static_cast<std::size_t>(bufferSize)] != 0xA5)
        std::abort();
    return 0;
}
