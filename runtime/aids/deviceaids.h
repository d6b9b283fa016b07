#pragma once
// Start and end hooks of DeviceAids.so for hosts; both answer 1 and do nothing else.
#include "runtime/aids/deviceaids_api.h"

DEVICEAIDS_API int DeviceAidsInstall();
DEVICEAIDS_API int DeviceAidsUninstall();
