/*
 * Tests the COM runtime on its public calls: per-thread initialisation, class registration and
 * creation, task memory, BSTRs and the out-of-process activator. Greeter is the object created
 * throughout, through factories from makeClassFactory(). Initialisation counts belong to a thread,
 * while registrations and the activator outlive a single call, so each test undoes what it set up
 * before it ends. threadResult() repeats a call on a fresh thread to show what one thread's state
 * means for another.
 */
#include "platform/com/comobject.h"
#include "platform/com/memory.h"
#include "platform/com/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace runtime_test {
struct IGreeter : IUnknown {
    STDMETHOD_(int, Greet)() PURE;
};
ULVO_INTERFACE_ID(IGreeter, "6E1B3A20-0000-4000-8000-000000000001");
} // namespace runtime_test

namespace {
using runtime_test::IGreeter;
// Registered by one test only and revoked there; elsewhere creating it is expected to fail with
// REGDB_E_CLASSNOTREG.
constexpr CLSID CLSID_Greeter = com::guid("6E1B3A20-0000-4000-8000-0000000000A1");

class Greeter final : public com::ComObject<IGreeter> {
public:
    STDMETHODIMP_(int) Greet() override { return 7; }
};

// Runs the call on a new thread, which starts with no initialisation of its own. join() comes
// before the return, so the captured `hr` is written before it is read and outlives the thread.
HRESULT threadResult(HRESULT (*call)())
{
    HRESULT hr = S_OK;
    std::thread([&] { hr = call(); }).join();
    return hr;
}

// Answers just the result code; the pointer releases anything created. With the class
// unregistered, REGDB_E_CLASSNOTREG means that the initialisation check was passed and the lookup
// was reached.
HRESULT createGreeter()
{
    CComPtr<IGreeter> greeter;
    return greeter.CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_INPROC_SERVER);
}
} // namespace

TEST(ComRuntime, InitialisationIsCountedPerThread)
{
    // Holds only if whatever ran earlier on this thread balanced its initialisations.
    EXPECT_EQ(com::threadInitCount(), 0u);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE); // not counted
    EXPECT_EQ(com::threadInitCount(), 2u);
    // Another thread has a count of its own.
    EXPECT_EQ(threadResult([] { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }), S_OK);
    // The S_OK and the S_FALSE call each need one CoUninitialize(), which brings the count from 2
    // to 0.
    CoUninitialize();
    CoUninitialize();
    CoUninitialize(); // surplus: ignored
    EXPECT_EQ(com::threadInitCount(), 0u);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); // the model may change once uninitialised
    CoUninitialize();
}

TEST(ComRuntime, CreatingAnObjectNeedsInitialisationOrAMultithreadedThread)
{
    EXPECT_EQ(createGreeter(), CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(createGreeter(), REGDB_E_CLASSNOTREG);
    // An apartment thread lends nothing to the others...
    EXPECT_EQ(threadResult(&createGreeter), CO_E_NOTINITIALIZED);
    CoUninitialize();

    // ...a multithreaded one does, while it holds its initialisation.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(threadResult(&createGreeter), REGDB_E_CLASSNOTREG);
    CoUninitialize();
    // The multithreaded initialisation has been given back, so a thread without its own is refused
    // again.
    EXPECT_EQ(threadResult(&createGreeter), CO_E_NOTINITIALIZED);
}

TEST(ComRuntime, ClassObjectsRegisteredInTheProcessCreateObjectsUntilRevoked)
{
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    CComPtr<IClassFactory> factory = com::makeClassFactory<Greeter>();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Greeter, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);

    CComPtr<IGreeter> greeter;
    ASSERT_EQ(greeter.CoCreateInstance(CLSID_Greeter), S_OK);
    EXPECT_EQ(greeter->Greet(), 7);

    // Starts as a non-null value so that the check for null below proves the failed call wrote to
    // it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // A non-null outer object asks for aggregation, which this factory refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, greeter, CLSCTX_INPROC_SERVER, com::uuidof<IGreeter>(), &object),
              CLASS_E_NOAGGREGATION);
    // Registered for in-process use only.
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);

    CComPtr<IClassFactory> same;
    ASSERT_EQ(CoGetClassObject(CLSID_Greeter, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&same)),
              S_OK);
    // The registered class object itself comes back, not another factory.
    EXPECT_EQ(same.p, factory.p);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie is good for one revocation.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    // This reference has to go first, or the count below would be 3.
    same.Release();
    // `factory` holds one reference and AddRef() adds the second; the Release() that follows
    // restores the balance.
    EXPECT_EQ(factory->AddRef(), 2u); // the runtime let its reference go
    factory->Release();
    CoUninitialize();
}

TEST(ComRuntime, TaskMemoryAndBstr)
{
    // A request for zero bytes still yields a block that can be resized and freed.
    void* block = CoTaskMemAlloc(0);
    ASSERT_NE(block, nullptr);
    block = CoTaskMemRealloc(block, 64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 64);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);

    BSTR text = SysAllocString(u"Станция 1");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 9u);
    // Nine UTF-16 units of two bytes each; the terminating zero is not counted.
    EXPECT_EQ(SysStringByteLen(text), 18u);
    EXPECT_EQ(text[9], 0);
    DWORD prefix = 0;
    // The byte length is stored in the four bytes before the first character.
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 18u);

    BSTR embedded = SysAllocStringLen(u"a\0b", 3); // a BSTR may hold zero characters
    EXPECT_EQ(SysStringLen(embedded), 3u);
    EXPECT_EQ(embedded[2], u'b');
    // Without a source the characters are zeroed, yet the length is still 4.
    BSTR blank = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(blank), 4u);
    EXPECT_EQ(blank[0], 0);

    // Replaces the string behind `text`, so just the new one is freed below.
    EXPECT_TRUE(SysReAllocString(&text, u"x"));
    EXPECT_EQ(SysStringLen(text), 1u);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(text);
    SysFreeString(embedded);
    SysFreeString(blank);
    SysFreeString(nullptr);
}

namespace {
constexpr CLSID CLSID_FarGreeter = com::guid("6E1B3A20-0000-4000-8000-0000000000A2");
HRESULT farActivator(REFCLSID clsid, DWORD context, COSERVERINFO*, REFIID iid, void** object)
{
    if (clsid != CLSID_FarGreeter || !(context & CLSCTX_LOCAL_SERVER))
        return REGDB_E_CLASSNOTREG;
    // The query adds a reference for the caller, so the object outlives this temporary factory
    // pointer.
    return com::makeClassFactory<Greeter>()->QueryInterface(iid, object);
}
} // namespace

TEST(ComRuntime, AnInstalledActivatorServesClassesOutsideTheProcessOnly)
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    com::setOutOfProcessActivator(&farActivator);
    // Removed however the test ends: the activator is process-wide.
    struct Uninstall {
        ~Uninstall() { com::setOutOfProcessActivator(nullptr); }
    } uninstall;
    CComPtr<IGreeter> far;
    // No class object is registered for this CLSID, so success can only come from the activator.
    EXPECT_EQ(far.CoCreateInstance(CLSID_FarGreeter, nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->Greet(), 7);
    // A class the activator does not serve goes on to the usual lookup.
    CComPtr<IGreeter> none;
    EXPECT_EQ(none.CoCreateInstance(CLSID_FarGreeter, nullptr, CLSCTX_INPROC_SERVER), REGDB_E_CLASSNOTREG);
    com::setOutOfProcessActivator(nullptr);
    CComPtr<IGreeter> gone;
    EXPECT_EQ(gone.CoCreateInstance(CLSID_FarGreeter, nullptr, CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);
    CoUninitialize();
}
