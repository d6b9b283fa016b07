// The outer device object's operations of the Qt side.
#include "core/plugin/comdevice.h"

int CoreComDevice::OpenInner(const char* clsid, EStateCLSID* state)
{
    if (GetInner())
        return GetInner()->ContinueOpenDevice();
    return CUlvoComDevice::OpenInner(clsid, state);
}

int CoreComDevice::ConnectToCaller(IUlvoUnknown* caller)
{
    int result = 0;
    NtfOwner_WantOpen(caller, &result);
    return result;
}

bool CoreComDevice::Connect(IUlvoUnknown* caller)
{
    if (!GetInner())
        ConnectToCaller(caller);
    return GetInner() != nullptr;
}

int CoreComDevice::ContinueOpenInner() { return GetInner() ? GetInner()->ContinueOpenDevice() : 0; }

int CoreComDevice::QueryInnerIID(ULVOIID* ids, unsigned count)
{
    return GetInner() ? GetInner()->QueryULVOIID(ids, &count) : 0;
}
