/*
 * Registers the router component, makes it the holder's inner device unless one is already there,
 * and asks it for its entry; a failed query drops the inner device in either case.
 */
#include "runtime/registration/routerentry.h"

#include "runtime/components/components.h"

IServicePointEntry* OpenRouterEntry(CUlvoComDevice& holder, const char* component)
{
    UlvoRegister(component);
    if (!holder.GetInner() && !holder.CreateInner(component))
        return nullptr;
    IUlvoUnknown* unknown = nullptr;
    if (!holder.GetInner()->QueryInterface(ULVOIID{IID_IServicePointEntryNumber}, &unknown) || !unknown) {
        holder.ReleaseInnerDevice();
        return nullptr;
    }
    return static_cast<IServicePointEntry*>(unknown);
}
