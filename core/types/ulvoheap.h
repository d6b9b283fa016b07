#pragma once
// A named allocator for the objects and arrays of one kind. It counts its live blocks and holds a
// private system heap only while it has some: the system heap is created by the first alloc and
// destroyed by the free of the last live block, so an idle heap holds no memory. Blocks are
// zero-filled. Destroying a heap releases every block still in it.
//
// The core library keeps one process-wide heap, "Common"; other libraries make their own and name
// them with setID (the name is not copied: pass a text that outlives the heap, a literal).
#include "core/ulvocore_api.h"
#include "platform/win/critsec.h"
#include "platform/win/wintypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace ulvo {

// Kept with each heap while leak detection is on; it records nothing of its own yet.
class ULVOCORE_API MemoryLeakDetector {
public:
    struct Record {
        std::uint32_t words[3] = {};
    };
    MemoryLeakDetector() = default;
    virtual ~MemoryLeakDetector();
    MemoryLeakDetector(const MemoryLeakDetector&) = delete;
    MemoryLeakDetector& operator=(const MemoryLeakDetector&) = delete;

private:
    std::map<std::uint32_t, std::unique_ptr<Record>> records_;
};

class ULVOCORE_API Heap {
public:
    Heap() : Heap("unknown") {}
    explicit Heap(const char* id);
    ~Heap();

    // A zero-filled block, or null.
    void* alloc(unsigned long bytes);
    // Releases a block of this heap's alloc; null, and anything that is no live block of this
    // heap, is ignored.
    void free(void* block);

    const char* id() const { return id_; }
    void setID(const char* id) { id_ = id; }

    // The heap "Common", made when the core library is loaded.
    static Heap& HeapCommon();
    // Whether heaps made from now on keep a leak detector (on at start).
    static void verboseReportLeakDetect(bool on);

private:
    friend struct HeapTestAccess;

    Heap(const Heap&) = delete; // heaps are never copied
    Heap& operator=(const Heap&) = delete;

    LONG addRef() { return count_.fetch_add(1) + 1; }
    LONG releaseRef() { return count_.fetch_sub(1) - 1; }

    const char* id_;
    MemoryLeakDetector* detector_ = nullptr;
    CRITICAL_SECTION lock_;
    std::atomic<LONG> count_{0};
    HANDLE heap_ = nullptr;
};

} // namespace ulvo
