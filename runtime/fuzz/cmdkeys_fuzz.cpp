// The key readers on arbitrary option strings and command lines: no read or write outside the
// buffers, answers within the text, and no secret value survives the masking.
#include "runtime/environment/cmdkeys.h"

#include "platform/win/cmdline.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: buffer size and key length; then the key, then the text.
    const unsigned bufferSize = data[0] % 16;
    const std::size_t keyLength = std::min<std::size_t>(data[0] >> 4, size - 1);
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::string text(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);
    const std::size_t textLength = std::strlen(text.c_str());

    char* buffer = bufferSize ? new char[bufferSize] : nullptr;
    const int found = GetValueString(text.c_str(), key.c_str(), buffer, bufferSize, 0);
    if (found < 0 || static_cast<std::size_t>(found) > textLength)
        std::abort();
    if (buffer && std::strlen(buffer) >= bufferSize)
        std::abort();

    win::setCommandLine(("program " + text).c_str());
    const int env = GetValueEnvironment(key.c_str(), buffer, bufferSize, 0);
    if (env < 0 || static_cast<std::size_t>(env) > textLength)
        std::abort();
    if (buffer && std::strlen(buffer) >= bufferSize)
        std::abort();
    delete[] buffer;

    // What a reader of the masked text takes as a secret value begins with the mask (text after
    // a closing quote is not part of the value).
    const CString masked = MaskSecretValues(text.c_str());
    for (const char* secret : {"password", "token", "apikey"}) {
        const CString value = GetStringString(masked, secret);
        if (!value.IsEmpty() && value.Left(3) != "***")
            std::abort();
    }
    return 0;
}
