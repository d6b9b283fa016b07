#pragma once
// Private: loading the library of an in-process server.
#include "platform/com/server.h"

#include <string>

namespace com::detail {

// Loads the server library registered as `registeredPath` and answers its DllGetClassObject.
// Only the file name counts: the library is found by the component rules of the platform (the
// component name, without ".dll" or ".so", as "<name>.so" in the programs' folder or a folder of
// ULVO_PLUGIN_PATH, without regard to case); a registered folder is never trusted. A library stays
// loaded for the life of the process. CO_E_DLLNOTFOUND or CO_E_ERRORINDLL on failure.
HRESULT loadInprocServer(const std::string& registeredPath, LPFNGETCLASSOBJECT& entry);

} // namespace com::detail
