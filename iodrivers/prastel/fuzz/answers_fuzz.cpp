// Fuzz target: the Prastel answer reader. The first byte chooses the chunking; the rest is the
// stream. Every answer handed out must lie inside the block and inside what was fed.
#include "iodrivers/prastel/answerreader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int chunk = 1 + data[0] % 64;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1);
    prastel::AnswerReader reader;
    long long handed = 0;
    for (int at = 0; at < length; at += chunk) {
        const int n = std::min(chunk, length - at);
        if (!reader.feed(stream + at, n, [&](const prastel::Answer& answer) {
                if (answer.offset + answer.length > prastel::AnswerReader::kBlockSize)
                    std::abort();
                volatile char sum = 0;
                for (int i = 0; i < answer.length; ++i)
                    sum = static_cast<char>(sum + answer.data[i]);
                handed += prastel::AnswerReader::kHeaderSize + answer.length;
            }))
            break;
    }
    if (handed > length)
        std::abort();
    return 0;
}
