/*
 * Answers the entry points of an in-process server from its class table: it hands out factories
 * and writes or removes the classes' keys through the registry layer. Registration and removal go
 * on after a failed class and report the failure at the end.
 */
#include "platform/com/server.h"

#include "platform/com/registry_p.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

namespace com {

HRESULT ServerModule::getClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Tested before the class, so a wrong interface gives E_NOINTERFACE even for a class outside
    // the table.
    if (iid != IID_IUnknown && iid != IID_IClassFactory)
        return E_NOINTERFACE;
    for (const ClassEntry& entry : classes_) {
        if (entry.clsid != clsid)
            continue;
        auto* factory = new (std::nothrow) ClassFactory(entry.create, this);
        if (!factory)
            return E_OUTOFMEMORY;
        *object = static_cast<IClassFactory*>(factory); // its creation reference goes to the caller
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerModule::registerServer(const std::string& libraryPath) const
{
    if (libraryPath.empty())
        return SELFREG_E_CLASS;
    bool complete = true;
    for (const ClassEntry& entry : classes_) {
        // The hook runs only when all keys of its class were written.
        if (!detail::registerClass(entry, libraryPath))
            complete = false;
        else if (entry.registrationHook)
            entry.registrationHook(true);
    }
    return complete ? S_OK : SELFREG_E_CLASS;
}

HRESULT ServerModule::unregisterServer() const
{
    bool complete = true;
    for (const ClassEntry& entry : classes_) {
        // Runs while the keys still exist, and whether or not their removal then succeeds.
        if (entry.registrationHook)
            entry.registrationHook(false);
        if (!detail::unregisterClass(entry))
            complete = false;
    }
    return complete ? S_OK : SELFREG_E_CLASS;
}

std::string libraryPathOf(const void* address)
{
    Dl_info info{};
    if (!address || !::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    // realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(info.dli_fname, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

} // namespace com
