#pragma once
// The outer device object as the Qt side uses it: the runtime's CUlvoComDevice (in its core
// flavour, which reports its steps) with the operations the core library's callers use besides
// creating, opening, closing and querying the inner device.
#include "core/ulvocore_api.h"
#include "runtime/components/ulvocomdevice.h"

class ULVOCORE_API CoreComDevice : public CUlvoComDevice {
public:
    CoreComDevice() : CUlvoComDevice(Flavor::Core) {}

    // Creates the inner device by name (the record's device name and name become the class id
    // when they are empty); nonzero on success.
    int Create(const CString& clsid) { return CreateInner(clsid); }
    // Creates the inner device when there is none, then lets it continue opening; a refusal
    // releases an inner device created by this call. The answer of ContinueOpenDevice.
    int OpenInner(const char* clsid, EStateCLSID* state = nullptr);
    // Answers a device that wants to open with this object as its owner: takes its IIUDevice
    // when none is held and lets it continue opening; a refusal gives back an interface taken
    // here. The answer of ContinueOpenDevice, or 0.
    int ConnectToCaller(IUlvoUnknown* caller);
    // ConnectToCaller when no inner device is held; whether one is held afterwards.
    bool Connect(IUlvoUnknown* caller);
    // The inner device's ContinueOpenDevice; 0 without one.
    int ContinueOpenInner();
    // The inner device's QueryULVOIID; 0 without one.
    int QueryInnerIID(ULVOIID* ids, unsigned count);
    // Whether the registered component `clsid` serves `iid` (among its first 10 ids).
    static bool IsSupportIID(const CString& clsid, const ULVOIID& iid) { return ServesInterface(clsid, iid); }
};
