/*
 * Turns the server's byte stream into frames, and the bodies of replies into the structures of the
 * API. FrameReader carries an incomplete frame over from one feed to the next; the decoders keep
 * no state. Each reply decoder checks the exact body size before it reads a field, because the
 * little-endian helpers do no bounds checks of their own.
 */
#include "platform/ltr/ltrwire_p.h"

#include <cmath>
#include <cstring>

namespace ltrwire {

namespace {

uint16_t getLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
double getDouble(const uint8_t* p)
{
    // Built from the top byte down, so the result does not depend on the host's byte order; memcpy
    // then reinterprets the bits without breaking aliasing rules.
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

} // namespace

uint32_t getLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// onFrame runs while consumed bytes are still in m_buffer, so it must not feed the same reader.
bool FrameReader::feed(const uint8_t* data, size_t size, const std::function<void(Frame&&)>& onFrame)
{
    m_buffer.insert(m_buffer.end(), data, data + size);
    size_t at = 0;
    bool ok = true;
    while (m_buffer.size() - at >= kHeaderSize) {
        const uint32_t length = getLe32(m_buffer.data() + at + 4);
        // Tested before waiting for the body, so an oversized announcement fails at once instead
        // of growing the buffer. Frames cut earlier in this call have already been handed out.
        if (length > LTR_WIRE_MAX_BODY) {
            ok = false;
            break;
        }
        if (m_buffer.size() - at - kHeaderSize < length)
            break;
        Frame f;
        f.kind = getLe32(m_buffer.data() + at);
        f.body.assign(m_buffer.begin() + long(at + kHeaderSize), m_buffer.begin() + long(at + kHeaderSize + length));
        at += kHeaderSize + length;
        onFrame(std::move(f));
    }
    // Erased once, after the loop: a 12-byte frame followed by 3 bytes of the next leaves those 3
    // pending.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(at));
    return ok;
}

// On failure found, returned and info are left untouched, so the caller has to preset the counts.
int decodeIpList(const std::vector<uint8_t>& body, uint32_t maxEntries, uint32_t* found, uint32_t* returned, TIPCRATE_ENTRY* info)
{
    // 21 bytes on the wire against 28 in TIPCRATE_ENTRY, hence the copy field by field. Two
    // entries need a body of 8 + 42 = 50 bytes.
    constexpr size_t kEntry = 4 + 16 + 1;
    if (body.size() < 8)
        return LTR_ERROR_BAD_ANSWER;
    const uint32_t f = getLe32(body.data());
    const uint32_t r = getLe32(body.data() + 4);
    // The server's counts are checked against what was asked and what came.
    if (r > maxEntries || r > f || body.size() != 8 + size_t(r) * kEntry)
        return LTR_ERROR_BAD_ANSWER;
    for (uint32_t i = 0; i < r; ++i) {
        const uint8_t* p = body.data() + 8 + i * kEntry;
        TIPCRATE_ENTRY& e = info[i];
        // flags and is_dynamic are not on the wire and read as zero.
        std::memset(&e, 0, sizeof e);
        e.ip_addr = getLe32(p);
        std::memcpy(e.serial_number, p + 4, 16);
        e.status = p[20];
    }
    *found = f;
    *returned = r;
    return LTR_OK;
}

int decodeCrateInfo(const std::vector<uint8_t>& body, TLTR_CRATE_INFO* info)
{
    if (body.size() != 2)
        return LTR_ERROR_BAD_ANSWER;
    std::memset(info, 0, sizeof *info);
    info->CrateType = body[0];
    info->CrateInterface = body[1];
    return LTR_OK;
}

int decodeModules(const std::vector<uint8_t>& body, uint16_t* mid)
{
    if (body.size() != 2 * LTR_MODULES_PER_CRATE)
        return LTR_ERROR_BAD_ANSWER;
    for (unsigned i = 0; i < LTR_MODULES_PER_CRATE; ++i)
        mid[i] = getLe16(body.data() + 2 * i);
    return LTR_OK;
}

int decodeConfig(const std::vector<uint8_t>& body, TLTR11* module)
{
    if (body.size() != 16 + 24 + 2 + 64)
        return LTR_ERROR_BAD_ANSWER;
    // Texts stay terminated whatever the server sent.
    std::memcpy(module->Name, body.data(), 16);
    module->Name[15] = 0;
    std::memcpy(module->Serial, body.data() + 16, 24);
    module->Serial[23] = 0;
    module->Ver = getLe16(body.data() + 40);
    // Pairs start at 42 and are 16 bytes apart; the last gain occupies bytes 98 to 105, the end of
    // the 106-byte body.
    for (int i = 0; i < 4; ++i) {
        module->CbrCoef[i].Offset = getDouble(body.data() + 42 + 16 * i);
        module->CbrCoef[i].Gain = getDouble(body.data() + 50 + 16 * i);
    }
    return LTR_OK;
}

int decodeRate(const std::vector<uint8_t>& body, double* rate)
{
    if (body.size() != 8)
        return LTR_ERROR_BAD_ANSWER;
    // The range test is written as a negation so that NaN, which fails every comparison, is
    // refused too.
    const double r = getDouble(body.data());
    // A rate the module cannot have would make the reader's buffer sizes meaningless.
    if (!(r > 0.0 && r <= 1000.0))
        return LTR_ERROR_BAD_ANSWER;
    *rate = r;
    return LTR_OK;
}

bool decodeWords(const std::vector<uint8_t>& body, const std::function<void(uint32_t)>& onWord)
{
    // Checked before the first call, so a body with a partial word delivers nothing; an empty one
    // is accepted.
    if (body.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < body.size(); i += 4)
        onWord(getLe32(body.data() + i));
    return true;
}

} // namespace ltrwire
