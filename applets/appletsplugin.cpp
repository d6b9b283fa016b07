// Applets.so: the applet host as a device component (CreateObject, class id "Applets").
#include "applets/appletsdevice.h"

ULVO_CREATE_OBJECT_EXPORT
{
    return createPlugin<applets::DeviceUI, applets::PluginDevice>(
        "Applets", clsid, iid, outer, out, ::coreplugin::detail::moduleInstance("Applets"));
}
