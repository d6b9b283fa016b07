#pragma once
// The four entry points of an in-process server, built from one table of the library's classes:
//
//     const com::ClassEntry kClasses[] = {
//         {CLSID_Thing, &com::createInstance<Thing>, "Thing component", "Ulvo.Thing.1", "Ulvo.Thing"},
//     };
//     com::ServerModule g_module(kClasses);
//     ULVO_COM_SERVER_EXPORTS(g_module)
//
// DllGetClassObject answers a class factory for a class of the table (E_NOINTERFACE for an IID
// other than IUnknown and IClassFactory, CLASS_E_CLASSNOTAVAILABLE for another class);
// DllCanUnloadNow answers S_FALSE while an object counted by the module lives or a LockServer
// lock is held; DllRegisterServer and DllUnregisterServer write and remove the classes' keys under
// HKEY_CLASSES_ROOT:
//     CLSID\{clsid} = description, with subkeys InprocServer32 = the library path, ProgID and
//         VersionIndependentProgID;
//     <version-independent ProgID> = description, with subkeys CLSID = {clsid} and CurVer = ProgID;
//     <ProgID> = description, with subkey CLSID = {clsid}.
// Unregistering a class that a program also serves (a LocalServer32 key) removes only its
// InprocServer32 key; a ProgID key that names another class is left alone.
#include "platform/com/comobject.h"
#include "platform/com/unknown.h"
#include "platform/platform_api.h"

#include <span>
#include <string>

using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using LPFNCANUNLOADNOW = HRESULT (*)();

namespace com {

struct ClassEntry {
    CLSID clsid;
    Creator create;
    const char* description;              // the default value of the class's keys
    const char* progId;                   // null or empty: no ProgID keys
    const char* versionIndependentProgId; // null or empty: none
    // Called with true after the class is registered and with false before it is unregistered.
    void (*registrationHook)(bool registered) = nullptr;
};

class PLATFORM_API ServerModule : public ModuleCounts {
public:
    // The table must live as long as the module (a constant of the library).
    explicit ServerModule(std::span<const ClassEntry> classes) noexcept : classes_(classes) {}

    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object);
    HRESULT canUnloadNow() const { return inUse() ? S_FALSE : S_OK; }
    // Registers every class, in table order, with the library at `libraryPath`. SELFREG_E_CLASS
    // when a key could not be written (the other classes are still registered).
    HRESULT registerServer(const std::string& libraryPath) const;
    // Removes every class's keys, in table order; SELFREG_E_CLASS when a key could not be removed.
    HRESULT unregisterServer() const;

    std::span<const ClassEntry> classes() const noexcept { return classes_; }

private:
    std::span<const ClassEntry> classes_;
};

// The absolute path of the library (or program) that holds the address; empty when unknown.
PLATFORM_API std::string libraryPathOf(const void* address);

} // namespace com

// Defines the four exported entry points of an in-process server over a com::ServerModule.
#define ULVO_COM_SERVER_EXPORTS(module)                                                                      \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, \
                                                                                void** object)             \
    {                                                                                                        \
        return (module).getClassObject(clsid, iid, object);                                                  \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return (module).canUnloadNow(); } \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                            \
    {                                                                                                        \
        return (module).registerServer(com::libraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer))); \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                          \
    {                                                                                                        \
        return (module).unregisterServer();                                                                  \
    }
