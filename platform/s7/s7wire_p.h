#pragma once
// Not API: the frames of nodave.h's wire and the decoding of answers, apart from the sockets so
// that the tests and the fuzz target reach them. Every decoder checks the answer against what was
// asked and against the caller's buffer before it copies a byte.
#include "platform/s7/nodave.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace s7wire {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kMagic = 0x3753;

enum Kind : std::uint8_t { Connect = 1, Szl = 2, Blocks = 3, Read = 4 };

struct Header {
    std::uint8_t kind = 0;
    std::uint8_t status = 0;
    std::uint32_t sequence = 0;
    std::uint32_t length = 0;
};

// A whole request frame.
std::vector<std::uint8_t> request(std::uint8_t kind, std::uint32_t sequence, const std::vector<std::uint8_t>& body);
std::vector<std::uint8_t> connectBody(int rack, int slot, int mpi);
std::vector<std::uint8_t> szlBody(int id, int index);
std::vector<std::uint8_t> blocksBody(int type);
std::vector<std::uint8_t> readBody(int area, int dbNumber, std::uint32_t start, std::uint32_t length);

// The header of an answer to (kind, sequence): daveOK, or daveErrBadAnswer for a wrong magic,
// kind or sequence or a body length beyond kDaveWireMaxBody.
int parseHeader(const std::uint8_t* bytes, std::uint8_t kind, std::uint32_t sequence, Header& header);
// The status of an answer as a code of nodave.h.
int statusCode(std::uint8_t status);

// A system status list answer for (id, index), copied whole into `buffer` of `size` bytes.
int decodeSzl(const std::uint8_t* body, std::size_t length, int id, int index, void* buffer, int size);
// A block list answer into daveBlockEntry items: their number, or a negative code.
int decodeBlocks(const std::uint8_t* body, std::size_t length, void* buffer, int size);
// A read answer: exactly `asked` bytes, copied into `buffer`.
int decodeRead(const std::uint8_t* body, std::size_t length, std::size_t asked, void* buffer);

} // namespace s7wire
