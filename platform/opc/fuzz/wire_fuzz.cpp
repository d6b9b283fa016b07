// What the OPC DA stand-in decodes from its server: any byte stream in any chunks through the
// frame reader, and every frame that comes out through the callback decoder and the value
// decoder. Invariants: the reader never holds more than one frame's bound, decoded arrays are
// as long as each other, a decoded value is always one that VariantClear accepts.
#include "platform/opc/link_p.h"

#include <QJsonArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    opcda::FrameReader reader;
    size_t at = 0;
    bool alive = true;
    while (alive && at < size) {
        // The first byte of each chunk says how long the chunk is.
        const size_t chunk = std::min<size_t>(size - at, size_t(data[at] % 64) + 1);
        alive = reader.feed(reinterpret_cast<const char*>(data + at), chunk, [](QJsonObject&& frame) {
            for (bool withValues : {true, false}) {
                opcda::CallbackItems items;
                if (opcda::decodeCallbackItems(frame.value(QLatin1String("items")).toArray(), withValues, &items)) {
                    if (items.errors.size() != items.clients.size())
                        std::abort();
                    if (withValues && (items.values.size() != items.clients.size() || items.times.size() != items.clients.size()))
                        std::abort();
                    for (VARIANT& v : items.values)
                        if (FAILED(VariantClear(&v)))
                            std::abort();
                    items.values.clear();
                }
            }
            VARIANT v;
            if (SUCCEEDED(opcda::variantFromJson(frame, &v)) && FAILED(VariantClear(&v)))
                std::abort();
            FILETIME t{};
            HRESULT hr = 0;
            DWORD d = 0;
            opcda::readFiletime(frame, "t", &t);
            opcda::readHr(frame, "hr", &hr);
            opcda::readDword(frame, "id", &d);
        });
        if (reader.pending() > opcda::kMaxFrame + 4)
            std::abort();
        at += chunk;
    }
    return 0;
}
