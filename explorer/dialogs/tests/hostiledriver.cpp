// A stand-in I/O driver library whose configuration text is whatever the test asks for: the file
// named by ULVO_TEST_DRIVER_TEXT is read at each call (kept until the next one); "null" as the
// variable's value makes getConfig answer a null pointer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string g_text;
} // namespace

extern "C" __attribute__((visibility("default"))) const char* getConfig()
{
    const char* path = std::getenv("ULVO_TEST_DRIVER_TEXT");
    if (!path || std::strcmp(path, "null") == 0)
        return nullptr;
    g_text.clear();
    if (std::FILE* file = std::fopen(path, "rb")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            g_text.append(buffer, n);
        std::fclose(file);
    }
    return g_text.c_str();
}
