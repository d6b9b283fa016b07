#pragma once
// CUlvoComDevice: the outer object of one inner device. It creates the inner device by component
// name with itself as outer object, is the device's owner (it hands out its embedded device
// record and answers the owner notifications) and lets the device delete itself.
//
// One class serves two flavours:
// - Core: the outer object of the value-source and plug-in layer (and, extended, of the service
//   host): creation fills the record's instance name and component name from the name when they
//   are empty, reports its steps ("Создал собственный интерфейс", "Подключился к интерфейсу
//   вызывающего", "Отключился от интерфейса вызывающего", "Освобождаю собственный интерфейс").
// - Runtime: the runtime library's own outer object (the service point client embeds one for the
//   router): creation always writes the instance name "<host>:<name>" (host "noname" until
//   SetHostName) and the component name, and only a failed creation is traced
//   ("CreateInstance==FALSE для <name>" on the common page).
// An exception from the inner device's release is reported in both ("Искл сит при остановке").
#include "platform/mfc/cstring.h"
#include "runtime/records/describe.h"
#include "runtime/devruntime_api.h"
#include "runtime/components/iudevice.h"

#include <atomic>

class DEVRUNTIME_API CUlvoComDevice : public IOwnerIUDevice, public IOutterCreator {
public:
    enum class Flavor { Core, Runtime };

    // The embedded record starts empty: location 0xE000FFFF, identifiers all bits set, no texts.
    explicit CUlvoComDevice(Flavor flavor = Flavor::Core);
    CUlvoComDevice(const CUlvoComDevice&) = delete;
    CUlvoComDevice& operator=(const CUlvoComDevice&) = delete;
    // Releases a remaining inner device.
    virtual ~CUlvoComDevice();

    // ---- IUlvoUnknown: ids 0 and 2 the owner part, 3 the outer-creator part. The object's life
    // belongs to whoever embeds it: AddRef and Release change nothing.
    int AddRef() override { return 1; }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    int Release() override { return 1; }

    // ---- IOwnerIUDevice
    // The embedded record; answers 1.
    int GetMyDescribe(CDescribeOfIUDevice** out) override;
    // Answers 0: this owner knows no running devices.
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override;
    // Takes the caller's IIUDevice when no inner device is held, lets it continue opening and
    // answers its result; a refused open gives back an interface taken by this call.
    void NtfOwner_WantOpen(IUlvoUnknown* device, int* result) override;
    // Initialises the inner device.
    void NtfOwner_Opened() override;
    void NtfOwner_Initialized() override {}
    void NtfOwner_WantActivate(IUlvoUnknown*, int*) override {}
    void NtfOwner_Hiding() override {}
    void NtfOwner_Sleeping() override {}
    void NtfOwner_Executing() override {}
    void NtfOwner_Error() override {}
    void NtfOwner_CriticalError() override {}
    // Releases the inner device.
    void NtfOwner_WantClose() override;
    void NtfOwner_Closed() override {}

    // ---- IOutterCreator: the inner device may always delete itself.
    int ReleaseInner(IIUDeviceImp*) override { return 1; }

    // Creates the inner device of `clsid` (interface 1, this object as outer); 1 on success,
    // else 0 with the reason in *state (when given) and nothing held.
    int CreateInner(const char* clsid, EStateCLSID* state = nullptr);
    // Creates the inner device and lets it continue opening; a refusal releases it again.
    int OpenInner(const char* clsid, EStateCLSID* state = nullptr);
    // Closes the inner device; 1 without one.
    int CloseInner();
    // Releases the inner device (see the reports above).
    void ReleaseInnerDevice();
    // Queries the inner device of `clsid` for `iid`; a device created for this query only is
    // released again right after it. 1 when `*out` holds the interface.
    int QueryInner(const char* clsid, const ULVOIID& iid, IUlvoUnknown** out);
    // Whether the component `clsid` serves `iid` (UlvoQueryIID with room for 10 ids).
    static bool ServesInterface(const char* clsid, const ULVOIID& iid);

    void SetHostName(const char* host) { m_HostName = host; }
    const CString& GetHostName() const { return m_HostName; }
    IIUDevice* GetInner() const { return m_pInner.load(); }
    const CString& GetInnerClsid() const { return m_Clsid; }
    CDescribeOfIUDevice& Describe() { return m_Describe; }

protected:
    Flavor m_Flavor;
    // Read on the device's thread (its reports) while the owner's thread sets and clears it.
    std::atomic<IIUDevice*> m_pInner{nullptr};
    CString m_Clsid;
    CString m_HostName = "noname";
    CDescribeOfIUDevice m_Describe;
};
