#pragma once
// Export attribute of BaseTypes.so. The library is built with hidden visibility and exports only
// what is marked.
#define BASETYPES_API __attribute__((visibility("default")))
