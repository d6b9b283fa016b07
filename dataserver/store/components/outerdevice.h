#pragma once
// CDataServerComDevice: the data server's own outer device object. The main window starts the
// further devices of a station from their interface device records through it, and the service
// point client reaches the router through it. It is the device runtime's CUlvoComDevice (owner
// protocol, embedded record, the inner device's life) with these differences:
//   - Create takes the inner device from an interface device record (type 118): its component
//     name (also the instance text), its parameter text and its option text, each cut to its room;
//     the name is registered with the device runtime before the device is created;
//   - creation by name (CreateByName, QueryInner) writes the instance text "rt:<name>" and does
//     not register the name;
//   - nothing is reported: creating, connecting and releasing are silent, and an exception from
//     the inner device's release only clears the inner pointer.
//
// Threads: the owner's thread, as CUlvoComDevice.
#include "dataserver/datanexus_api.h"
#include "runtime/components/ulvocomdevice.h"

class DATANEXUS_API CDataServerComDevice final : public CUlvoComDevice {
public:
    CDataServerComDevice() : CUlvoComDevice(Flavor::Runtime) {}
    ~CDataServerComDevice() override;

    // The inner device of the record (type 118); the runtime's answer (1 created). A record of
    // another type answers 0 and changes nothing.
    int Create(const CDescribe* record);
    // The inner device of the component `name`; 1 created.
    int CreateByName(const char* name);
    // As CUlvoComDevice::QueryInner, creating by name when no inner device is held.
    int QueryInner(const char* name, const ULVOIID& iid, IUlvoUnknown** out);
    // Releases the inner device; 1 (also when its release threw).
    int ReleaseInner();

    // The owner's close notification releases silently.
    void NtfOwner_WantClose() override { ReleaseInner(); }

private:
    int CreateInstance(const CString& name);
};
