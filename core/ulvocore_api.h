#pragma once
// Export attribute of UlvoCore.so. The library is built with hidden visibility and exports only
// what other deliverables call.
#define ULVOCORE_API __attribute__((visibility("default")))
