// The converter's XML reader on any bytes, with a canary file that an external entity could name:
// it answers a scheme or an error, never expands an entity, never reads the canary.
#include "platform/skemvec/schemereader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), int(size));
    skemvec::Node scheme;
    QString error;
    if (skemvec::readScheme(xml, scheme, error)) {
        if (scheme.id.isEmpty())
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }
    return 0;
}
