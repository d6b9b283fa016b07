// Fuzz target: the listener's framing and the decoding of message fields. The first byte chooses
// the framing (fixed length or a length field type) and the chunking; the rest is the stream.
#include "iodrivers/core/iodecode.h"
#include "iodrivers/tcplistener/messageframer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    using T = IoExternalData;
    static const T::TypeData kTypes[] = {T::UChar, T::S7Byte, T::UShort, T::S7Word, T::UInt, T::S7DWord};
    const int choice = data[0] % 8;
    const int chunk = 1 + data[1] % 64;
    tcplistener::MessageFramer framer(choice < 6 ? 0 : (choice == 6 ? 4 : 16384), choice < 6 ? kTypes[choice] : T::UnknownType);
    const char* stream = reinterpret_cast<const char*>(data + 2);
    const int length = static_cast<int>(size - 2);
    for (int at = 0; at < length; at += chunk) {
        const int n = std::min(chunk, length - at);
        framer.feed(stream + at, n, [](const char* message, int messageLength) {
            const auto* p = reinterpret_cast<const unsigned char*>(message);
            for (int t : {0, 8, 9, 10, 14, 15, 17, 19, 39, 41, 45, 46, 47}) {
                const IoExternalData address(static_cast<T::TypeData>(t), 0);
                if (iodecode::fieldSize(address) <= messageLength) {
                    iodecode::toAnalog(p, address);
                    iodecode::toText(p, address);
                }
            }
            const IoExternalData text(T::String, 0, static_cast<unsigned char>(std::min(messageLength, 255)));
            iodecode::toText(p, text);
            if (messageLength > 16384)
                std::abort();
        });
    }
    return 0;
}
