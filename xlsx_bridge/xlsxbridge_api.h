#pragma once
// Export attribute of XlsxBridge.so (hidden visibility everywhere else).
#define XLSXBRIDGE_API __attribute__((visibility("default")))
