// The files of the component runtime: where a component's library lies, and the interface cache.
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "runtime/components/componentregistry_p.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/filevar.h"

#include <algorithm>
#include <cstring>

namespace runtime::components {
namespace {

using runtime::detail::cp1251;

constexpr auto kInterfaces = cp1251(u8"Интерфейсы:");
constexpr auto kNoInterfaces = cp1251(u8"Нет интерфейсов. ");

} // namespace

bool findLibraryFile(const char* fileStem, std::string& path, DWORD& error)
{
    // The file the platform's loader will load.
    path = win::findComponent(fileStem);
    if (path.empty()) {
        error = ERROR_MOD_NOT_FOUND;
        return false;
    }
    if (path.size() > 255) { // no room in the entry: the runtime could not name it
        path.clear();
        error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    return true;
}

bool readCacheRecord(const char* key, CacheRecord& record)
{
    CFileVar store;
    store.SelectTopic(kCacheTopic, 1);
    CacheRecord read;
    DWORD size = sizeof read + 1; // room for one byte more tells a longer file apart
    char buffer[sizeof read + 1];
    if (store.Get(key, buffer, &size) != sizeof read)
        return false;
    std::memcpy(&read, buffer, sizeof read);
    record = read;
    return true;
}

bool writeCacheRecord(const char* key, const CacheRecord& record)
{
    CFileVar store;
    store.SelectTopic(kCacheTopic, 1);
    return store.Set(key, &record, sizeof record) != 0;
}

CString interfaceListText(const CacheRecord& record)
{
    const unsigned count = std::min<unsigned>(unsigned{record.count}, CacheRecord::kMaxIds);
    if (count == 0)
        return CString(kNoInterfaces.data());
    CString text(kInterfaces.data());
    for (unsigned i = 0; i < count; ++i) {
        if (i)
            text += ",";
        text.AppendFormat("%x", unsigned{record.ids[i]});
    }
    text += ". ";
    return text;
}

} // namespace runtime::components
