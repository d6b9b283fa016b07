#pragma once
// Export attribute of DataNexus.so. The library is built with hidden visibility and exports only
// what other deliverables and the data server's own tests call.
#define DATANEXUS_API __attribute__((visibility("default")))
