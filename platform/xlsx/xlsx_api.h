#pragma once
// Export attribute of XlsxEngine.so (hidden visibility everywhere else).
#define XLSXENGINE_API __attribute__((visibility("default")))
