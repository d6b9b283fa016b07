#pragma once
// Libraries that do not go through CreateObject.
//
// Older device libraries (the synchronisation service, the device supervisor, the station entry
// client) export the pair `int Create(CContextParentCtrl*)` and `int Release(int)` with C linkage;
// CDllDevice loads one by the device's name (component rules: "<name>.so" in the trusted
// folders), starts it and stops it.
//
// The data server library provides the server data, list-of-records and parameter components.
// When it starts in a process it registers its three creators and its module handle here; every
// other library then obtains the components through UlvoCreateServer, UlvoCreateList and
// UlvoCreateParameter without linking it. A creator stores the component's interface
// (IUlvoServerData*, IUlvoListOfItems* or IUlvoParameter*, holding one reference for the caller)
// through its out slot, typed IUnknown** as the Windows design's creators are, and answers 0 on
// success. The typed forms below take a pointer to any interface pointer for that slot.
// At the end of the process (DevRuntimeUninstall) CDllServer unloads the library once its
// DllCanUnloadNow answers 0 (S_OK), waiting a bounded time.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"
#include "runtime/report.h"

struct IUnknown;
class CContextParentCtrl; // exchanged between a host and an older device library, passed through
class CContextChildCtrl;

// ---- Older device libraries

class DEVRUNTIME_API CDllDevice {
public:
    using CreateFunction = int (*)(CContextParentCtrl* parent);
    using ReleaseFunction = int (*)(int code);

    CDllDevice() = default;
    // Default state, then Create with the same arguments.
    CDllDevice(const char* name, CContextParentCtrl* parent, CContextChildCtrl** child, EDirectReport target);
    CDllDevice(const CDllDevice&) = delete;
    CDllDevice& operator=(const CDllDevice&) = delete;
    // Stops a device still loaded (Release(1)).
    virtual ~CDllDevice();

    // Loads "<name>.dll", resolves "Create" and "Release" and starts the device with `parent`.
    // On success `*child` (when given) receives the parent context pointer and the answer is 1;
    // every failure is reported to `target`, leaves nothing loaded and answers 0.
    int Create(const char* name, CContextParentCtrl* parent, CContextChildCtrl** child, EDirectReport target);
    // Stops the device with `code` and frees the library; 1 on success. A refusal (or an
    // exception) is reported and leaves the library loaded, so the destructor tries again.
    int Release(int code);

    BOOL IsCreate() const { return m_hModule != nullptr; }
    // The full path of the loaded library, or "Устройство выгружено".
    CString FullName() const;
    // The file part of the path without ".so" (exact case), "Устройство выгружено" when nothing
    // is loaded, empty for a path without a separator.
    CString ShortName() const;

protected:
    HMODULE m_hModule = nullptr;
    CreateFunction m_pCreate = nullptr;
    ReleaseFunction m_pRelease = nullptr;
};

// ---- The data server library

using UlvoComponentCreator = long (*)(IUnknown** out);

DEVRUNTIME_API void RegisterCreatorServer(UlvoComponentCreator creator);
DEVRUNTIME_API void RegisterCreatorList(UlvoComponentCreator creator);
DEVRUNTIME_API void RegisterCreatorParameter(UlvoComponentCreator creator);
// The data server library's module, unloaded at the end of the process. Answers 0.
DEVRUNTIME_API long RegisterServer(HINSTANCE module);
// The module registered, or null.
DEVRUNTIME_API HINSTANCE GetRegisteredServer();

// The lock of the data server's records. A record a component hands out (GetDescribe, a list's
// cursor) lives in the data server's store, whose threads read and write it under the store's
// lock; a caller that reads or writes such a record in place holds this lock meanwhile, as
// briefly as it can (never while it waits for another thread). The data server registers its
// store lock with its creators; without one the guard does nothing. It comes before every other
// lock of the data server.
struct UlvoRecordLock {
    void (*lock)();
    void (*unlock)();
};
// `lock` must live as long as it is registered (null takes it away).
DEVRUNTIME_API void RegisterRecordLock(const UlvoRecordLock* lock);

class DEVRUNTIME_API CRecordLockGuard {
public:
    CRecordLockGuard();
    ~CRecordLockGuard();
    CRecordLockGuard(const CRecordLockGuard&) = delete;
    CRecordLockGuard& operator=(const CRecordLockGuard&) = delete;

private:
    const UlvoRecordLock* m_pLock; // the one taken: a change of registration meanwhile leaves it
};

// The component from the registered creator: its answer (0 success). Without a creator: 1 and
// `*out` untouched. A creator that answers 0 without giving an interface answers 1 here.
DEVRUNTIME_API long UlvoCreateServer(IUnknown** out);
DEVRUNTIME_API long UlvoCreateList(IUnknown** out);
DEVRUNTIME_API long UlvoCreateParameter(IUnknown** out);

template <class Interface>
long UlvoCreateServer(Interface** out)
{
    return UlvoCreateServer(reinterpret_cast<IUnknown**>(out));
}
template <class Interface>
long UlvoCreateList(Interface** out)
{
    return UlvoCreateList(reinterpret_cast<IUnknown**>(out));
}
template <class Interface>
long UlvoCreateParameter(Interface** out)
{
    return UlvoCreateParameter(reinterpret_cast<IUnknown**>(out));
}

// Loads the data server library by its component name (default "DataNexus") so that it
// registers its creators; registers its module for the unload at the end of the process when
// the library did not do so itself. The module, or null (reported) when it does not load.
DEVRUNTIME_API HMODULE DevRuntimeLoadServer(const char* name = "DataNexus");

class DEVRUNTIME_API CDllServer {
public:
    CDllServer() = default;
    explicit CDllServer(HMODULE module) : m_hModule(module) {}
    CDllServer(const CDllServer&) = delete;
    CDllServer& operator=(const CDllServer&) = delete;
    // Unloads the module when one is set (see Unload).
    virtual ~CDllServer();

    // Asks DllCanUnloadNow every 50 ms until it answers 0, then frees the library and clears the
    // registered creators. The wait is bounded (30 s, following the time scale): past it the
    // library stays loaded, which is reported. A library without DllCanUnloadNow is freed at once.
    // True when the library was freed.
    bool Unload();

    HMODULE m_hModule = nullptr;
};
