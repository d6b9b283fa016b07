#pragma once
// Heap: the record that the private heaps of the MFC layer share. It holds the heap handle and the
// number of live blocks; a block left over when the heap is released shows up as a leak report.
//
// The platform heap's owner word (win::heapSetOwner) is this record, so that a block finds it again.
//
// The owner decides when the heap lives. The usual rule (Alloc and Free below) creates the heap
// when the first block is taken and destroys it when the last block comes back. The live-block
// count changes atomically, but creating and destroying the heap is not guarded here: an owner
// that allocates from several threads serialises Alloc and Free with a lock of its own.
#include "platform/win/heap.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

#include <atomic>

class DEVRUNTIME_API Heap {
public:
    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // A block of `bytes` (flags of HeapAlloc, HEAP_ZERO_MEMORY for a zero-filled block). The heap
    // is created with `options` and `initialSize` when this is the first live block. Null when the
    // heap or the block cannot be had; the count is then unchanged.
    void* Alloc(SIZE_T bytes, DWORD flags = 0, DWORD options = HEAP_NO_SERIALIZE | HEAP_GROWABLE,
                SIZE_T initialSize = 4096);
    // Gives a block of this heap back; the heap is destroyed with its last block. Null, or a
    // pointer the heap refuses, changes nothing (answers false).
    bool Free(void* block);

    // When the heap exists: reports the live blocks, if any, as a leak on the common trace page,
    // destroys the heap (freeing those blocks) and clears the handle and the count. Without a heap
    // nothing happens.
    void Release();

    HANDLE m_hHeap = nullptr;            // null while the heap does not exist
    std::atomic<LONG> m_CountBlock{0};   // live blocks
};
