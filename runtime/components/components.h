#pragma once
// The component runtime: the process-wide registry through which hosts and components create each
// other by name.
//
// A component named "Name" lives in the library "Name.so" (the Windows design's "Name.dll"), found
// without regard to case in the trusted folders only (platform/win/library.h); a name with a path
// separator or "..", or one too long for a library file name, has no library name. A host
// registers the name (nothing is loaded then), asks for instances with an interface id, and the
// runtime loads the library once, calls its CreateObject, counts references per name and unloads
// the library on its background check thread after more than ten idle one-second checks (the first
// check comes 30 s after the registry was made; both follow the process's time scale).
//
// The interface numbers a component serves are learned once per library version and kept in one
// 64-byte record per component in the file-value topic "CLSIDS", so that later queries need not
// load the library.
//
// Names are compared without regard to case. Every operation except UlvoQueryInterface and
// UlvoRegisterCreatorDevice makes the registry on first use and runs under its one re-entrant lock
// (a component may create further components from inside its CreateObject).
#include "platform/mfc/cstring.h"
#include "runtime/devruntime_api.h"
#include "runtime/components/ulvounknown.h"

#include <type_traits>

// Why a creation or query failed, written through the caller's state pointer only on failure.
enum EStateCLSID : int {
    StateCLSID_NotRegistered = 1,  // the name is not registered
    StateCLSID_NotLoaded = 2,      // the library was not found or not readable at registration, or did not load
    StateCLSID_NoCreateObject = 3, // the library has no CreateObject
    StateCLSID_NoInterfaces = 4,   // the component reported no interface ids
    StateCLSID_Refused = 5,        // CreateObject answered 0
    StateCLSID_Exception = 6,      // CreateObject or the interface check raised an exception
    StateCLSID_NoLibraryName = 7,  // the component has no library name
};

class CDescribe;

// Chooses among several running devices that serve one interface; the runtime only passes it on
// to the external device creator, which asks it device by device.
struct ISelectorDevice {
    // Nonzero takes the device of `record` (a device record). A selector that has seen enough
    // clears *goOn (when given): the search ends after this device.
    virtual int IsSelect(CDescribe* record, int* goOn) = 0;

protected:
    ~ISelectorDevice() = default;
};

// The process's external device creator: the device supervisor registers itself so that other
// components reach the running devices through it.
struct IExternCreatorDevice {
    // Finds running devices that serve `iid`: at most *count interfaces into `out`, *count set to
    // the number given; `selector` may choose among them. Nonzero when one was found.
    virtual int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) = 0;

protected:
    ~IExternCreatorDevice() = default;
};

// ---- The contract of a component library
//
// Every component library exports, with C linkage and exactly this name and these arguments:
//
//     int CreateObject(const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out);
//
// It creates its component only when `clsid` equals its own name (case ignored; otherwise it
// reports the mismatch and answers 0), stores the interface for `iid` through `out` (holding one
// reference for the caller) and answers nonzero, or answers 0. Write it as
//
//     ULVO_CREATE_OBJECT_EXPORT { ... }
//
// so that the compiler checks the signature against the one the runtime calls. The CString is the
// platform library's, shared by both sides.
using UlvoCreateObjectFunction = int (*)(const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer,
                                         IUlvoUnknown** out);
inline constexpr char kUlvoCreateObjectSymbol[] = "CreateObject";

#define ULVO_CREATE_OBJECT_EXPORT                                                                              \
    extern "C" __attribute__((visibility("default"))) int CreateObject(                                       \
        const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out);                   \
    static_assert(std::is_same_v<decltype(&CreateObject), UlvoCreateObjectFunction>);                          \
    extern "C" __attribute__((visibility("default"))) int CreateObject(                                       \
        const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out)

// ---- Registry operations

// Registers the name (a name registered already, in any letter case, stays as it is). Looks for
// the library and reads its interface cache; loads nothing. Always 1.
DEVRUNTIME_API int UlvoRegister(const CString& name);
// Removes the name, unless instances hold references (then the refusal is traced and the entry
// stays). Always 1.
DEVRUNTIME_API int UlvoUnRegister(const CString& name);
// Creates one instance: `out` receives the interface for `iid` (the caller releases it). Answers
// what CreateObject answered, or 0 with the reason in *state (state may be null).
DEVRUNTIME_API int UlvoCreateInstance(const CString& name, const ULVOIID& iid, IUlvoUnknown* outer,
                                      IUlvoUnknown** out, EStateCLSID* state);
// One reference more or less on the component's library (a living device holds one); 1 when the
// name is registered, else 0.
DEVRUNTIME_API int UlvoLockInstance(const CString& name);
DEVRUNTIME_API int UlvoFreeInstance(const CString& name);
// The interface numbers the component serves: *count is the room in `ids` on entry and the number
// written on return. 1 when the list was given, else 0 with the reason in *state.
DEVRUNTIME_API int UlvoQueryIID(const CString& name, ULVOIID* ids, unsigned* count, EStateCLSID* state);
// Stores the external device creator (a later call replaces it, null removes it).
DEVRUNTIME_API void UlvoRegisterCreatorDevice(IExternCreatorDevice* creator);
// Running devices that serve `iid`, through the external device creator; 0 without one.
DEVRUNTIME_API int UlvoQueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count,
                                      ISelectorDevice* selector);

namespace runtime {
// Destroys the registry (stops its check thread, frees idle libraries, keeps those with living
// references loaded); the next operation makes a new one. Part of the library's shut-down.
DEVRUNTIME_API void destroyComponentRegistry();
// Whether the registry exists.
DEVRUNTIME_API bool componentRegistryExists();
} // namespace runtime
