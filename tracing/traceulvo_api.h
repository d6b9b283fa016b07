#pragma once
// Export attribute of TraceUlvo.so. The library is built with hidden visibility and exports only
// what other deliverables call.
#define TRACEULVO_API __attribute__((visibility("default")))
