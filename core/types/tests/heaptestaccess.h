#pragma once
// Looks inside a heap for the tests: its system heap and its count of live blocks.
#include "core/types/ulvoheap.h"

namespace ulvo {
struct HeapTestAccess {
    static HANDLE systemHeap(const Heap& heap) { return heap.heap_; }
    static LONG count(const Heap& heap) { return heap.count_.load(); }
    static bool hasDetector(const Heap& heap) { return heap.detector_ != nullptr; }
};
} // namespace ulvo
