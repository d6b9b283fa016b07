#pragma once
// What the runtime's tests and their test device components share: the test device's own
// interface and the hooks through which a test steers the device's end.
#include "platform/win/wintypes.h"
#include "runtime/components/ulvounknown.h"

#include <atomic>

// The test device's own interface number (device interfaces of plug-ins start at 0x2000000).
constexpr DWORD IID_ITestDeviceNumber = 0x2000001;

// What a test runs inside the device's end (OnDestroyObject, on whatever thread destroys it).
struct TestDeviceHooks {
    virtual ~TestDeviceHooks() = default;
    virtual void onDestroy() {}
    std::atomic<int> destroyed{0};
    std::atomic<unsigned> destroyThread{0};
};

struct ITestDevice : IUlvoUnknown {
    // The owner notifications a device sends on its own: 0 hiding, 1 sleeping, 2 error,
    // 3 critical error, 4 wants to close.
    virtual void Signal(int what) = 0;
    virtual void SetHooks(TestDeviceHooks* hooks) = 0;
    // The value the library's instance counter gave this object (0 without an outer object).
    virtual long InstanceNumber() = 0;
    // An option of the device record (IIUDeviceImp::GetLocalValue).
    virtual bool LocalValue(const char* name, char* value, unsigned size, bool mayMiss) = 0;

protected:
    ~ITestDevice() = default;
};
