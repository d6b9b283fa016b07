#pragma once
// ulvo::HeapOwnerAllocator<T>: gives T and every class derived from it allocation from a private
// heap of T's own (ulvo::Heap), named after T when the first object is built. The heap is never
// destroyed, so an object released late in the process still has its heap.
#include "core/types/ulvoheap.h"

#include <cstddef>
#include <new>
#include <typeinfo>

namespace ulvo {

template <class T>
class HeapOwnerAllocator {
public:
    HeapOwnerAllocator() { heap().setID(typeid(T).name()); }
    HeapOwnerAllocator(const HeapOwnerAllocator&) : HeapOwnerAllocator() {}
    HeapOwnerAllocator& operator=(const HeapOwnerAllocator&) { return *this; }
    virtual ~HeapOwnerAllocator() = default;

    static void* operator new(std::size_t bytes)
    {
        if (void* p = heap().alloc(static_cast<unsigned long>(bytes)))
            return p;
        throw std::bad_alloc();
    }
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
    {
        return heap().alloc(static_cast<unsigned long>(bytes));
    }
    static void operator delete(void* block) noexcept { heap().free(block); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept { heap().free(block); }

    static Heap& heap()
    {
        static Heap* const instance = new Heap("unknown");
        return *instance;
    }
};

} // namespace ulvo
