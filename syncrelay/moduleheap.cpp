/*
 * Allocates and frees blocks through one atomic heap handle. While the handle is null the process
 * heap serves; once it is set, new blocks come from the private heap. Blocks taken before the
 * switch can still be freed, because moduleFree tries the private heap first and then the process
 * heap.
 */
#include "syncrelay/moduleheap.h"

#include "platform/win/heap.h"

#include <atomic>

namespace syncrelay {

namespace {
std::atomic<HANDLE> g_ownHeap{nullptr};
}

HANDLE moduleHeap() noexcept
{
    HANDLE own = g_ownHeap.load(std::memory_order_acquire);
    return own ? own : GetProcessHeap();
}

bool ownsModuleHeap() noexcept
{
    return g_ownHeap.load(std::memory_order_acquire) != nullptr;
}

void createModuleHeap() noexcept
{
    if (g_ownHeap.load(std::memory_order_acquire))
        return;
    HANDLE made = HeapCreate(HEAP_GROWABLE, 0, 0);
    HANDLE none = nullptr;
    // When two threads race here, the one that finds the handle already set destroys its own
    // unused heap.
    if (made && !g_ownHeap.compare_exchange_strong(none, made, std::memory_order_acq_rel))
        HeapDestroy(made);
}

bool releaseModuleHeap() noexcept
{
    HANDLE own = g_ownHeap.load(std::memory_order_acquire);
    if (!own)
        return true;
    if (win::heapLiveBlocks(own) != 0)
        return false;
    // Only the caller that swaps the handle to null goes on to destroy the heap.
    if (!g_ownHeap.compare_exchange_strong(own, nullptr, std::memory_order_acq_rel))
        return false;
    HeapDestroy(own);
    return true;
}

void* moduleAlloc(std::size_t bytes) noexcept
{
    return HeapAlloc(moduleHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
}

void moduleFree(void* block) noexcept
{
    if (!block)
        return;
    // The heap refuses a block that is not its own: such a block came from the process heap.
    HANDLE own = g_ownHeap.load(std::memory_order_acquire);
    if (!own || !HeapFree(own, 0, block))
        HeapFree(GetProcessHeap(), 0, block);
}

} // namespace syncrelay
