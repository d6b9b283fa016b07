#include "runtime/aids/threadheap.h"

#include "platform/win/heap.h"
#include "platform/win/tls.h"
#include "runtime/heap.h"
#include "runtime/threadslots.h"

namespace deviceaids {

Heap* threadHeap()
{
    if (idx_tls_HeapThreadPtr == TLS_OUT_OF_INDEXES)
        return nullptr;
    return static_cast<Heap*>(TlsGetValue(idx_tls_HeapThreadPtr));
}

// A block finds its heap again through the owner word of the platform heap it came from (the Heap
// record: runtime/heap.h sets it); a block of the general allocator reads no owner.
void* threadHeapAlloc(std::size_t bytes)
{
    const std::size_t size = bytes ? bytes : 1;
    Heap* heap = threadHeap();
    void* block = heap ? heap->Alloc(size) : win::plainBlockAlloc(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void threadHeapFree(void* block) noexcept
{
    if (!block)
        return;
    if (auto* heap = static_cast<Heap*>(win::heapOwnerOfBlock(block)))
        heap->Free(block);
    else
        win::plainBlockFree(block);
}

} // namespace deviceaids
