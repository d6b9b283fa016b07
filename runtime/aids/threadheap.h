#pragma once
// Memory of the calling device thread's private heap: the Heap record that the thread published
// in its thread-local slot (idx_tls_HeapThreadPtr, see devicectrlthread.h). The heap is made with
// its first live block and destroyed with its last one; it is not serialised, so a block is taken
// and given back on the thread that owns the heap.
//
// Every block remembers the heap it came from, so giving it back never reaches another heap. On a
// thread that published no heap the blocks come from the process's general allocator.
#include "runtime/aids/deviceaids_api.h"

#include <cstddef>
#include <new>

class Heap;

namespace deviceaids {

// The heap the calling thread published, or null.
DEVICEAIDS_API Heap* threadHeap();
// A block of `bytes`; throws std::bad_alloc when none can be had.
DEVICEAIDS_API void* threadHeapAlloc(std::size_t bytes);
// Gives a block of threadHeapAlloc back (null does nothing).
DEVICEAIDS_API void threadHeapFree(void* block) noexcept;

// A standard allocator over the thread heap, for the containers of thread-bound objects.
template <class T>
struct ThreadHeapAllocator {
    using value_type = T;
    ThreadHeapAllocator() = default;
    template <class U>
    ThreadHeapAllocator(const ThreadHeapAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(threadHeapAlloc(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { threadHeapFree(p); }
    template <class U>
    bool operator==(const ThreadHeapAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace deviceaids
