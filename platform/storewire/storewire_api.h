#pragma once
// Export attributes of StoreWire.so (hidden visibility otherwise). STOREWIRE_PRIVATE_API marks
// the datagram reader, which only the library's tests and fuzz target reach.
#define STOREWIRE_API __attribute__((visibility("default")))
#define STOREWIRE_PRIVATE_API __attribute__((visibility("default")))
