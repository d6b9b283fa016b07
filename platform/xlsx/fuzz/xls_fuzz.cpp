// ".xls" bytes through libfreexl, from a file as the engine reads them.
#include "platform/xlsx/xlsx.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = [] {
        char name[] = "/tmp/xls-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        return std::string(name);
    }();
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(sig, 1, 8, f);
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // A tighter memory budget than the default keeps each run short: the claimed grid that
    // libfreexl would set aside is refused before it opens the file, at any budget.
    xlsx::OpenOptions options;
    options.limits.maxCells = 200000;
    options.limits.maxMemory = 64u << 20;
    try {
        xlsx::Document d = xlsx::Document::open(path, options);
        d.saveBytes();
    } catch (const xlsx::Error&) {
    }
    return 0;
}
