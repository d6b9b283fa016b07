// The library entry of TrendScope.so.
#include "trendscope/device/deviceui.h"

ULVO_CREATE_OBJECT_EXPORT
{
    return createPlugin<trendscope::DeviceUI, trendscope::DevicePlugin>("TrendScope", clsid, iid, outer, out, ::coreplugin::detail::moduleInstance("TrendScope"));
}
