#pragma once
// The library's private heap. The library's own objects come from it: `new` of a ModuleObject
// takes a zero-filled block and answers null when none can be had (it never throws), `delete`
// gives the block back. The heap is made when the library is loaded (createModuleHeap). Until
// then, and when it cannot be made, the process heap serves; that one is never destroyed.
//
// Containers and Qt's texts inside those objects keep their own allocators.
#include "platform/win/wintypes.h"

#include <cstddef>
#include <new>

namespace syncrelay {

// The heap in use: the own one, or the process heap.
HANDLE moduleHeap() noexcept;
// Whether the heap in use is the library's own.
bool ownsModuleHeap() noexcept;
// Makes the own heap (growable, default options) unless there is one. At load.
void createModuleHeap() noexcept;
// At unload: the own heap goes when no block of it is live any more (a live block is an object of
// the library still in use, whose memory must stay). True when the heap went or was never made.
bool releaseModuleHeap() noexcept;

// A zero-filled block of the heap in use, or null.
void* moduleAlloc(std::size_t bytes) noexcept;
// Gives back a block of moduleAlloc, also one taken from the process heap before the own heap
// existed. Null does nothing.
void moduleFree(void* block) noexcept;

// Base of the library's objects: they live in the library's heap.
struct ModuleObject {
    static void* operator new(std::size_t bytes) noexcept { return moduleAlloc(bytes); }
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return moduleAlloc(bytes); }
    static void operator delete(void* block) noexcept { moduleFree(block); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept { moduleFree(block); }
};

} // namespace syncrelay
