#pragma once
// The process-wide registry of live event vectors: every vector is registered under its owner's
// text when it is created and removed when it is released. It refuses an address twice and a
// release of a vector it does not know (the vector then stays allocated), shows the number of
// live vectors and the last error in the common trace page's table, and when the library is
// uninstalled with the environment value "DetectLeakVector" set, reports the vectors never
// released with their owners' texts.
//
// Install and uninstall belong to the library's start-up and shut-down, in this order:
//   createVectorHeaps, createVectorRegistry ... destroyVectorRegistry, destroyVectorHeaps.
// Without a registry (before install, after uninstall) every vector operation succeeds; the
// vector heap is created on the first vector if install has not made it.
#include "runtime/devruntime_api.h"

#include <cstddef>

namespace runtime {

// The vector heap and the registry heap, where missing (initial size 0x20000 bytes each).
DEVRUNTIME_API void createVectorHeaps();
// The registry, from its heap (made first when missing); nothing when it exists.
DEVRUNTIME_API void createVectorRegistry();
// Leak report (when "DetectLeakVector" is not 0), then frees the registry and its records.
DEVRUNTIME_API void destroyVectorRegistry();
// Destroys both heaps; vectors still live go with the vector heap.
DEVRUNTIME_API void destroyVectorHeaps();

// The number of vectors the registry knows (0 without a registry).
DEVRUNTIME_API std::size_t registeredVectorCount();

// Where the registry reads "DetectLeakVector" at uninstall. The project environment installs
// its reader of environment values here; until it does the value reads as absent (0).
using DetectLeakVectorSource = int (*)();
DEVRUNTIME_API void setDetectLeakVectorSource(DetectLeakVectorSource source);

namespace detail {
// Blocks of the vector heap, counted.
void* allocVectorBlock(std::size_t bytes, bool zero);
bool freeVectorBlock(void* block);
// Registry operations used by the vectors; each answers success without a registry.
bool registerVector(const void* vector, const char* owner);
int captureVector(const void* vector, const char* owner);
int checkVector(const void* vector);
int unregisterVector(const void* vector, const char* owner);
} // namespace detail

} // namespace runtime
