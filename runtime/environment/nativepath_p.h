#pragma once
// Private to DevRuntime: 8-bit path texts of the MFC layer (Windows-1251, either separator form)
// as Linux paths.
#include "platform/mfc/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/paths.h"

#include <string>

namespace runtime::detail {

// False with the last error set when the path is null, empty or refused.
inline bool nativePath(const char* path, std::string& native)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    native = win::toNativePath(cp1251::toUtf8(path));
    return !native.empty();
}

} // namespace runtime::detail
