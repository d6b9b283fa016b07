#pragma once
// The data server thread's identity as a device of the device runtime: a device named
// "Мнемосхемы" (Windows-1251 in memory, as every name of the runtime) that is always open and
// initialised and does nothing (runtime/components/idledevice.h), so that the runtime and the devices the data server starts can
// address the server thread like any other device.
//
// It has no owner and holds its device record itself (an empty record). AddRef, QueryInterface,
// Release and QueryULVOIID are those of the device base; the server thread that embeds it keeps
// one reference of its own for as long as it lives, so balanced references of others never
// destroy it. Every state operation answers 1 and changes nothing; OnDestroyObject and
// DeleteObject do nothing.
//
// Threads: any; it never changes state.
//
// The device supervisor has a stub device of the same name for its thread, and a station process
// loads both libraries: the inline namespace keeps the two classes' symbols apart, as for
// CParameter (parameteracceptor.h).
#include "dataserver/datanexus_api.h"
#include "runtime/components/idledevice.h"
#include "runtime/records/describe.h"

inline namespace datanexus {

class DATANEXUS_API CIUProxyDevice final : public CIdleDevice {
public:
    CIUProxyDevice();
    ~CIUProxyDevice() override;

    // The address of the device's own record into *out when `out` is given; 1 in every case.
    int GetDescribe(CDescribeOfIUDevice** out) override;

    // The device's name, "Мнемосхемы" in Windows-1251.
    static const char* Name();

private:
    CDescribeOfIUDevice m_record{};
};

} // namespace datanexus
