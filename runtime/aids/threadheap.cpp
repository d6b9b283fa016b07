#include "runtime/aids/threadheap.h"

#include "platform/win/tls.h"
#include "runtime/heap.h"
#include "runtime/threadslots.h"

#include <cstdint>
#include <cstdlib>

namespace deviceaids {

namespace {

// Each block starts with the heap it came from (null: the general allocator), padded so that the
// caller's part keeps the strictest fundamental alignment.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    Heap* heap;
};

} // namespace

Heap* threadHeap()
{
    if (idx_tls_HeapThreadPtr == TLS_OUT_OF_INDEXES)
        return nullptr;
    return static_cast<Heap*>(TlsGetValue(idx_tls_HeapThreadPtr));
}

void* threadHeapAlloc(std::size_t bytes)
{
    const std::size_t total = sizeof(BlockHeader) + (bytes ? bytes : 1);
    Heap* heap = threadHeap();
    void* raw = heap ? heap->Alloc(total) : std::malloc(total);
    if (!raw)
        throw std::bad_alloc();
    auto* header = static_cast<BlockHeader*>(raw);
    header->heap = heap;
    return header + 1;
}

void threadHeapFree(void* block) noexcept
{
    if (!block)
        return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (Heap* heap = header->heap)
        heap->Free(header);
    else
        std::free(header);
}

} // namespace deviceaids
