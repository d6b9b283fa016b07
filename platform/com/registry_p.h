#pragma once
// Private: what the COM runtime asks of the registry. Built from the registry of the platform
// (registration.cpp) when the registry is part of the build.
#include "platform/com/server.h"

#include <optional>
#include <string>
#include <string_view>

namespace com::detail {

// Writes the keys of one class; false when a key could not be written (the rest is still tried).
bool registerClass(const ClassEntry& entry, const std::string& libraryPath);
// Removes the keys of one class; false when a key could not be removed.
bool unregisterClass(const ClassEntry& entry);
// The InprocServer32 path registered for a class (UTF-8), or nothing.
std::optional<std::string> inprocServerPath(const CLSID& clsid);
// The class registered for a ProgID (Windows-1251 text): S_OK, REGDB_E_CLASSNOTREG or CO_E_CLASSSTRING.
HRESULT clsidFromProgId(std::string_view progId, CLSID& clsid);

} // namespace com::detail
