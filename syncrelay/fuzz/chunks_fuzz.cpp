// Record chunks from a master: any bytes after the header are read without fault; every record
// handed on names a section and an id in range and holds data no longer than the chunk.
#include "syncrelay/recordchunk.h"
#include "syncrelay/relaystore.h"

#include <cstdint>
#include <cstdlib>

using namespace syncrelay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content = kRecordChunkHeader + QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
    bool last = false;
    QString badKey;
    const int code = readRecordChunk(
        content,
        [&](const QString& section, int id, const QByteArray& record) {
            if (section.isEmpty() || id < 0 || id >= kMaxSlotsPerSection || record.isEmpty() ||
                record.size() > content.size())
                std::abort();
        },
        last, badKey);
    if (code != 0 && code != 13 && code != 19)
        std::abort();
    return 0;
}
