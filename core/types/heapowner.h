#pragma once
// Private heaps of a class family and of a container's elements, over ulvo::Heap.
//
//   class Cmd : public ulvo::HeapOwnerAllocator<Cmd> { ... };     // every Cmd and every class
//                                                                // derived from it comes from
//                                                                // one heap, named "phm::Cmd"
//   std::vector<int, ulvo::allocator_owner_heap<int>> v;         // elements from the heap of
//                                                                // allocator_owner_heap<int>
//
// Each heap is made when first used, under the name "unknown", and never destroyed, so that an
// object released late in the process (by a static destructor) still has its heap; the class
// family's heap takes the type name of its class when an object of it is constructed. Any thread
// may allocate.
//
// The heaps are function-local statics of the templates, so with hidden visibility each library
// that instantiates one has a copy of its own. A family whose objects are made or deleted in more
// than one library (a base that other libraries derive from) must have one heap: its owner
// declares the explicit specialization of heap() in its header, exported, before the class,
//   namespace ulvo { template <> PHM_API Heap& HeapOwnerAllocator<phm::Cmd>::heap(); }
// and defines it in one source file; every user then reaches that one heap.
#include "core/types/ulvoheap.h"

#include <cstddef>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <new>
#include <string>
#include <typeinfo>

namespace ulvo {

namespace heapdetail {
// The readable name of a type ("phm::Cmd"), made once per type and kept for the process.
template <class T>
const char* typeName()
{
    static const std::string name = [] {
        int status = 0;
        char* text = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
        std::string result = status == 0 && text ? text : typeid(T).name();
        std::free(text);
        return result;
    }();
    return name.c_str();
}
} // namespace heapdetail

template <class T>
class HeapOwnerAllocator {
public:
    static Heap& heap()
    {
        static Heap* const h = new Heap("unknown");
        return *h;
    }

    static void* operator new(std::size_t bytes)
    {
        if (void* p = heap().alloc(static_cast<unsigned long>(bytes)))
            return p;
        throw std::bad_alloc();
    }
    static void operator delete(void* p) noexcept { heap().free(p); }

protected:
    HeapOwnerAllocator() { heap().setID(heapdetail::typeName<T>()); }
    HeapOwnerAllocator(const HeapOwnerAllocator&) { heap().setID(heapdetail::typeName<T>()); }
    HeapOwnerAllocator& operator=(const HeapOwnerAllocator&) = default;
    virtual ~HeapOwnerAllocator() = default;
};

// A standard allocator whose blocks come from the heap of allocator_owner_heap<T>.
template <class T>
class allocator_owner_heap {
public:
    using value_type = T;

    allocator_owner_heap() noexcept = default;
    template <class U>
    allocator_owner_heap(const allocator_owner_heap<U>&) noexcept
    {
    }

    static Heap& heap()
    {
        static Heap* const h = new Heap("unknown");
        return *h;
    }

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<unsigned long>::max() / sizeof(T))
            throw std::bad_array_new_length();
        if (void* p = heap().alloc(static_cast<unsigned long>(n * sizeof(T))))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { heap().free(p); }

    template <class U>
    bool operator==(const allocator_owner_heap<U>&) const noexcept
    {
        return true;
    }
};

} // namespace ulvo
