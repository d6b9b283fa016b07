// The older archive's bookmark form: never reads past the bytes given.
#include "trendscope/model/bookmark.h"

#include <cstdint>

using namespace trendscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BookmarkList list;
    int used = 0;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (list.readLegacy(input, &used) && used > input.size())
        __builtin_trap();
    return 0;
}
