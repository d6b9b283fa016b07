// The CAN bus driver's frame handling: any run of 16-byte adapter records through the record
// conversion, the frame catalogue, the frame texts and the bounded queue. Invariants: a record's
// length never exceeds its 8 data bytes, a record converts back to the frame it came from (length
// cut to 8), node and channel stay in their fields' ranges, the queue never holds more than its
// limit.
#include "iodrivers/canbus/canlink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static_assert(sizeof(VSCOM::CanMessage) == 16);
    VSCOM::CanMessageQueue queue;
    size_t pushed = 0;
    for (size_t at = 0; at + sizeof(VSCOM::CanMessage) <= size; at += sizeof(VSCOM::CanMessage)) {
        VSCOM::CanMessage m;
        std::memcpy(&m, data + at, sizeof m);
        std::unique_ptr<VSCOM::CanMessageRecord> r(VSCOM::CanMessageRecord::fromMessage(m));
        if (r->length > 8 || r->id != m.Id)
            std::abort();
        const VSCOM::CanMessage back = r->toMessage();
        if (back.Id != m.Id || back.Size != r->length || std::memcmp(back.Data, m.Data, r->length) != 0)
            std::abort();
        const int node = VSCOM::nodeOf(r->id);
        const int channel = VSCOM::channelOf(r->id);
        if (node < 0 || node > 255 || channel < 0 || channel > 15)
            std::abort();
        if (VSCOM::isNodeAlive(r->id) && VSCOM::isChannelData(r->id))
            std::abort();
        (void)VSCOM::frameText("Read msg", m);
        (void)VSCOM::frameDataText(m.Data, m.Size);
        (void)VSCOM::frameDataText(r->data, int(int8_t(m.Size)));
        // Many copies so that the bound is reached by long inputs.
        for (int i = 0; i < 8; ++i) {
            queue.push(VSCOM::CanMessageRecord::fromMessage(m));
            ++pushed;
        }
    }
    size_t taken = 0;
    while (VSCOM::CanMessageRecord* r = queue.take()) {
        delete r;
        ++taken;
    }
    if (taken > VSCOM::CanMessageQueue::kLimit || taken > pushed)
        std::abort();
    (void)VSCOM::canFlagsText(size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24 : 0);
    return 0;
}
