// The library entry of ParamFinder.so.
#include "param_wizard/device.h"

#include "core/plugin/coreplugint.h"

// Exports the library's creation entry, which passes the request to createPlugin to build a
// CDevice.
ULVO_CREATE_OBJECT_EXPORT
{
    return createPlugin<CDevice, CDevice>("ParamFinder", clsid, iid, outer, out,
                                          ::coreplugin::detail::moduleInstance("ParamFinder"));
}
