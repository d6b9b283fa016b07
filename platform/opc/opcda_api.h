#pragma once
// Export attribute of OpcDa.so.
#define OPCDA_API __attribute__((visibility("default")))
