#include "platform/win/heap.h"

#include "platform/win/errors.h"
#include "platform/win/handletable.h"
#include "platform/probetable.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace win {
namespace {

// No single block may pass this; a larger request is refused before it reaches the allocator.
constexpr std::size_t kMaxBlock = (std::size_t{1} << 40);

class HeapObject;

// In front of every block: its heap (null once freed) and the size asked for.
struct BlockHeader {
    HeapObject* heap;
    std::size_t size;
};
static_assert(sizeof(BlockHeader) == 16, "blocks keep the 16-byte alignment of malloc");

// The addresses of a heap's live blocks, in one array (about 12 bytes a block where a node-based
// set costs a node of its own, about 40 bytes with its bucket).
struct BlockSlot {
    using Key = std::uintptr_t;
    static constexpr unsigned kFullEighths = 6;
    static Key key(std::uintptr_t slot) { return slot; }
    static bool empty(std::uintptr_t slot) { return slot == 0; }
};
using BlockSet = platform::ProbeTable<std::uintptr_t, BlockSlot>;

std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

BlockHeader* headerOf(LPCVOID block)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
}
void* dataOf(BlockHeader* h) { return reinterpret_cast<char*>(h) + sizeof(BlockHeader); }

class HeapObject : public HandleObject {
public:
    HeapObject(std::size_t maximum) : maximum_(maximum) {}
    ~HeapObject() override { destroy(); }
    ObjectKind kind() const override { return ObjectKind::Heap; }

    void* alloc(std::size_t bytes, bool zero)
    {
        std::lock_guard guard(lock_);
        if (destroyed_) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (!fits(bytes, 0))
            return failNoMemory();
        auto* h = static_cast<BlockHeader*>(zero ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                                 : std::malloc(sizeof(BlockHeader) + bytes));
        if (!h)
            return failNoMemory();
        *h = BlockHeader{this, bytes};
        if (!track(h)) {
            std::free(h);
            return failNoMemory();
        }
        return dataOf(h);
    }

    void* realloc(void* block, std::size_t bytes, bool zero, bool inPlaceOnly)
    {
        std::lock_guard guard(lock_);
        BlockHeader* old = findLocked(block);
        if (!old)
            return nullptr;
        const std::size_t oldSize = old->size;
        if (inPlaceOnly) {
            if (bytes > oldSize)
                return failNoMemory();
            used_ -= oldSize - bytes;
            old->size = bytes;
            return block;
        }
        if (!fits(bytes, oldSize))
            return failNoMemory();
        // A new block first, so that on any failure the caller's block stays as it was.
        auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
        if (!h)
            return failNoMemory();
        *h = BlockHeader{this, bytes};
        if (!track(h)) {
            std::free(h);
            return failNoMemory();
        }
        std::memcpy(dataOf(h), block, std::min(bytes, oldSize));
        if (zero && bytes > oldSize)
            std::memset(static_cast<char*>(dataOf(h)) + oldSize, 0, bytes - oldSize);
        release(old);
        return dataOf(h);
    }

    bool free(void* block)
    {
        std::lock_guard guard(lock_);
        BlockHeader* h = findLocked(block);
        if (!h)
            return false;
        release(h);
        return true;
    }

    std::size_t size(LPCVOID block)
    {
        std::lock_guard guard(lock_);
        BlockHeader* h = findLocked(block);
        return h ? h->size : static_cast<std::size_t>(-1);
    }

    std::size_t liveBlocks() const { return live_.load(std::memory_order_relaxed); }

    void setOwner(void* owner) { owner_.store(owner, std::memory_order_release); }
    void* owner() const { return owner_.load(std::memory_order_acquire); }

    // Frees every live block and answers how many there were.
    std::size_t destroy()
    {
        std::lock_guard guard(lock_);
        if (destroyed_)
            return 0;
        destroyed_ = true;
        std::size_t count = blocks_.size();
        blocks_.forEach([](std::uintptr_t block) {
            auto* h = reinterpret_cast<BlockHeader*>(block);
            h->heap = nullptr;
            std::free(h);
        });
        blocks_.clear();
        used_ = 0;
        live_.store(0);
        return count;
    }

private:
    static void* failNoMemory()
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    // Whether `bytes` more (in place of `replacing`) stay within the limits.
    bool fits(std::size_t bytes, std::size_t replacing) const
    {
        if (bytes > kMaxBlock)
            return false;
        return maximum_ == 0 || used_ - replacing + bytes <= maximum_;
    }

    bool track(BlockHeader* h)
    {
        try {
            blocks_.insert(addressOf(h));
        } catch (const std::bad_alloc&) {
            return false;
        }
        used_ += h->size;
        live_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    void release(BlockHeader* h)
    {
        blocks_.erase(addressOf(h));
        used_ -= h->size;
        live_.fetch_sub(1, std::memory_order_relaxed);
        h->heap = nullptr;
        std::free(h);
    }

    // The header of a live block of this heap, or null with ERROR_INVALID_PARAMETER. The pointer
    // is looked up before any byte of it is read.
    BlockHeader* findLocked(LPCVOID block)
    {
        if (destroyed_) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        auto address = reinterpret_cast<std::uintptr_t>(block);
        if (block && address > sizeof(BlockHeader)) {
            BlockHeader* h = headerOf(block);
            if (blocks_.find(addressOf(h)) && h->heap == this)
                return h;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    const std::size_t maximum_;
    std::mutex lock_;
    BlockSet blocks_;
    std::size_t used_ = 0;
    std::atomic<std::size_t> live_{0};
    bool destroyed_ = false;
    std::atomic<void*> owner_{nullptr};
};

std::shared_ptr<HeapObject> heapOf(HANDLE heap)
{
    auto object = HandleTable::getAs<HeapObject>(handleId(heap), ObjectKind::Heap);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

struct ProcessHeap {
    std::shared_ptr<HeapObject> object = std::make_shared<HeapObject>(0);
    HANDLE handle = toHandle(HandleTable::add(object));
};

ProcessHeap& processHeap()
{
    static ProcessHeap* heap = new ProcessHeap; // lives until the process ends, like its blocks
    return *heap;
}

} // namespace

BOOL heapSetOwner(HANDLE heap, void* owner)
{
    auto object = heapOf(heap);
    if (!object)
        return FALSE;
    object->setOwner(owner);
    return TRUE;
}

void* heapOwnerOfBlock(LPCVOID block)
{
    if (!block)
        return nullptr;
    HeapObject* heap = headerOf(block)->heap;
    return heap ? heap->owner() : nullptr;
}

void* plainBlockAlloc(SIZE_T bytes)
{
    if (bytes > kMaxBlock)
        return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h)
        return nullptr;
    *h = BlockHeader{nullptr, bytes};
    return dataOf(h);
}

void plainBlockFree(void* block)
{
    if (block)
        std::free(headerOf(block));
}

std::size_t heapLiveBlocks(HANDLE heap)
{
    auto object = heapOf(heap);
    return object ? object->liveBlocks() : 0;
}

BOOL heapDestroyReport(HANDLE heap, std::size_t* leaked)
{
    if (leaked)
        *leaked = 0;
    if (heap && heap == processHeap().handle) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto object = heapOf(heap);
    if (!object || !HandleTable::remove(handleId(heap))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::size_t count = object->destroy();
    if (leaked)
        *leaked = count;
    return TRUE;
}

} // namespace win

using namespace win;

HANDLE HeapCreate(DWORD, SIZE_T initialSize, SIZE_T maximumSize)
{
    if (maximumSize != 0 && initialSize > maximumSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<HeapObject> object;
    try {
        object = std::make_shared<HeapObject>(maximumSize);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD id = HandleTable::add(std::move(object));
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return toHandle(id);
}

BOOL HeapDestroy(HANDLE heap) { return heapDestroyReport(heap, nullptr); }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    auto object = heapOf(heap);
    return object ? object->alloc(bytes, (flags & HEAP_ZERO_MEMORY) != 0) : nullptr;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes)
{
    auto object = heapOf(heap);
    if (!object)
        return nullptr;
    return object->realloc(block, bytes, (flags & HEAP_ZERO_MEMORY) != 0, (flags & HEAP_REALLOC_IN_PLACE_ONLY) != 0);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block)
{
    auto object = heapOf(heap);
    if (!object)
        return FALSE;
    if (!block)
        return TRUE;
    return object->free(block) ? TRUE : FALSE;
}

SIZE_T HeapSize(HANDLE heap, DWORD, LPCVOID block)
{
    auto object = heapOf(heap);
    return object ? object->size(block) : static_cast<SIZE_T>(-1);
}

HANDLE GetProcessHeap() { return processHeap().handle; }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    return processHeap().object->alloc(bytes, (flags & LMEM_ZEROINIT) != 0);
}

HLOCAL LocalFree(HLOCAL block)
{
    if (!block || processHeap().object->free(block))
        return nullptr;
    return block;
}
