#pragma once
// Export attribute of Platform.so. Every other library is built with hidden visibility and
// exports only what is marked.
#define PLATFORM_API __attribute__((visibility("default")))
