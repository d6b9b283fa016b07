#pragma once
// Export attribute of DevRuntime.so. The library is built with hidden visibility and exports only
// what other deliverables call.
#define DEVRUNTIME_API __attribute__((visibility("default")))
