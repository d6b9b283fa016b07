/*
 * Builds request bytes and decodes answers without touching a socket or keeping state. A body
 * builder's output goes through request, which puts the header in front. On the way back
 * parseHeader checks the header before the body is read, then a decoder matches the body against
 * what was asked. Decoders finish their checks before writing, so a refused answer leaves the
 * caller's buffer unchanged.
 */
#include "platform/s7/s7wire_p.h"

#include <cstring>

namespace s7wire {

namespace {

void putLe16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Low half first: 0x12345678 goes out as 78 56 34 12.
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(le16(p)) | std::uint32_t(le16(p + 2)) << 16; }
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

} // namespace

std::vector<std::uint8_t> request(std::uint8_t kind, std::uint32_t sequence, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + body.size());
    putLe16(out, kMagic);
    out.push_back(kind);
    out.push_back(0);
    putLe32(out, sequence);
    putLe32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> connectBody(int rack, int slot, int mpi)
{
    return {static_cast<std::uint8_t>(rack), static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(mpi), 0};
}

std::vector<std::uint8_t> szlBody(int id, int index)
{
    std::vector<std::uint8_t> out;
    putLe16(out, static_cast<std::uint32_t>(id) & 0xFFFF);
    putLe16(out, static_cast<std::uint32_t>(index) & 0xFFFF);
    return out;
}

std::vector<std::uint8_t> blocksBody(int type) { return {static_cast<std::uint8_t>(type), 0, 0, 0}; }

std::vector<std::uint8_t> readBody(int area, int dbNumber, std::uint32_t start, std::uint32_t length)
{
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(area), 0};
    putLe16(out, static_cast<std::uint32_t>(dbNumber) & 0xFFFF);
    putLe32(out, start);
    putLe32(out, length);
    return out;
}

// `bytes` must hold kHeaderSize bytes. `header` is filled in even when the answer is refused, so
// its fields count only after daveOK. A request of kind 2 expects an answer of kind 0x82.
int parseHeader(const std::uint8_t* bytes, std::uint8_t kind, std::uint32_t sequence, Header& header)
{
    header.kind = bytes[2];
    header.status = bytes[3];
    header.sequence = le32(bytes + 4);
    header.length = le32(bytes + 8);
    if (le16(bytes) != kMagic || header.kind != (kind | 0x80) || header.sequence != sequence
        || header.length > kDaveWireMaxBody)
        return daveErrBadAnswer;
    return daveOK;
}

int statusCode(std::uint8_t status)
{
    switch (status) {
    case 0: return daveOK;
    case 1: return daveErrNoObject;
    case 2: return daveErrAddressRange;
    default: return daveErrRefused;
    }
}

int decodeSzl(const std::uint8_t* body, std::size_t length, int id, int index, void* buffer, int size)
{
    // The length test comes first so that the reads stay inside the body. Masking id and index as
    // szlBody does compares them with what was actually sent.
    if (length < 8 || be16(body) != (static_cast<std::uint32_t>(id) & 0xFFFF)
        || be16(body + 2) != (static_cast<std::uint32_t>(index) & 0xFFFF))
        return daveErrBadAnswer;
    const std::size_t records = be16(body + 6);
    const std::size_t recordLength = be16(body + 4);
    // Three records of 20 bytes need a length of exactly 68. Two 16-bit factors plus 8 cannot
    // overflow even a 32-bit size_t.
    if (8 + records * recordLength != length)
        return daveErrBadAnswer;
    if (size < 0 || length > static_cast<std::size_t>(size))
        return daveErrBufferTooSmall;
    std::memcpy(buffer, body, length);
    return daveOK;
}

int decodeBlocks(const std::uint8_t* body, std::size_t length, void* buffer, int size)
{
    if (length % 4 != 0)
        return daveErrBadAnswer;
    if (size < 0 || length > static_cast<std::size_t>(size))
        return daveErrBufferTooSmall;
    auto* out = static_cast<daveBlockEntry*>(buffer);
    const std::size_t count = length / 4;
    for (std::size_t i = 0; i < count; ++i) {
        daveBlockEntry entry;
        // Only the number needs its byte order changed: 00 0A 41 05 becomes number 10 with type
        // bytes 0x41 and 5.
        entry.number = be16(body + 4 * i);
        entry.type[0] = body[4 * i + 2];
        entry.type[1] = body[4 * i + 3];
        std::memcpy(out + i, &entry, sizeof entry);
    }
    return static_cast<int>(count);
}

int decodeRead(const std::uint8_t* body, std::size_t length, std::size_t asked, void* buffer)
{
    if (length != asked)
        return daveErrBadAnswer;
    // An empty body may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length)
        std::memcpy(buffer, body, length);
    return daveOK;
}

} // namespace s7wire
