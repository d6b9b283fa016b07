#include "core/types/ulvoheap.h"

#include "platform/win/heap.h"

namespace ulvo {
namespace {
std::atomic<bool> g_leakDetection{true};
} // namespace

MemoryLeakDetector::~MemoryLeakDetector() = default;

Heap::Heap(const char* id) : id_(id)
{
    InitializeCriticalSection(&lock_);
    if (g_leakDetection.load())
        detector_ = new MemoryLeakDetector;
}

Heap::~Heap()
{
    if (heap_)
        HeapDestroy(heap_);
    delete detector_;
    DeleteCriticalSection(&lock_);
}

void* Heap::alloc(unsigned long bytes)
{
    win::CriticalSectionGuard guard(lock_);
    if (addRef() == 1 && !heap_)
        heap_ = HeapCreate(HEAP_NO_SERIALIZE, 4096, 0);
    void* block = heap_ ? HeapAlloc(heap_, HEAP_ZERO_MEMORY | HEAP_NO_SERIALIZE, bytes) : nullptr;
    if (!block && releaseRef() == 0 && heap_) {
        // A failed allocation is no live block: an idle heap gives its system heap back.
        HeapDestroy(heap_);
        heap_ = nullptr;
    }
    return block;
}

void Heap::free(void* block)
{
    if (!block)
        return;
    win::CriticalSectionGuard guard(lock_);
    if (!heap_ || !HeapFree(heap_, HEAP_NO_SERIALIZE, block))
        return;
    if (releaseRef() == 0) {
        HeapDestroy(heap_);
        heap_ = nullptr;
    }
}

void Heap::verboseReportLeakDetect(bool on)
{
    g_leakDetection.store(on);
}

// Made by the library start-up (librarystartup.cpp) in its order, or by an earlier first use;
// destroyed when the library is unloaded.
Heap& Heap::HeapCommon()
{
    static Heap common("Common");
    return common;
}

} // namespace ulvo
