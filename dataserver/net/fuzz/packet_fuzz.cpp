// The receiver's walk of a packet from a peer: any bytes, as they come off the wire (the length
// word of the first four bytes checked as the socket checks it), decompressed when flagged,
// checked and walked. Every item handed on must lie inside the bytes received and keep the item
// rules; every field the items' readers take must be covered by the item. The receive buffer is
// a heap block of exactly the buffer's size, watched by AddressSanitizer.
#include "dataserver/net/packet.h"
#include "runtime/events/vector.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace netpacket;

namespace {

// What the readers of the items do with an item: each field only when the item covers it.
void readItem(const CItemHead* item)
{
    std::uint32_t op = 0;
    if (item->itemClass == ClassRegistration && ItemCovers(item, sizeof(RegistrationItem))) {
        const auto r = ReadItem<RegistrationItem>(item);
        if (strnlen(r.stationName, sizeof r.stationName) > sizeof r.stationName)
            std::abort();
    }
    if (!ItemOperation(item, &op))
        return;
    if (item->itemClass == ClassParameter && op == EventVector) {
        alignas(8) static unsigned char room[kBufferSize];
        if (CVectorEvent* v = VectorOfItem(item, room, sizeof room))
            if (CVectorEvent::Size(v->Count()) > item->length)
                std::abort();
    }
    if (item->itemClass == ClassList && ItemCovers(item, sizeof(ListImageItem))) {
        const auto i = ReadItem<ListImageItem>(item);
        const std::uint32_t room = item->length - sizeof(ListImageItem);
        if (i.imageLength <= room) {
            volatile unsigned char sum = 0;
            const auto* image = reinterpret_cast<const unsigned char*>(item) + sizeof(ListImageItem);
            for (std::uint32_t k = 0; k < i.imageLength; ++k)
                sum += image[k];
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = [] {
        ExchangeBufferHeap().Create();
        ItemHeap().Create();
        return true;
    }();
    (void)ready;
    if (size < 4)
        return 0;
    std::uint32_t announced = 0;
    std::memcpy(&announced, data, 4);
    // The socket's check of the length word; the rest of the packet is what came, at most that.
    if (announced < kMinPacket || announced > kBufferSize)
        return 0;
    PacketHeader* buffer = NewReceiveBuffer(announced);
    const std::size_t body = std::min<std::size_t>(size, announced);
    std::memcpy(buffer, data, body);
    buffer->length = static_cast<std::uint32_t>(body < 4 ? 4 : body);
    if (buffer->length < kMinPacket) {
        FreeBuffer(&buffer);
        return 0;
    }
    const char* begin = reinterpret_cast<const char*>(buffer);
    UnbundlePacket(buffer, ZipOperator(), [&](const CItemHead* item) {
        const char* at = reinterpret_cast<const char*>(item);
        if (at < begin + kHeaderSize || at + item->length > begin + buffer->length || !ItemValid(*item))
            std::abort();
        readItem(item);
    });
    FreeBuffer(&buffer);
    return 0;
}
