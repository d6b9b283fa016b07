/*
 * Turns the system's host name into a Windows-style computer name: GetComputerNameA takes what
 * win::hostName returns, shortens and upper-cases it, and copies it out only when the caller's
 * buffer has room.
 */
#include "platform/win/sysinfo.h"

#include "platform/win/errors.h"

#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace win {

std::string hostName()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    // One byte less than the array is offered, so the zero-filled last byte ends even a cut name.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

} // namespace win

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = win::hostName();
    // Without a dot, find gives npos and substr keeps the whole name.
    name = name.substr(0, name.find('.'));
    if (name.size() > MAX_COMPUTERNAME_LENGTH)
        name.resize(MAX_COMPUTERNAME_LENGTH);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    const auto needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), needed);
    *size = needed - 1;
    return TRUE;
}
