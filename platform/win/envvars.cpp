#include "platform/win/envvars.h"

#include "platform/win/errors.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>

extern char** environ;

namespace {

// Serialises these two functions; the C library's own getenv/setenv are not safe against each
// other either, so code of the suite changes variables only through SetEnvironmentVariableA.
std::mutex g_lock;

bool isValidName(LPCSTR name) { return name && *name && !std::strchr(name, '='); }

// The name of the variable that `name` denotes: the exact one, else one that differs only in
// case. Requires the lock.
std::optional<std::string> actualName(LPCSTR name)
{
    if (std::getenv(name))
        return std::string(name);
    const std::size_t n = std::strlen(name);
    for (char** e = environ; e && *e; ++e)
        if (::strncasecmp(*e, name, n) == 0 && (*e)[n] == '=')
            return std::string(*e, n);
    return std::nullopt;
}

} // namespace

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    if (!isValidName(name)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::string value;
    {
        std::lock_guard guard(g_lock);
        auto actual = actualName(name);
        if (!actual) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
        value = std::getenv(actual->c_str());
    }
    if (!buffer || size < value.size() + 1)
        return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (!isValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(g_lock);
    const std::string actual = actualName(name).value_or(name);
    const int rc = value ? ::setenv(actual.c_str(), value, 1) : ::unsetenv(actual.c_str());
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}
