// The wizard's "\Custom" values.
#include "param_wizard/customsettings.h"

#include <vector>

namespace customsettings {

// Reads and writes DWORD and text values in the registry below HKEY_CURRENT_USER. A caller takes a
// key from open, passes it to the read and write functions, and closes it with RegCloseKey. Those
// functions accept a null key, so a failed open reads as absent values and turns writes into
// no-ops.
HKEY open(const CString& path)
{
    HKEY key = nullptr;
    if (path.IsEmpty() ||
        RegCreateKeyExA(HKEY_CURRENT_USER, path.GetString(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool readDword(HKEY key, const char* name, DWORD& value)
{
    DWORD type = 0;
    DWORD size = sizeof value;
    DWORD read = 0;
    if (!key || RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&read), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof read)
        return false;
    value = read;
    return true;
}

void writeDword(HKEY key, const char* name, DWORD value)
{
    if (key)
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

bool readText(HKEY key, const char* name, CString& value)
{
    DWORD type = 0;
    DWORD size = 0;
    // The first query fetches just the type and size, counted in bytes with the NUL; the limit of
    // 64 * 1024 bounds the allocation.
    if (!key || RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 64 * 1024)
        return false;
    std::vector<char> data(size);
    // The value may change between the two queries, so size is checked again before data[size - 1]
    // is touched.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size) != ERROR_SUCCESS ||
        size == 0 || size > data.size() || data[size - 1] != '\0')
        return false;
    value = data.data();
    return true;
}

void writeText(HKEY key, const char* name, const CString& value)
{
    if (key)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                       static_cast<DWORD>(value.GetLength() + 1));
}

} // namespace customsettings
