// The plug-in's one export: the device runtime asks it for the loader's device by name.
#include "runtime/components/components.h"
#include "sheet_loader_mfc/frame/device.h"

ULVO_CREATE_OBJECT_EXPORT
{
    return sheetloader::createDeviceObject(sheetloader::kDeviceName, clsid, iid, outer, out);
}
