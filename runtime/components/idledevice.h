#pragma once
// A device that stands for a thread of its own program (the data server's thread, the device
// supervisor's): always open and initialised, it does nothing, so that the runtime and the devices
// started from that thread can address it like any other device. A subclass gives the record
// (GetDescribe) and its name.
#include "runtime/components/iudevice.h"

class CIdleDevice : public IIUDeviceImp {
public:
    using IIUDeviceImp::IIUDeviceImp;

    int DeviceIsOpen() override { return 1; }
    int DeviceIsInitialize() override { return 1; }
    int OpenDevice() override { return 1; }
    int WaitDeviceInitialize(unsigned, int&) override { return 1; }
    int ActivateDevice() override { return 1; }
    int ContinueOpenDevice() override { return 1; }
    int Initialize() override { return 1; }
    int CloseDevice() override { return 1; }
    void OnDestroyObject() override {}
    void DeleteObject() override {}
};
