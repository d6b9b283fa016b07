#pragma once
// Export attribute of StructuredStorage.so (hidden visibility everywhere else).
#define STORAGE_API __attribute__((visibility("default")))
