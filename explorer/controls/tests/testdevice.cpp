// A device library for the library scan's tests: it exports CreateObject and, were it ever
// loaded, would write the marker file that ULVO_TEST_MARKER names. The scan reads it as ELF data
// only, so the marker never appears.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void writeMarker()
{
    if (const char* path = std::getenv("ULVO_TEST_MARKER")) {
        if (std::FILE* f = std::fopen(path, "w")) {
            std::fputs("loaded\n", f);
            std::fclose(f);
        }
    }
}

} // namespace

#ifdef TEST_DEVICE_EXPORT
extern "C" __attribute__((visibility("default"))) void* CreateObject()
{
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int SomethingElse()
{
    return 1;
}
#endif
