// A device for the service host's tests, "StationTestFaulty": it opens, initialises and reports
// that it works; with the local option /fail=1 it then reports an error, with /fail=2 a critical
// error. With /box=1 or /box=2 it first asks, as the store asks about a damaged file, whether to go
// on (a system-modal yes/no box whose default is yes, or no with /box=2): no reports an error.
#include "platform/mfc/cstring.h"
#include "platform/ui/messagebox.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"

#include <atomic>

namespace {

LONG g_instances = 0;

class FaultyDevice : public IIUDeviceImp {
public:
    FaultyDevice(IUlvoUnknown* outer) : IIUDeviceImp(outer, "StationTestFaulty", &g_instances) {}
    int DeviceIsOpen() override { return m_Open.load(); }
    int DeviceIsInitialize() override { return m_Open.load(); }
    int ContinueOpenDevice() override
    {
        m_Open = 1;
        NtfOwner_Opened();
        CString box = "?";
        if (GetLocalValue("box", box) && (box == "1" || box == "2")) {
            const UINT type = MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL | (box == "2" ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
            // "Element 0 of 27 has the address NULL. Go on with a limited configuration?"
            if (MessageBoxW(nullptr, u"Элемент 0 из 27 имеет адрес NULL. Продолжить в ограниченной конфигурации?",
                            u"StationTestFaulty", type) == IDNO) {
                NtfOwner_Error();
                return 1;
            }
        }
        CString fail = "?";
        if (GetLocalValue("fail", fail)) {
            if (fail == "1")
                NtfOwner_Error();
            else if (fail == "2")
                NtfOwner_CriticalError();
        }
        return 1;
    }
    int Initialize() override
    {
        NtfOwner_Initialized();
        NtfOwner_Executing();
        return 1;
    }
    int CloseDevice() override
    {
        m_Open = 0;
        return 1;
    }
    void OnDestroyObject() override {}
    void DeleteObject() override { delete this; }

private:
    std::atomic<int> m_Open{0};
};

} // namespace

ULVO_CREATE_OBJECT_EXPORT
{
    if (clsid.CompareNoCase("StationTestFaulty") != 0)
        return 0;
    auto* device = new FaultyDevice(outer);
    device->AddRef();
    const int answer = device->QueryInterface(iid, out);
    device->Release();
    return answer;
}
