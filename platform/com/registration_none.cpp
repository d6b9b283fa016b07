// Built only while the registry is not part of the build: nothing can be registered and no class
// is found through the registry. registration.cpp replaces this file as soon as the registry
// implementation is in the tree.
#include "platform/com/registry_p.h"

namespace com::detail {

bool registerClass(const ClassEntry&, const std::string&) { return false; }

bool unregisterClass(const ClassEntry&) { return false; }

std::optional<std::string> inprocServerPath(const CLSID&) { return std::nullopt; }

HRESULT clsidFromProgId(std::string_view, CLSID&) { return REGDB_E_CLASSNOTREG; }

} // namespace com::detail
