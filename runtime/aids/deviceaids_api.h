#pragma once
// Export attribute of DeviceAids.so. The library is built with hidden visibility and exports only
// what other deliverables call.
#define DEVICEAIDS_API __attribute__((visibility("default")))
