// The component lookup below is the platform's component rule in small; it moves to the shared
// library loader of the platform once that exists, and this file then only asks it.
#include "platform/com/loader_p.h"

#include "platform/win/envnames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace com::detail {
namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string componentName(std::string_view registeredPath)
{
    const auto slash = registeredPath.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? registeredPath : registeredPath.substr(slash + 1);
    for (std::string_view suffix : {std::string_view(".dll"), std::string_view(".so")}) {
        if (name.size() > suffix.size() && lower(std::string(name.substr(name.size() - suffix.size()))) == suffix) {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    if (name == "." || name == "..")
        return {};
    return std::string(name);
}

std::vector<std::filesystem::path> componentFolders()
{
    std::vector<std::filesystem::path> folders;
    const std::string self = libraryPathOf(reinterpret_cast<const void*>(&loadInprocServer));
    if (!self.empty())
        folders.push_back(std::filesystem::path(self).parent_path());
    if (const char* extra = std::getenv(win::env::kPluginPath)) {
        std::string list = extra;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            if (end > start)
                folders.emplace_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    return folders;
}

std::filesystem::path findComponent(const std::string& name)
{
    const std::string wanted = lower(name) + ".so";
    for (const auto& folder : componentFolders()) {
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
            if (lower(item.path().filename().string()) == wanted && item.is_regular_file(ec))
                return item.path();
        }
    }
    return {};
}

std::mutex g_lock;
std::map<std::string, void*> g_loaded; // by lower-case component name; never unloaded

} // namespace

HRESULT loadInprocServer(const std::string& registeredPath, LPFNGETCLASSOBJECT& entry)
{
    entry = nullptr;
    const std::string name = componentName(registeredPath);
    if (name.empty())
        return CO_E_DLLNOTFOUND;
    std::lock_guard guard(g_lock);
    void*& handle = g_loaded[lower(name)];
    if (!handle) {
        const auto path = findComponent(name);
        if (!path.empty())
            handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            g_loaded.erase(lower(name));
            return CO_E_DLLNOTFOUND;
        }
    }
    entry = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
    return entry ? S_OK : CO_E_ERRORINDLL;
}

} // namespace com::detail
