/*
 * Keeps the COM state of one process and turns a class id into a class object or a new instance. A
 * lookup first checks that the calling thread may use COM, then asks three sources in a fixed
 * order: the table of class objects registered here, the installed activator, and the library path
 * kept in the registry. CoCreateInstance goes through CoGetClassObject and so follows the same
 * order. A per-thread count and a process-wide count of multithreaded threads decide who may call;
 * one mutex guards the table and its cookies.
 */
#include "platform/com/runtime.h"

#include "platform/com/comptr.h"
#include "platform/com/loader_p.h"
#include "platform/com/registry_p.h"
#include "platform/ui/cp1251.h"

#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Threads that hold the multithreaded model: while there is one, every thread of the process may
// use COM (the implicit multithreaded apartment of Windows).
std::atomic<LONG> g_multithreaded{0};

struct ThreadInit {
    ULONG count = 0;
    bool apartment = false;
    ~ThreadInit()
    {
        // A thread that ends with calls still open gives back its share here; otherwise
        // g_multithreaded would stay above zero and comUsable would go on answering true for other
        // threads.
        if (count > 0 && !apartment)
            g_multithreaded.fetch_sub(1, std::memory_order_acq_rel);
    }
};
thread_local ThreadInit t_init;

bool comUsable() { return t_init.count > 0 || g_multithreaded.load(std::memory_order_acquire) > 0; }

struct RegisteredClass {
    CLSID clsid;
    // Raw pointer, but the table owns one reference: taken in CoRegisterClassObject, given up in
    // CoRevokeClassObject.
    IUnknown* object;
    DWORD context;
};
std::mutex g_classLock;
std::map<DWORD, RegisteredClass> g_classes;
// Starts at 1 because CoRegisterClassObject writes 0 into the caller's cookie when it fails.
DWORD g_nextCookie = 1;

// A reference to the class object registered for the class in an overlapping context, or null.
CComPtr<IUnknown> registeredClassObject(REFCLSID clsid, DWORD context)
{
    std::lock_guard guard(g_classLock);
    // The map is ordered by cookie, so with two matching registrations the earlier one answers.
    // The reference is taken under the lock, before a concurrent revoke can drop the table's own.
    for (const auto& [cookie, entry] : g_classes) {
        if (entry.clsid == clsid && (entry.context & context))
            return CComPtr<IUnknown>(entry.object);
    }
    return {};
}

} // namespace

HRESULT CoInitializeEx(void*, DWORD coinit)
{
    const bool apartment = (coinit & COINIT_APARTMENTTHREADED) != 0;
    if (t_init.count > 0) {
        if (t_init.apartment != apartment)
            return RPC_E_CHANGED_MODE;
        ++t_init.count;
        return S_FALSE;
    }
    t_init.count = 1;
    t_init.apartment = apartment;
    // Counts threads, not calls: a second call on this thread returned above and adds nothing.
    if (!apartment)
        g_multithreaded.fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize()
{
    if (t_init.count == 0)
        return;
    // With two successful calls the first CoUninitialize goes from 2 to 1 and leaves the
    // process-wide count alone; the second reaches 0 and lowers it.
    if (--t_init.count == 0 && !t_init.apartment)
        g_multithreaded.fetch_sub(1, std::memory_order_acq_rel);
}

namespace {
std::atomic<com::OutOfProcessActivator> g_activator{nullptr};
}

namespace com {
ULONG threadInitCount() { return t_init.count; }
void setOutOfProcessActivator(OutOfProcessActivator activator) { g_activator.store(activator, std::memory_order_release); }

HRESULT registeredClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // The leading :: picks the two-argument lookup above; inside com the plain name finds this
    // function instead.
    if (CComPtr<IUnknown> registered = ::registeredClassObject(clsid, context))
        return registered->QueryInterface(iid, object);
    return REGDB_E_CLASSNOTREG;
}
} // namespace com

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD, LPDWORD cookie)
{
    if (!classObject || !cookie)
        return E_INVALIDARG;
    *cookie = 0;
    if (!comUsable())
        return CO_E_NOTINITIALIZED;
    classObject->AddRef();
    std::lock_guard guard(g_classLock);
    const DWORD id = g_nextCookie++;
    g_classes.emplace(id, RegisteredClass{clsid, classObject, context});
    *cookie = id;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    IUnknown* object = nullptr;
    {
        std::lock_guard guard(g_classLock);
        const auto it = g_classes.find(cookie);
        if (it == g_classes.end())
            return E_INVALIDARG;
        // The table's reference passes to this local pointer before the entry is erased, and is
        // released below.
        object = it->second.object;
        g_classes.erase(it);
    }
    object->Release(); // outside the lock: the object may run arbitrary code as it goes
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* serverInfo, REFIID iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (!comUsable())
        return CO_E_NOTINITIALIZED;
    // CLSCTX_ALL is 0x17, so a context of 0x8 alone has no usable bit and is refused.
    if (!(context & CLSCTX_ALL))
        return E_INVALIDARG;
    if (CComPtr<IUnknown> registered = registeredClassObject(clsid, context))
        return registered->QueryInterface(iid, object);
    if (const com::OutOfProcessActivator activator = g_activator.load(std::memory_order_acquire)) {
        const HRESULT hr = activator(clsid, context, serverInfo, iid, object);
        // Any other answer is final, failures included: the registry is asked only when the
        // activator does not know the class.
        if (hr != REGDB_E_CLASSNOTREG)
            return hr;
        *object = nullptr;
    }
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    const auto path = com::detail::inprocServerPath(clsid);
    if (!path)
        return REGDB_E_CLASSNOTREG;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    const HRESULT loaded = com::detail::loadInprocServer(*path, getClassObject);
    if (FAILED(loaded))
        return loaded;
    const HRESULT hr = getClassObject(clsid, iid, object);
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    CComPtr<IClassFactory> factory;
    const HRESULT found = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(found))
        return found;
    // The factory is needed for this one call; the smart pointer releases it on return.
    const HRESULT hr = factory->CreateInstance(outer, iid, object);
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    const QString text = QString::fromUtf16(progId);
    if (text.isEmpty())
        return CO_E_CLASSSTRING;
    // The ProgID arrives as UTF-16, while the registry side takes Windows-1251 text.
    return com::detail::clsidFromProgId(win::detail::toCp1251(text), *clsid);
}
