// The object family: the class table's creators, reference counting through the family's rules,
// the state machine of CInterObj, the private heaps with their counters, packet items and the
// texts of the socket error codes.
#include "dataserver/net/classtable.h"

#include "platform/mfc/cstring.h"
#include "runtime/cp1251literal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int kProbeInterface = 7000;
constexpr int kProbeClass = 12; // a class number without creator of its own

// A thread-like object of the family that answers 0, -2 and its own id.
class Probe : public CInterCounted<CInterObj> {
public:
    static inline int alive = 0;
    static inline int refuseOpen = 0;
    Probe() { ++alive; }
    ~Probe() override { --alive; }
    int QueryObject(int id, void** out) override
    {
        if (!out)
            return 0;
        if (id == 0 || id == kInterSelf || id == kProbeInterface)
            return Answer(static_cast<CInterObj*>(this), out);
        return Refuse(out);
    }

protected:
    int OnOpen() override { return !refuseOpen; }
};

int createProbe(int id, int, CDescribe*, void** out) { return CreateOnHeap<Probe>(id, out); }

class Family : public ::testing::Test {
protected:
    void SetUp() override { RegisterInterClass(kProbeClass, &createProbe); }
    void TearDown() override
    {
        RegisterInterClass(kProbeClass, nullptr);
        Probe::refuseOpen = 0;
    }
};

TEST_F(Family, ClassesWithoutCreatorAndNumbersOutsideTheTableGiveNothing)
{
    for (int classNumber : {10, 11, 13, 16, 55, 58, 72, 100, -1}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateInterObj(classNumber, kInterSelf, 0, nullptr, &out), 0) << classNumber;
        EXPECT_EQ(out, nullptr) << classNumber;
    }
    EXPECT_FALSE(RegisterInterClass(72, &createProbe));
    EXPECT_FALSE(RegisterInterClass(-1, &createProbe));
    EXPECT_EQ(CreateInterObj(kProbeClass, kInterSelf, 0, nullptr, nullptr), 0);
}

TEST_F(Family, ARefusedInterfaceLeavesNoObjectBehind)
{
    const long before = ObjectHeap().LiveBlocks();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateInterObj(kProbeClass, 3, 0, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Probe::alive, 0);
    EXPECT_EQ(ObjectHeap().LiveBlocks(), before);
}

TEST_F(Family, TheCreatorsCallerOwnsTheOnlyReference)
{
    const long before = ObjectHeap().LiveBlocks();
    auto* object = CreateInterObjAs<CInterObj>(kProbeClass, kProbeInterface);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Probe::alive, 1);
    EXPECT_EQ(ObjectHeap().LiveBlocks(), before + 1);
    EXPECT_EQ(static_cast<Probe*>(object)->RefCount(), 1);

    // Asking for the object itself adds exactly one reference.
    CInterObj* self = QueryAs<CInterObj>(object, kInterSelf);
    ASSERT_EQ(self, object);
    EXPECT_EQ(object->Release(), 1) << "Release answers the count before the query";
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryObject(501, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(object->Deliver(nullptr), 1);

    {
        InterPtr<CInterObj> held(object);
        InterPtr<CInterObj> copy = held;
        EXPECT_EQ(static_cast<Probe*>(object)->RefCount(), 2);
    }
    EXPECT_EQ(Probe::alive, 0) << "the last ReleaseObject destroys";
    EXPECT_EQ(ObjectHeap().LiveBlocks(), before);
}

TEST_F(Family, StatesOfThreadAndSocketObjects)
{
    InterPtr<CInterObj> o(CreateInterObjAs<CInterObj>(kProbeClass, 0));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->GetState(), 0);
    EXPECT_EQ(o->Open(), 0) << "Open needs state 1";
    EXPECT_EQ(o->Close(1), 1) << "Close outside state 2 answers 1";
    EXPECT_EQ(o->Shutdown(), 0) << "already 0";
    EXPECT_EQ(o->Init(), 1);
    EXPECT_EQ(o->Init(), 0);
    Probe::refuseOpen = 1;
    EXPECT_EQ(o->Open(), 0);
    EXPECT_EQ(o->GetState(), 1);
    Probe::refuseOpen = 0;
    EXPECT_EQ(o->Open(), 1);
    EXPECT_EQ(o->GetState(), 2);
    EXPECT_EQ(o->Shutdown(), 1) << "closes first";
    EXPECT_EQ(o->GetState(), 0);
}

TEST(Heaps, CreateAndDestroyAreIdempotentAndCount)
{
    CInterHeap heap("test", 4096);
    EXPECT_FALSE(heap.Exists());
    EXPECT_EQ(heap.Alloc(16), nullptr) << "no heap, no block";
    heap.Destroy(); // nothing without a heap
    ASSERT_TRUE(heap.Create());
    ASSERT_TRUE(heap.Create());
    void* a = heap.Alloc(100, true);
    void* b = heap.Alloc(100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0);
    EXPECT_EQ(heap.LiveBlocks(), 2);
    EXPECT_TRUE(heap.Free(a));
    EXPECT_FALSE(heap.Free(nullptr));
    int local = 0;
    EXPECT_FALSE(heap.Free(&local)) << "a foreign pointer is refused";
    EXPECT_EQ(heap.LiveBlocks(), 1);
    heap.Destroy(); // frees b too
    EXPECT_EQ(heap.LiveBlocks(), 0);
    EXPECT_FALSE(heap.Exists());
}

TEST(Heaps, LibraryHeapsExistFromLoad)
{
    EXPECT_TRUE(ObjectHeap().Exists());
    EXPECT_TRUE(ActiveSocketHeap().Exists());
    EXPECT_FALSE(ItemHeap().Exists()) << "the main window makes it";
}

TEST(Items, NewCopyAndFree)
{
    CItemHead* none = NewItem(20, 4, 9);
    EXPECT_EQ(none, nullptr) << "no item heap";
    CreateItemHeap();
    CItemHead* item = NewItem(20, 4, 9);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->length, 20u);
    EXPECT_EQ(item->itemClass, 4u);
    EXPECT_EQ(item->address, 9u);
    reinterpret_cast<unsigned char*>(item)[19] = 0x5A;
    CItemHead* copy = CopyItem(item);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, item, 20), 0);
    EXPECT_EQ(ItemHeap().LiveBlocks(), 2);
    EXPECT_EQ(FreeItem(&item), 1);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(FreeItem(&item), 0);
    EXPECT_EQ(FreeItem(nullptr), 0);
    EXPECT_EQ(FreeItem(&copy), 1);
    EXPECT_EQ(ItemHeap().LiveBlocks(), 0);
    EXPECT_EQ(CopyItem(nullptr), nullptr);
    DestroyItemHeap();
}

TEST(SocketErrors, TextsOfTheLinksOwnCodes)
{
    using runtime::detail::cp1251;
    CString text;
    EXPECT_EQ(SocketErrorText(0, text), "No socket error. cod=0 ");
    EXPECT_EQ(SocketErrorText(12000, text), cp1251(u8"Нет получателя").data());
    EXPECT_EQ(SocketErrorText(12001, text), cp1251(u8"Неизвестный тип сообщения").data());
    EXPECT_EQ(SocketErrorText(12002, text), cp1251(u8"Много данных").data());
    EXPECT_EQ(SocketErrorText(12003, text), cp1251(u8"Данные не считаны").data());
    EXPECT_EQ(SocketErrorText(12004, text), cp1251(u8"Слишком большой блок данных").data());
    EXPECT_FALSE(SocketErrorText(10061, text).IsEmpty()) << "a system code gets the system's text";
}

} // namespace
