// Loading the library of an in-process server by the platform's component rules.
#include "platform/com/loader_p.h"

#include "platform/win/library.h"

#include <mutex>

namespace com::detail {
namespace {

std::string componentName(std::string_view registeredPath)
{
    const auto slash = registeredPath.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? registeredPath : registeredPath.substr(slash + 1);
    for (std::string_view suffix : {std::string_view(".dll"), std::string_view(".so")}) {
        if (name.size() > suffix.size()) {
            std::string_view tail = name.substr(name.size() - suffix.size());
            bool same = true;
            for (std::size_t i = 0; i < suffix.size(); ++i)
                same = same && (tail[i] | 0x20) == suffix[i];
            if (same) {
                name.remove_suffix(suffix.size());
                break;
            }
        }
    }
    return std::string(name);
}

} // namespace

HRESULT loadInprocServer(const std::string& registeredPath, LPFNGETCLASSOBJECT& entry)
{
    entry = nullptr;
    const std::string name = componentName(registeredPath);
    if (name.empty())
        return CO_E_DLLNOTFOUND;
    // Loaded once per process and kept: a class object may outlive any count we could keep.
    HMODULE module = win::loadComponent(name.c_str());
    if (!module)
        return CO_E_DLLNOTFOUND;
    entry = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!entry) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    return S_OK;
}

} // namespace com::detail
