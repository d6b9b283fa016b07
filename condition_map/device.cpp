// The library entry of IncidentChart.so.
#include "condition_map/device.h"

#include "core/plugin/coreplugint.h"

ULVO_CREATE_OBJECT_EXPORT
{
    return createPlugin<cmap::CDevice, cmap::CDevice>("IncidentChart", clsid, iid, outer, out,
                                                      ::coreplugin::detail::moduleInstance("IncidentChart"));
}
