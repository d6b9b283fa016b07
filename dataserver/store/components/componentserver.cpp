// The component library: CUnknown, the runtime creators, the COM classes and the library's start.
#include "dataserver/store/components/listofitems.h"
#include "dataserver/store/components/parameter.h"
#include "dataserver/store/components/serverdata.h"

#include "dataserver/net/heaps.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/storetrace.h"
#include "platform/com/server.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/iudevice.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/gid.h"
#include "runtime/threadslots.h"

#include "platform/win/library.h"
#include "platform/win/threads.h"
#include "platform/win/tls.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace {

using runtime::detail::cp1251;

std::atomic<long> g_live{0};
std::atomic<int> g_syncRelay{-1};
std::atomic<unsigned> g_gateWait{60000};

// COM classes: a new component, Init, then the interface asked for; the creation reference is
// dropped, so a failed query destroys the object.
template <class T>
HRESULT CreateComponent(IUnknown* outer, REFIID iid, void** out);

extern const com::ClassEntry kClasses[];

com::ServerModule& Module();

template <class T>
HRESULT CreateComponent(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    T* object = new (std::nothrow) T();
    if (!object)
        return E_OUTOFMEMORY;
    HRESULT hr = object->Init();
    if (SUCCEEDED(hr))
        hr = object->NondelegatingQueryInterface(iid, out);
    object->NondelegatingRelease();
    return hr;
}

void NoHook(bool) {}

const com::ClassEntry kClasses[] = {
    {CLSID_UlvoServerData, &CreateComponent<CServerData>, "UlvoServerData component", "UlvoServerData.1",
     "UlvoServerData", &NoHook},
    {CLSID_UlvoListOfItems, &CreateComponent<CUlvoListOfItems>, "Ulvo List of items component", "UlvoListOfItems.1",
     "UlvoListOfItems", nullptr},
    {CLSID_UlvoParameter, &CreateComponent<CUlvoParameter>, "Ulvo Parameter component", "UlvoParameter.1",
     "UlvoParameter", nullptr},
};

com::ServerModule& Module()
{
    static com::ServerModule module(kClasses);
    return module;
}

template <class T, class Interface>
long Create(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    T* object = new (std::nothrow) T();
    if (!object)
        return E_OUTOFMEMORY;
    // The runtime hands components out as their component interface (IUlvoUnknown root).
    object->NondelegatingAddRef();
    *out = reinterpret_cast<IUnknown*>(static_cast<Interface*>(object));
    object->NondelegatingRelease();
    return S_OK;
}

// The library's start and stop: creators and module registered with the device runtime, the
// heaps of the components and of their proxies made.
struct LibraryStart {
    LibraryStart()
    {
        components::RegisterWithRuntime(true);
        CreateObjectHeap();
        CreateActiveSocketHeap();
        components::ListComponentHeap().Create();
        components::ParameterComponentHeap().Create();
        EnsureNotificationHeaps();
    }
    ~LibraryStart()
    {
        CGID_UserUlvo::ResetUser();
        // Creators pointing into an unloaded library must not be called.
        components::RegisterWithRuntime(false);
        components::ReleaseComponentHeaps();
    }
};
const LibraryStart g_start;

// What DllCanUnloadNow traces besides its message: the device of the calling thread (its class
// id), its heap and the thread. The device thread slot holds the device's thread object, which this
// library cannot ask for its class: a set slot is traced as a device that could not be asked;
// without one, the first device placed on a server of the thread is named.
std::string UnloadContext()
{
    void* slot = idx_tls_ThreadPtr != TLS_OUT_OF_INDEXES ? TlsGetValue(idx_tls_ThreadPtr) : nullptr;
    void* heap = idx_tls_HeapThreadPtr != TLS_OUT_OF_INDEXES ? TlsGetValue(idx_tls_HeapThreadPtr) : nullptr;
    std::string device;
    if (slot)
        device = "fail IIUDeviceImp*";
    else if (IIUDeviceImp* placed = CServerData::FirstDeviceOfThread())
        device = placed->GetClsid().GetString();
    else
        device = "IIUDeviceImp*==null";
    char text[96];
    std::snprintf(text, sizeof text, "<heap=%llx><pid=%x>",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(heap)),
                  static_cast<unsigned>(GetCurrentThreadId()));
    return device + text;
}

} // namespace

// The four exports of the in-process server, over the class table; the class-object and unload
// questions leave a line on the common trace page.
extern "C" DATANEXUS_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    storetrace::Common("DllGetClassObject", storetrace::kInfo);
    return Module().getClassObject(clsid, iid, object);
}

extern "C" DATANEXUS_API HRESULT DllCanUnloadNow()
{
    try {
        storetrace::Common(("static CanUnloadNow " + UnloadContext()).c_str(), storetrace::kInfo);
    } catch (...) {
        storetrace::Common(cp1251(u8"report_access_to_factory::искл.сит. ").data(), storetrace::kInfo);
    }
    return Module().canUnloadNow();
}

extern "C" DATANEXUS_API HRESULT DllRegisterServer()
{
    return Module().registerServer(com::libraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

extern "C" DATANEXUS_API HRESULT DllUnregisterServer() { return Module().unregisterServer(); }

// ======================================================================= CUnknown

CUnknown::CUnknown(const char* name, IUnknown* outer) : m_label(name), m_outer(outer)
{
    g_live.fetch_add(1, std::memory_order_relaxed);
    Module().objectCreated();
}

CUnknown::~CUnknown()
{
    Module().objectDestroyed();
    g_live.fetch_sub(1, std::memory_order_acq_rel);
}

long CUnknown::LiveCount() { return g_live.load(std::memory_order_acquire); }

HRESULT CUnknown::NondelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = iid == IID_IUnknown ? static_cast<void*>(&m_inner) : FindInterface(iid);
    if (!*out)
        return E_NOINTERFACE;
    NondelegatingAddRef();
    return S_OK;
}

ULONG CUnknown::NondelegatingAddRef() { return static_cast<ULONG>(m_refs.fetch_add(1) + 1); }

ULONG CUnknown::NondelegatingRelease()
{
    const long left = m_refs.fetch_sub(1) - 1;
    if (left != 0)
        return static_cast<ULONG>(left);
    FinalRelease();
    delete this;
    return 0;
}

void CUnknown::FinalRelease() { m_refs.store(1); }

int CUnknown::DelegateAddRef()
{
    if (m_outer)
        return static_cast<int>(m_outer->AddRef());
    return static_cast<int>(NondelegatingAddRef());
}

int CUnknown::DelegateRelease()
{
    if (m_outer)
        return static_cast<int>(m_outer->Release());
    return static_cast<int>(NondelegatingRelease());
}

int CUnknown::DelegateQuery(const ULVOIID& iid, IUlvoUnknown** out, IUlvoUnknown* self, const DWORD* numbers, int count)
{
    if (!out)
        return 0;
    bool mine = iid.number == IID_IUlvoUnknownNumber;
    for (int i = 0; i < count && !mine; ++i)
        mine = iid.number == numbers[i];
    if (!mine) {
        *out = nullptr;
        return 0;
    }
    *out = self;
    DelegateAddRef();
    return 1;
}

// ======================================================================= what the library offers

namespace components {

CInterHeap& ListComponentHeap()
{
    static CInterHeap heap("list component", 32 * 1024);
    return heap;
}

CInterHeap& ParameterComponentHeap()
{
    static CInterHeap heap("parameter component", 32 * 1024);
    return heap;
}

void ReleaseComponentHeaps()
{
    // A component that outlives the library would free into a destroyed heap: its heap stays.
    for (CInterHeap* heap : {&ParameterComponentHeap(), &ListComponentHeap()})
        if (heap->LiveBlocks() == 0)
            heap->Destroy();
}

long CreateServer(IUnknown** out) { return Create<CServerData, IUlvoServerData>(out); }
long CreateList(IUnknown** out) { return Create<CUlvoListOfItems, IUlvoListOfItems>(out); }
long CreateParameter(IUnknown** out) { return Create<CUlvoParameter, IUlvoParameter>(out); }

void RegisterWithRuntime(bool on)
{
    RegisterCreatorServer(on ? &CreateServer : nullptr);
    RegisterCreatorList(on ? &CreateList : nullptr);
    RegisterCreatorParameter(on ? &CreateParameter : nullptr);
    // Callers that touch a record in place hold the store's lock meanwhile.
    static const UlvoRecordLock recordLock{[] { StoreLock().Lock(); }, [] { StoreLock().Unlock(); }};
    RegisterRecordLock(on ? &recordLock : nullptr);
    // The module is known to the platform only when the library was loaded by name (a host or
    // DevRuntimeLoadServer); a program linked against it has nothing to unload.
    if (on) {
        if (HMODULE module = GetModuleHandleA("DataNexus"))
            RegisterServer(module);
    }
}

unsigned SyncRelayMode()
{
    const int set = g_syncRelay.load();
    return set >= 0 ? static_cast<unsigned>(set) : project::get_mode_syncrelay();
}

void SetSyncRelayMode(int mode) { g_syncRelay.store(mode < 0 ? -1 : mode); }

void SetStationGateWait(unsigned milliseconds) { g_gateWait.store(milliseconds); }
unsigned StationGateWait() { return g_gateWait.load(); }

} // namespace components
