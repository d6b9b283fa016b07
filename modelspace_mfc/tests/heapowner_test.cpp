// The class-family heap and the container allocator over ulvo::Heap.
#include "core/types/heapowner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <vector>

namespace fam {
// Derived inherits this same instantiation, so both classes draw on the one heap that
// HeapOwnerAllocator<fam::Base>::heap() returns.
struct Base : ulvo::HeapOwnerAllocator<Base> {
    int value = 1;
};
// The array makes a Derived far larger than a Base, so the shared heap has to serve blocks of two
// sizes.
struct Derived : Base {
    char more[100] = {};
};
} // namespace fam

TEST(HeapOwnerAllocator, AFamilyComesFromOneHeapNamedAfterItsClass)
{
    auto& heap = ulvo::HeapOwnerAllocator<fam::Base>::heap();
    // Has to run before anything of the family is allocated: the id is still the placeholder here
    // and reads as the class name once objects exist.
    EXPECT_STREQ(heap.id(), "unknown");
    fam::Base* a = new fam::Base;
    fam::Base* b = new fam::Derived;
    EXPECT_STREQ(heap.id(), "fam::Base");
    // Freed back into that heap, also through the base.
    delete b;
    delete a;
    std::vector<fam::Base*> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(i % 2 ? new fam::Derived : new fam::Base);
    for (auto* p : many)
        delete p;
}

TEST(AllocatorOwnerHeap, ContainersTakeTheirElementsFromAPrivateHeap)
{
    EXPECT_STREQ(ulvo::allocator_owner_heap<int>::heap().id(), "unknown");
    std::vector<int, ulvo::allocator_owner_heap<int>> v;
    for (int i = 0; i < 10000; ++i)
        v.push_back(i);
    long sum = 0;
    for (int x : v)
        sum += x;
    // The values 0 to 9999 add up to 9999 * 10000 / 2 = 49995000, so an element lost or damaged
    // while the vector grew would show.
    EXPECT_EQ(sum, 49995000);
    std::list<double, ulvo::allocator_owner_heap<double>> l(100, 2.5);
    EXPECT_EQ(l.size(), 100u);
    ulvo::allocator_owner_heap<int> a;
    // That many ints need more bytes than size_t can count, so the request must be refused before
    // the multiplication wraps to a small size.
    EXPECT_THROW(a.allocate(std::size_t(-1) / 2), std::bad_array_new_length);
    int* block = a.allocate(64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[i], 0); // the heap's blocks are zero-filled
    a.deallocate(block, 64);
}
