// libFuzzer target: any bytes as the transfer form of records of every kind. A reading either
// refuses the bytes or gives records that pack back to exactly the bytes read; the parameter-list
// reader agrees with it.
#include "platform/clipboard/transfer_p.h"

#include "runtime/records/describe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (std::int32_t kind : {104, 105, 106, 109, 114, 115, 116, 117, 118, 862, 100, -1}) {
        std::vector<QByteArray> records;
        if (!clipboard::unpack(bytes, kind, &records))
            continue;
        const unsigned recordSize = CDescribe::SizeOf(EInterface(kind));
        for (const QByteArray& r : records)
            if (unsigned(r.size()) != recordSize)
                std::abort();
        if (clipboard::pack(kind, records) != bytes)
            std::abort();
    }
    // The parameter-list reader: identifiers exactly when the bytes are a transfer of parameters,
    // one per record.
    std::vector<QByteArray> parameters;
    std::vector<std::uint32_t> identifiers;
    const bool asRecords = clipboard::unpack(bytes, 117, &parameters);
    if (clipboard::parameterIdentifiers(bytes, &identifiers) != asRecords || identifiers.size() != parameters.size())
        std::abort();
    return 0;
}
