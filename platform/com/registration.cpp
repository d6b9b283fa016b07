// Class registration in the registry under HKEY_CLASSES_ROOT. Registry texts are Windows-1251;
// library paths are UTF-8 on disk and converted at this boundary.
#include "platform/com/registry_p.h"

#include "platform/ui/cp1251.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <QString>

#include <vector>

namespace com::detail {
namespace {

bool setDefault(const std::string& path, const char* value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::string text = value ? value : "";
    const LSTATUS status = RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool setDefault(const std::string& path, const std::string& value) { return setDefault(path, value.c_str()); }

std::optional<std::string> readDefault(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::string> result;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::vector<BYTE> data(size + 1);
        DWORD got = size;
        if (RegQueryValueExA(key, "", nullptr, &type, data.data(), &got) == ERROR_SUCCESS && got <= size) {
            std::string text(reinterpret_cast<const char*>(data.data()), got);
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
            result = std::move(text);
        }
    }
    RegCloseKey(key);
    return result;
}

bool keyExists(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool deleteTree(const std::string& path)
{
    const LSTATUS status = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool present(const char* text) { return text && *text; }

// A ProgID key is removed only when it names this class.
bool progIdNames(const char* progId, const CLSID& clsid)
{
    const auto text = readDefault(std::string(progId) + "\\CLSID");
    const auto named = text ? parseGuid(*text) : std::nullopt;
    return named && *named == clsid;
}

} // namespace

bool registerClass(const ClassEntry& entry, const std::string& libraryPath)
{
    const std::string clsid = guidToString(entry.clsid);
    const std::string key = "CLSID\\" + clsid;
    bool ok = setDefault(key, entry.description);
    ok = setDefault(key + "\\InprocServer32", win::detail::toCp1251(QString::fromStdString(libraryPath))) && ok;
    if (present(entry.progId))
        ok = setDefault(key + "\\ProgID", entry.progId) && ok;
    if (present(entry.versionIndependentProgId)) {
        const std::string vi = entry.versionIndependentProgId;
        ok = setDefault(key + "\\VersionIndependentProgID", vi) && ok;
        ok = setDefault(vi, entry.description) && ok;
        ok = setDefault(vi + "\\CLSID", clsid) && ok;
        if (present(entry.progId))
            ok = setDefault(vi + "\\CurVer", entry.progId) && ok;
    }
    if (present(entry.progId)) {
        const std::string progId = entry.progId;
        ok = setDefault(progId, entry.description) && ok;
        ok = setDefault(progId + "\\CLSID", clsid) && ok;
    }
    return ok;
}

bool unregisterClass(const ClassEntry& entry)
{
    const std::string key = "CLSID\\" + guidToString(entry.clsid);
    if (keyExists(key + "\\LocalServer32")) // a program serves the class too: keep it registered
        return deleteTree(key + "\\InprocServer32");
    bool ok = deleteTree(key);
    for (const char* progId : {entry.versionIndependentProgId, entry.progId}) {
        if (present(progId) && progIdNames(progId, entry.clsid))
            ok = deleteTree(progId) && ok;
    }
    return ok;
}

std::optional<std::string> inprocServerPath(const CLSID& clsid)
{
    const auto path = readDefault("CLSID\\" + guidToString(clsid) + "\\InprocServer32");
    if (!path || path->empty())
        return std::nullopt;
    return win::detail::fromCp1251(*path).toStdString();
}

HRESULT clsidFromProgId(std::string_view progId, CLSID& clsid)
{
    if (progId.empty() || progId.find('\\') != std::string_view::npos)
        return CO_E_CLASSSTRING;
    const auto text = readDefault(std::string(progId) + "\\CLSID");
    if (!text)
        return REGDB_E_CLASSNOTREG;
    const auto parsed = parseGuid(*text);
    if (!parsed)
        return CO_E_CLASSSTRING;
    clsid = *parsed;
    return S_OK;
}

} // namespace com::detail
