// The query readers and the percent coding on arbitrary bytes: no read outside the given length,
// values inside the scanned text, and encoding then decoding gives the bytes back.
#include "runtime/querytext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: key length; the rest is the query text, copied to a buffer of exactly its size
    // (no terminator) so that AddressSanitizer sees any read beyond the given length.
    const std::size_t keyLength = data[0] % 8 < size - 1 ? data[0] % 8 : 0;
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::size_t textLength = size - 1 - keyLength;
    if (textLength == 0 || textLength > 0x7FFFFFFF)
        return 0;
    std::unique_ptr<char[]> text(new char[textLength]);
    std::memcpy(text.get(), data + 1 + keyLength, textLength);

    for (const char* k : {key.c_str(), static_cast<const char*>(nullptr)}) {
        const char* cursor = text.get();
        const char* value = nullptr;
        int valueLength = -1;
        int steps = 0;
        while (FindQueryParam(&cursor, static_cast<int>(text.get() + textLength - cursor), k, &valueLength, &value)) {
            if (valueLength < 0 || cursor < text.get() || cursor > text.get() + textLength)
                std::abort();
            if (value && (value < text.get() || value + valueLength > text.get() + textLength))
                std::abort();
            if (cursor == text.get() + textLength || ++steps > 100000)
                break;
        }
    }

    const CString raw(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (project::UrlDecode(project::UrlEncode(raw)) != raw)
        std::abort();
    project::UrlDecode(raw);
    return 0;
}
