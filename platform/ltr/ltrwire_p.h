#pragma once
// Not API: the decoding of what the LTR server sends (ltrapi.h's wire), apart from the sockets so
// that the fuzz target reaches it. Nothing from the server is trusted as a length or a count: a
// body longer than LTR_WIRE_MAX_BODY ends the stream, replies whose sizes or counts do not match
// their kind are LTR_ERROR_BAD_ANSWER.
#include "platform/ltr/ltrapi.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ltrwire {

struct Frame {
    uint32_t kind = 0;
    std::vector<uint8_t> body;
};

// Cuts a byte stream, fed in any chunks, into frames.
class FrameReader {
public:
    static constexpr size_t kHeaderSize = 8;
    // Hands out every whole frame; false (the stream is to be given up) when a header announces
    // a body beyond the bound.
    bool feed(const uint8_t* data, size_t size, const std::function<void(Frame&&)>& onFrame);
    size_t pending() const { return m_buffer.size(); }

private:
    std::vector<uint8_t> m_buffer;
};

uint32_t getLe32(const uint8_t* p);

// The reply bodies after their status word.
int decodeIpList(const std::vector<uint8_t>& body, uint32_t maxEntries, uint32_t* found, uint32_t* returned, TIPCRATE_ENTRY* info);
int decodeCrateInfo(const std::vector<uint8_t>& body, TLTR_CRATE_INFO* info);
int decodeModules(const std::vector<uint8_t>& body, uint16_t* mid);
int decodeConfig(const std::vector<uint8_t>& body, TLTR11* module);
int decodeRate(const std::vector<uint8_t>& body, double* rate);
// A data body: whole words only (false otherwise).
bool decodeWords(const std::vector<uint8_t>& body, const std::function<void(uint32_t)>& onWord);

} // namespace ltrwire
