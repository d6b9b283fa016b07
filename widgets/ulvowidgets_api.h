#pragma once
// Export attribute of UlvoWidgets.so. The library is built with hidden visibility and exports only
// what other deliverables (and its tests) call.
#define ULVOWIDGETS_API __attribute__((visibility("default")))
