/*
 * Checks a port name, reduces it to the plain form "COMn", looks that form up as a registry value
 * and falls back on a computed ttyS path when the lookup gives no text.
 */
#include "platform/win/serialports.h"

#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <cctype>
#include <cstring>

std::string serialDevicePath(const char* name)
{
    if (!name)
        return std::string();
    if (std::strncmp(name, "\\\\.\\", 4) == 0)
        name += 4;
    // Three letters and one to five digits. The upper bound keeps n at 99999 or less, so the sum
    // below cannot overflow.
    if (std::strlen(name) < 4 || std::strlen(name) > 8)
        return std::string();
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' || std::toupper(static_cast<unsigned char>(name[1])) != 'O'
        || std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return std::string();
    unsigned long n = 0;
    for (const char* p = name + 3; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return std::string();
        n = n * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (n == 0 || n > 256)
        return std::string();
    // Leading zeros are gone here: "com007" is looked up as "COM7" and falls back on "/dev/ttyS6".
    const std::string canonical = "COM" + std::to_string(n);

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialPortsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char value[512] = {};
        DWORD type = 0;
        // The last byte of the zeroed buffer is held back, so the text ends even if the stored
        // value has no terminator.
        DWORD size = sizeof value - 1;
        const LSTATUS rc = RegQueryValueExA(key, canonical.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
        RegCloseKey(key);
        if (rc == ERROR_SUCCESS && type == REG_SZ && value[0])
            return std::string(value);
    }
    return "/dev/ttyS" + std::to_string(n - 1);
}
