/*
 * Exercises reference counting, interface queries, the smart pointer, the class factory and the
 * server module with one small test class. The fixture owns a module and publishes it through
 * g_module, where the constructor of Thing picks it up, so that living objects show in the
 * module's count. Destructions are counted in g_destroyed, which the fixture resets before each
 * test. Many expectations are exact reference counts, so an added or removed pointer changes the
 * numbers after it.
 */
#include "platform/com/comobject.h"
#include "platform/com/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace test {
struct IThing : IUnknown {
    STDMETHOD_(int, Value)() PURE;
};
ULVO_INTERFACE_ID(IThing, "5D7C1E10-0000-4000-8000-000000000001");

struct IThing2 : IThing {
    STDMETHOD_(int, Twice)() PURE;
};
ULVO_INTERFACE_ID(IThing2, "5D7C1E10-0000-4000-8000-000000000002");

struct IOther : IUnknown {
    STDMETHOD(Touch)() PURE;
};
ULVO_INTERFACE_ID(IOther, "5D7C1E10-0000-4000-8000-000000000003");
} // namespace test

namespace {
using test::IOther;
using test::IThing;
using test::IThing2;

constexpr CLSID CLSID_Thing = com::guid("5D7C1E10-0000-4000-8000-0000000000A1");
constexpr CLSID CLSID_Missing = com::guid("5D7C1E10-0000-4000-8000-0000000000A9");

std::atomic<int> g_destroyed{0};
// Thing is created without constructor arguments, so its module has to reach it through this
// pointer. It must be set before the first Thing is made.
com::ServerModule* g_module = nullptr;

class Thing final : public com::ComObject<IThing2, IOther> {
public:
    Thing() : ComObject(g_module) {}
    ~Thing() override { ++g_destroyed; }
    STDMETHODIMP_(int) Value() override { return 21; }
    STDMETHODIMP_(int) Twice() override { return 42; }
    STDMETHODIMP Touch() override { return S_OK; }

protected:
    void* findInterface(REFIID iid) override
    {
        // The base list of Thing names IThing2 and IOther, so the id of IThing needs its own
        // answer. Everything else goes to the base class.
        if (iid == com::uuidof<IThing>()) // the base of IThing2
            return static_cast<IThing*>(this);
        return ComObject::findInterface(iid);
    }
};

const com::ClassEntry kClasses[] = {
    {CLSID_Thing, &com::createInstance<Thing>, "Thing component", "Test.Thing.1", "Test.Thing"},
};

class ComObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_destroyed = 0;
        g_module = &module;
    }
    void TearDown() override { g_module = nullptr; }
    // A member of the fixture, so each test starts with fresh object and lock counts.
    com::ServerModule module{kClasses};
};
} // namespace

TEST_F(ComObjectTest, QueryInterfaceAnswersEveryListedInterfaceWithOneObjectIdentity)
{
    CComPtr<Thing> thing = com::makeObject<Thing>();
    EXPECT_EQ(thing->refCount(), 1u);

    // The queries form a chain, each starting from the interface the last one gave, to show that
    // any of them leads to the others.
    CComPtr<IThing2> thing2;
    CComPtr<IThing> base;
    CComPtr<IOther> other;
    CComPtr<IUnknown> unknownA, unknownB;
    ASSERT_EQ(thing->QueryInterface(com::uuidof<IThing2>(), reinterpret_cast<void**>(&thing2)), S_OK);
    ASSERT_EQ(thing2->QueryInterface(&base), S_OK);
    ASSERT_EQ(base->QueryInterface(&other), S_OK);
    ASSERT_EQ(other->QueryInterface(&unknownA), S_OK);
    ASSERT_EQ(thing2.QueryInterface(&unknownB), S_OK);
    // COM identity: IUnknown asked through two different interfaces must be the same pointer.
    EXPECT_EQ(unknownA.p, unknownB.p);
    EXPECT_TRUE(other.IsEqualObject(base));
    EXPECT_EQ(base->Value(), 21);
    EXPECT_EQ(thing2->Twice(), 42);
    // One reference from thing and one from each of the five pointers filled above.
    EXPECT_EQ(thing->refCount(), 6u);

    // A non-null start value, so that the null check below proves the failed query cleared it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(thing->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(thing->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(thing->refCount(), 6u);
    // Six references, yet one object: the module counts objects, not references.
    EXPECT_EQ(module.objects(), 1);
}

TEST_F(ComObjectTest, TheLastReleaseDeletesTheObject)
{
    IThing* raw = nullptr;
    {
        CComPtr<Thing> thing = com::makeObject<Thing>();
        CComPtr<Thing> copy = thing;                 // 2
        CComPtr<Thing> moved = std::move(copy);      // still 2
        EXPECT_FALSE(copy);
        ASSERT_EQ(moved->QueryInterface(&raw), S_OK); // 3, held raw
        EXPECT_EQ(thing->refCount(), 3u);
    }
    // thing and moved gave up their references at the end of the block, copy was already empty,
    // and the count fell from 3 to 1. Only raw keeps the object alive.
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(module.objects(), 0);
}

TEST_F(ComObjectTest, ReferencesCountCorrectlyAcrossThreads)
{
    CComPtr<Thing> thing = com::makeObject<Thing>();
    std::vector<std::thread> threads;
    // Each turn takes two references, by the query and by AddRef, and gives two back, by Release
    // and by the destructor of copy. The threads share a raw pointer, so thing must outlive them;
    // the joins see to that.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([p = thing.p] {
            for (int i = 0; i < 10000; ++i) {
                CComPtr<IThing> copy;
                p->QueryInterface(&copy);
                p->AddRef();
                p->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    // After 40000 balanced turns only the reference of thing may be left; a lost update would show
    // here as another number.
    EXPECT_EQ(thing->refCount(), 1u);
    thing.Release();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ComObjectTest, CComPtrAttachDetachCopyTo)
{
    CComPtr<IThing> a;
    EXPECT_FALSE(a);
    // Detach gives up the pointer without releasing it and Attach takes it without adding, so the
    // count stays 1 on the way.
    a.Attach(com::makeObject<Thing>().Detach());
    IThing* copy = nullptr;
    EXPECT_EQ(a.CopyTo(&copy), S_OK);
    // CopyTo raised the count to 2, so this release answers 1, the reference of a.
    EXPECT_EQ(copy->Release(), 1u);
    IThing* detached = a.Detach();
    EXPECT_FALSE(a);
    CComPtr<IThing> b;
    b = detached; // adds a reference
    // The assignment made it 2; this gives back the detached reference, and clearing b then drops
    // the last one.
    detached->Release();
    b = nullptr;
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ComObjectTest, TheClassFactoryRefusesAggregationAndCreatesObjects)
{
    CComPtr<IClassFactory> factory = com::makeClassFactory<Thing>(&module);
    CComPtr<Thing> outer = com::makeObject<Thing>();
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(static_cast<IThing*>(outer.p), com::uuidof<IThing>(), &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // Refused even for IID_IUnknown, the one interface COM lets an aggregating caller ask for.
    EXPECT_EQ(factory->CreateInstance(static_cast<IThing*>(outer.p), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The refused aggregations above destroyed nothing, so the single count comes from the failed
    // query.
    EXPECT_EQ(g_destroyed, 1); // the object of the failed query is gone
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);

    CComPtr<IOther> created;
    ASSERT_EQ(factory->CreateInstance(nullptr, com::uuidof<IOther>(), reinterpret_cast<void**>(&created)), S_OK);
    EXPECT_EQ(created->Touch(), S_OK);
    // outer and created; the factory made with the same module is not counted.
    EXPECT_EQ(module.objects(), 2);
}

TEST_F(ComObjectTest, ServerModuleAnswersFactoriesForItsClassesOnly)
{
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.getClassObject(CLSID_Thing, com::uuidof<IThing>(), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(module.getClassObject(CLSID_Missing, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(module.getClassObject(CLSID_Thing, IID_IClassFactory, nullptr), E_POINTER);

    // object now owns the factory's one reference. It is raw, so the last line has to release it
    // by hand.
    ASSERT_EQ(module.getClassObject(CLSID_Thing, IID_IClassFactory, &object), S_OK);
    auto* factory = static_cast<IClassFactory*>(object);
    EXPECT_EQ(factory->AddRef(), 2u); // the caller received exactly one reference
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(module.canUnloadNow(), S_OK); // a factory alone does not hold the library

    CComPtr<IThing> thing;
    ASSERT_EQ(factory->CreateInstance(nullptr, com::uuidof<IThing>(), reinterpret_cast<void**>(&thing)), S_OK);
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    thing.Release();
    EXPECT_EQ(module.canUnloadNow(), S_OK);

    // A lock holds the library without any object, the other reason for S_FALSE.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK); // a surplus unlock does not go below zero
    EXPECT_EQ(module.locks(), 0);
    EXPECT_EQ(module.canUnloadNow(), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
}
