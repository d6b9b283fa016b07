#pragma once
// The private heaps of the data server. Each class family takes its objects and buffers from a
// heap of its own (growable, a platform heap underneath) with a live-block counter that every
// allocation raises and every free lowers atomically, and that is 0 when the heap is created and
// after it is destroyed. Creating a heap that exists already does nothing; destroying one that
// does not exist does nothing. Destroying a heap frees every block still live.
//
//   heap              initial  holds                                         lives
//   object heap        4 KB    thread, socket, channel, record-file, list     library load to unload
//                              and runtime-parameter objects
//   outgoing sockets   4 KB    outgoing socket objects                        library load to unload
//   item heap        128 KB    packet items                                   main window (create/destroy)
//   exchange buffers 128 KB    send and receive buffers                       main window
//   list entries      16 KB    entries of mirrored lists                      main window
//
// The record files keep one heap each for their record blocks (store/recordblock.h) and the
// proxies heaps of their own; they use CInterHeap too.
//
// Threads: allocation and free are safe from any thread (the platform heap serialises itself).
// Create and Destroy are called by the heap's owner while nobody allocates from it.
#include "dataserver/datanexus_api.h"
#include "platform/win/wintypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class DATANEXUS_API CInterHeap {
public:
    explicit constexpr CInterHeap(const char* name, std::size_t initialSize) : m_name(name), m_initial(initialSize) {}
    CInterHeap(const CInterHeap&) = delete;
    CInterHeap& operator=(const CInterHeap&) = delete;

    // Creates the platform heap when it does not exist; the live count is then 0. False when the
    // platform refuses.
    bool Create();
    // Destroys the heap with every block still live; the live count becomes 0. Nothing without a heap.
    void Destroy();
    bool Exists() const { return m_handle.load(std::memory_order_acquire) != nullptr; }

    // A block of `bytes` (zero-filled when asked), or null when the heap does not exist or is
    // exhausted.
    void* Alloc(std::size_t bytes, bool zero = false);
    // Gives a block of this heap back; false (nothing done) for null or a foreign pointer.
    bool Free(void* block);

    // Family objects (inter.h): a zero-filled block whose destruction finds this heap again (the
    // owner word of the platform heap: no word of its own in each object). Null as Alloc.
    void* AllocObject(std::size_t bytes);
    static void FreeObject(void* block);

    long LiveBlocks() const { return m_live.load(std::memory_order_relaxed); }
    const char* Name() const { return m_name; }

private:
    const char* m_name;
    std::size_t m_initial;
    std::atomic<HANDLE> m_handle{nullptr};
    std::atomic<long> m_live{0};
};

// The heaps of the table above.
DATANEXUS_API CInterHeap& ObjectHeap();
DATANEXUS_API CInterHeap& ActiveSocketHeap();
DATANEXUS_API CInterHeap& ItemHeap();
DATANEXUS_API CInterHeap& ExchangeBufferHeap();
DATANEXUS_API CInterHeap& ListEntryHeap();

DATANEXUS_API void CreateObjectHeap();
DATANEXUS_API void DestroyObjectHeap();
DATANEXUS_API void CreateActiveSocketHeap();
DATANEXUS_API void DestroyActiveSocketHeap();
DATANEXUS_API void CreateItemHeap();
DATANEXUS_API void DestroyItemHeap();
DATANEXUS_API void CreateExchangeBufferHeap();
DATANEXUS_API void DestroyExchangeBufferHeap();
DATANEXUS_API void CreateListEntryHeap();
DATANEXUS_API void DestroyListEntryHeap();

// ---- Packet items on the item heap. An item starts with a 12-byte head: its length in bytes
// (head included), its class (1 to 6) and the address of the receiving object (0: the receiving
// channel's mailbox); the packet format gives the rest.
#pragma pack(push, 1)
struct CItemHead {
    std::uint32_t length;
    std::uint32_t itemClass;
    std::uint32_t address;
};
#pragma pack(pop)
static_assert(sizeof(CItemHead) == 12);

// A zero-filled item of `length` bytes (at least the head) with its head filled; null when the
// item heap is missing or exhausted.
DATANEXUS_API CItemHead* NewItem(std::uint32_t length, std::uint32_t itemClass, std::uint32_t address);
// A copy of the item's `length` bytes; null for a null item or when the heap is exhausted.
DATANEXUS_API CItemHead* CopyItem(const CItemHead* item);
// Frees the item and clears the pointer; 0 when the pointer or the item is null, else 1.
DATANEXUS_API int FreeItem(CItemHead** item);

// ---- Texts of the socket error codes: 0 "No socket error. cod=0 ", 12000 to 12004 the link's own
// codes, any other code the system's text. Fills `text` (Windows-1251) and answers it.
class CString;
DATANEXUS_API CString& SocketErrorText(int code, CString& text);
