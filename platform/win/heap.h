#pragma once
// Private heaps. Each heap counts its live blocks, so a block left over when the heap is destroyed
// shows up as a leak; destroying a heap frees every block still live. A block carries a header
// with its heap and its size, and each heap keeps the set of its live blocks, so freeing a
// block of another heap or a pointer that is no block at all is refused, never a crash.
// Allocation never throws: failure answers null with ERROR_NOT_ENOUGH_MEMORY.
//
// Heap handles are ids of the handle table (ObjectKind::Heap); CloseHandle refuses them.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <cstddef>

constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001u; // accepted; heaps always serialise
constexpr DWORD HEAP_GROWABLE = 0x00000002u;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004u; // accepted; failures still answer null
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008u;
constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010u;

// dwMaximumSize 0: the heap grows as needed; otherwise the bytes of its live blocks never pass it.
PLATFORM_API HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
// Frees every block still live. The process heap cannot be destroyed.
PLATFORM_API BOOL HeapDestroy(HANDLE heap);
PLATFORM_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// A null answer leaves the block as it was.
PLATFORM_API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
// Freeing null succeeds; a block of another heap or a bad pointer: FALSE, ERROR_INVALID_PARAMETER.
PLATFORM_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The size asked for the block, or (SIZE_T)-1 with ERROR_INVALID_PARAMETER.
PLATFORM_API SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
// The heap of the process: always there, never destroyed.
PLATFORM_API HANDLE GetProcessHeap();

// Local memory blocks come from the process heap (FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER
// answers one). Only fixed blocks: the answer is the block's address.
using HLOCAL = HANDLE;
constexpr UINT LMEM_FIXED = 0x0000u;
constexpr UINT LMEM_ZEROINIT = 0x0040u;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
PLATFORM_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success; the block itself when it is not a block of the process heap.
PLATFORM_API HLOCAL LocalFree(HLOCAL block);

namespace win {
// The owner word of a heap: a pointer its user wants to find again from any of its blocks (null
// until set). FALSE with ERROR_INVALID_HANDLE for a bad handle.
PLATFORM_API BOOL heapSetOwner(HANDLE heap, void* owner);
// The owner word of the heap of `block`, which must be a live block of a heap: the block is not
// looked up (a user that knows its blocks finds their heap without a word of its own in each).
// Null for a null block.
PLATFORM_API void* heapOwnerOfBlock(LPCVOID block);
// A block of the general allocator in the format of heap blocks but in no heap: its owner word
// reads null. For a user whose blocks come from heaps of its own or, where it has none, from the
// general allocator, and that tells them apart by their owner word. Null when none can be had.
PLATFORM_API void* plainBlockAlloc(SIZE_T bytes);
// Frees a block of plainBlockAlloc (null does nothing).
PLATFORM_API void plainBlockFree(void* block);
// The number of live blocks of a heap (0 with ERROR_INVALID_HANDLE for a bad handle).
PLATFORM_API std::size_t heapLiveBlocks(HANDLE heap);
// HeapDestroy that also answers how many blocks were still live (and have been freed).
PLATFORM_API BOOL heapDestroyReport(HANDLE heap, std::size_t* leaked);
} // namespace win
