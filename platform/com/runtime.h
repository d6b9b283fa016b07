#pragma once
// The COM runtime of one process: per-thread initialisation counts, class objects registered by
// this process, and in-process servers found through the registry (the InprocServer32 key of the
// class under HKEY_CLASSES_ROOT) and loaded by the component rules of the platform. No
// marshalling, no servers in other processes, no apartments beyond counting.
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

enum REGCLS : DWORD {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
};

struct COSERVERINFO;

// Counted per thread: the first call of a thread answers S_OK, later ones S_FALSE, a call asking
// for the other threading model RPC_E_CHANGED_MODE (not counted). Each successful call needs one
// CoUninitialize; surplus CoUninitialize calls are ignored.
PLATFORM_API HRESULT CoInitializeEx(void* reserved, DWORD coinit);
PLATFORM_API HRESULT CoInitialize(void* reserved);
PLATFORM_API void CoUninitialize();

// A class object (usually an IClassFactory) made available to CoGetClassObject and
// CoCreateInstance in this process; the runtime holds a reference until it is revoked. Every use
// is multiple use.
PLATFORM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags,
                                           LPDWORD cookie);
PLATFORM_API HRESULT CoRevokeClassObject(DWORD cookie);

// The class object of a class: one registered by this process for an overlapping context, else
// (for CLSCTX_INPROC_SERVER) the in-process server registered for the class. The calling thread
// must have initialised COM (or some thread of the process the multithreaded model), else
// CO_E_NOTINITIALIZED. REGDB_E_CLASSNOTREG when the class is unknown, CO_E_DLLNOTFOUND when its
// library cannot be loaded, CO_E_ERRORINDLL when the library is not a server.
PLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* serverInfo, REFIID iid,
                                      void** object);
// A new object of the class through its class factory; *object is null on failure.
PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// The class registered for a ProgID (HKEY_CLASSES_ROOT\<progid>\CLSID); REGDB_E_CLASSNOTREG when
// there is none, CO_E_CLASSSTRING when its text is not a GUID.
PLATFORM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);

namespace com {
// Whether the calling thread has initialised COM, and its count.
PLATFORM_API ULONG threadInitCount();

// Classes served outside this process (a vendor stand-in under platform/ reaching its servers):
// CoGetClassObject asks the one installed activator after the class objects registered by this
// process and before the registry's in-process servers; an activator answers
// REGDB_E_CLASSNOTREG for a class it does not serve. Null removes it.
using OutOfProcessActivator = HRESULT (*)(REFCLSID clsid, DWORD context, COSERVERINFO* server, REFIID iid,
                                          void** object);
PLATFORM_API void setOutOfProcessActivator(OutOfProcessActivator activator);

// The class object that this process registered (CoRegisterClassObject) for the class in an
// overlapping context, queried for `iid`; REGDB_E_CLASSNOTREG when there is none. Never asks the
// activator or the registry: a program that serves a class to other processes answers with it.
PLATFORM_API HRESULT registeredClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object);
} // namespace com
