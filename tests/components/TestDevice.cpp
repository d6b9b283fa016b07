// A device component for the runtime's tests, built under several names with different faults:
//   TestDevice      a good device serving the ids 0, 1 and IID_ITestDeviceNumber
//   TestNoIds       a device that reports no interface ids
//   TestRefuse      CreateObject answers 0
//   TestThrow       CreateObject raises an exception
//   TestNullObject  CreateObject answers success without giving an object
#include "platform/mfc/cstring.h"
#include "platform/win/threads.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "runtime/components/plaindevice.h"
#include "runtime/report.h"
#include "tests/components/testdevice.h"

#include <cstring>
#include <stdexcept>

#ifndef TESTDEVICE_NAME
#error "TESTDEVICE_NAME names the component"
#endif
#ifndef TESTDEVICE_KIND
#define TESTDEVICE_KIND 0
#endif

namespace {

enum Kind { Good = 0, NoIds = 1, Refuse = 2, Throw = 3, NullObject = 4 };
constexpr int kKind = TESTDEVICE_KIND;

LONG g_instances = 0;

class TestDevice : public CPlainDevice<ITestDevice, IID_ITestDeviceNumber> {
public:
    TestDevice(IUlvoUnknown* outer, const char* clsid) : CPlainDevice(outer, clsid, &g_instances)
    {
        if (kKind == NoIds)
            m_IdCount = 0;
        else
            Install(ULVOIID{IID_ITestDeviceNumber});
    }

    void OnDestroyObject() override
    {
        if (m_Hooks) {
            m_Hooks->destroyThread = GetCurrentThreadId();
            m_Hooks->onDestroy();
        }
    }
    void DeleteObject() override
    {
        TestDeviceHooks* hooks = m_Hooks;
        delete this;
        if (hooks)
            hooks->destroyed = 1;
    }

    void Signal(int what) override
    {
        switch (what) {
        case 0: NtfOwner_Hiding(); break;
        case 1: NtfOwner_Sleeping(); break;
        case 2: NtfOwner_Error(); break;
        case 3: NtfOwner_CriticalError(); break;
        case 4: NtfOwner_WantClose(); break;
        default: break;
        }
    }
    void SetHooks(TestDeviceHooks* hooks) override { m_Hooks = hooks; }
    long InstanceNumber() override { return GetInstanceNumber(); }
    bool LocalValue(const char* name, char* value, unsigned size, bool mayMiss) override
    {
        CString text = mayMiss ? "?" : "";
        const bool found = GetLocalValue(name, text);
        std::strncpy(value, text, size - 1);
        value[size - 1] = 0;
        return found;
    }

private:
    // Only the good kind answers its probe interface.
    bool ServesEntry() const override { return kKind == Good; }

    TestDeviceHooks* m_Hooks = nullptr;
};

} // namespace

ULVO_CREATE_OBJECT_EXPORT
{
    if (clsid.CompareNoCase(TESTDEVICE_NAME) != 0) {
        CString text;
        text.Format("CreateObject: %s is not %s", clsid.GetString(), TESTDEVICE_NAME);
        ReportUlvoError(text, TESTDEVICE_NAME, 3);
        return 0;
    }
    if (kKind == Refuse)
        return 0;
    if (kKind == Throw)
        throw std::runtime_error("refused by throwing");
    if (kKind == NullObject)
        return 1;
    auto* device = new TestDevice(outer, TESTDEVICE_NAME);
    device->AddRef(); // the creation's own reference, given back below
    const int answer = device->QueryInterface(iid, out);
    device->Release();
    return answer;
}
