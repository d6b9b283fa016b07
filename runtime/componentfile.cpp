// The files of the component runtime: where a component's library lies, and the interface cache.
#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "runtime/componentregistry_p.h"
#include "runtime/cp1251literal.h"
#include "runtime/filevar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace runtime::components {
namespace {

using runtime::detail::cp1251;

constexpr auto kInterfaces = cp1251(u8"Интерфейсы:");
constexpr auto kNoInterfaces = cp1251(u8"Нет интерфейсов. ");

// The trusted folders in the order the platform's loader searches them, so that the file found
// here is the one that loads: the folder of Platform.so, the program's folder, then the absolute
// folders of ULVO_PLUGIN_PATH.
std::vector<std::string> trustedFolders()
{
    std::vector<std::string> folders;
    auto add = [&](std::string f) {
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        if (!f.empty() && f[0] == '/' && std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    };
    add(win::platformFolder());
    add(win::moduleFolder());
    if (const char* list = std::getenv(win::env::kPluginPath)) {
        const std::string all = list;
        std::size_t start = 0;
        while (start <= all.size()) {
            std::size_t colon = all.find(':', start);
            if (colon == std::string::npos)
                colon = all.size();
            add(all.substr(start, colon - start));
            start = colon + 1;
        }
    }
    return folders;
}

// The regular file of the folder named `file` without regard to case (an exact match first).
std::string findInFolder(const std::string& folder, const std::string& file)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string best;
    while (const dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, file.c_str()) != 0)
            continue;
        if (file == e->d_name) {
            best = e->d_name;
            break;
        }
        if (best.empty() || best > e->d_name)
            best = e->d_name;
    }
    ::closedir(dir);
    if (best.empty())
        return {};
    std::string path = folder + "/" + best;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return path;
}

} // namespace

bool findLibraryFile(const char* fileStem, std::string& path, DWORD& error)
{
    path.clear();
    const std::string file = std::string(fileStem) + ".so";
    for (const std::string& folder : trustedFolders()) {
        path = findInFolder(folder, file);
        if (!path.empty())
            break;
    }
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
    const unsigned count = std::min<unsigned>(record.count, CacheRecord::kMaxIds);
    if (count == 0)
        return CString(kNoInterfaces.data());
    CString text(kInterfaces.data());
    for (unsigned i = 0; i < count; ++i) {
        if (i)
            text += ",";
        text.AppendFormat("%x", record.ids[i]);
    }
    text += ". ";
    return text;
}

} // namespace runtime::components
