// Block transfer packets from peers: any bytes after the header are read without fault; a data
// packet read as valid has every field in range and builds back to the same bytes; a status packet
// names no more missing blocks than it holds.
#include "syncrelay/blockpacket.h"

#include <cstdint>
#include <cstdlib>

using namespace syncrelay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content = kBlockHeader + QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
    BlockData packet;
    if (readBlockData(content, 6554, packet)) {
        if (packet.count < 1 || packet.count > 6554 || packet.index < 0 || packet.index >= packet.count ||
            packet.length < 1 || packet.length > kBlockSize || packet.block.size() != packet.length ||
            packet.name.size() != packet.nameLength)
            std::abort();
        const QByteArray built = blockDataPacket(packet.kind, packet.name, packet.count, packet.index, packet.block);
        if (!content.startsWith(built))
            std::abort();
    }
    BlockStatus status;
    if (readBlockStatus(content, status) &&
        ((!status.missing.empty() && status.missing.size() * 4 + 23 > static_cast<std::size_t>(content.size())) ||
         (status.status != 0 && !status.missing.empty())))
        std::abort();
    return 0;
}
