#pragma once
// Devices and their owners.
//
// Every device component implements IIUDevice; its owner (the host's outer object, another
// device, or a viewer that embeds it) implements IOwnerIUDevice and optionally IOutterCreator.
// IIUDeviceImp is the base every device derives from: reference count and interface-id list, the
// binding to the owner, the lock on the device's library while the object lives, the open,
// activate and initialise protocol, the device's option values, and the destruction of an open
// device on a terminator thread with bounded waits. A device is also the owner of inner devices of
// its own: their notifications pass on to its owner.
//
// Interface pointers travel as IUlvoUnknown*: the pointer given for an id points at that
// interface (static_cast it to the interface of the id).
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/components/components.h"
#include "runtime/devruntime_api.h"
#include "runtime/components/ulvounknown.h"

#include <atomic>

class CDescribeOfIUDevice;
class IIUDeviceImp;

// The interface that hosts call (id 1).
struct IIUDevice : IUlvoUnknown {
    // Copies at most *count installed ids and lowers *count to the number installed when it was
    // larger. 0 when either pointer is null.
    virtual int QueryULVOIID(ULVOIID* ids, unsigned* count) = 0;
    // The device record as the owner gave it; 0 without one.
    virtual int GetDescribe(CDescribeOfIUDevice** out) = 0;
    virtual int DeviceIsOpen() = 0;
    virtual int DeviceIsInitialize() = 0;
    virtual int OpenDevice() = 0;
    virtual int WaitDeviceInitialize(unsigned milliseconds, int& stop) = 0;
    virtual int ActivateDevice() = 0;
    virtual int ContinueOpenDevice() = 0;
    virtual int Initialize() = 0;
    virtual int CloseDevice() = 0;

protected:
    ~IIUDevice() = default;
};

// The interface of a device's owner (id 2).
struct IOwnerIUDevice : IUlvoUnknown {
    using IUlvoUnknown::QueryInterface;
    // The record the owner keeps for its inner device; 0 without one.
    virtual int GetMyDescribe(CDescribeOfIUDevice** out) = 0;
    // Running devices that serve `iid` (see UlvoQueryInterface).
    virtual int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) = 0;
    // The device wants to open (or to be activated): the owner decides through *result.
    virtual void NtfOwner_WantOpen(IUlvoUnknown* device, int* result) = 0;
    virtual void NtfOwner_Opened() = 0;
    virtual void NtfOwner_Initialized() = 0;
    virtual void NtfOwner_WantActivate(IUlvoUnknown* device, int* result) = 0;
    virtual void NtfOwner_Hiding() = 0;
    virtual void NtfOwner_Sleeping() = 0;
    virtual void NtfOwner_Executing() = 0;
    virtual void NtfOwner_Error() = 0;
    virtual void NtfOwner_CriticalError() = 0;
    virtual void NtfOwner_WantClose() = 0;
    virtual void NtfOwner_Closed() = 0;

protected:
    ~IOwnerIUDevice() = default;
};

// An owner that decides about the deletion of its inner device (id 3).
struct IOutterCreator : IUlvoUnknown {
    // Nonzero allows the inner device to delete itself.
    virtual int ReleaseInner(IIUDeviceImp* inner) = 0;

protected:
    ~IOutterCreator() = default;
};

// Asked of an owner by IIUDeviceImp::SetLastError.
constexpr DWORD IID_IOwnerLastErrorNumber = 5;

// Sizes of the device image lists.
enum ESizeIcon : int { SizeIconSmall = 0, SizeIconBig = 1 };

// How long the destruction of an open device is awaited, in milliseconds (before the time scale).
struct DelayTerminate {
    DWORD passive = 0; // waited for without serving messages
    DWORD active = 0;  // then waited for while serving the releasing thread's messages
    DWORD common = 0;  // the whole wait of DelayTerminateThread
};

// The base of every device.
class DEVRUNTIME_API IIUDeviceImp : public IIUDevice, public IOwnerIUDevice {
public:
    // With an outer object: counts the object in the library's instance counter, takes the owner
    // (the outer object's interface 2) with its record, and locks the library of `clsid`.
    IIUDeviceImp(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter);
    // Copies every field; nothing is locked, counted or referenced again.
    IIUDeviceImp(const IIUDeviceImp& other);
    IIUDeviceImp& operator=(const IIUDeviceImp& other);
    // Frees the library lock taken by the constructor and uncounts the object.
    virtual ~IIUDeviceImp();

    // ---- IUlvoUnknown
    int AddRef() override;
    // Ids 0 and 1: the device itself (its IIUDevice); others 0.
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    // The last reference asks the owner's IOutterCreator, then destroys the device: a closed one
    // on this thread, an open one (after CloseDevice) on a terminator thread awaited within the
    // termination delays.
    int Release() override;

    // ---- IIUDevice
    int QueryULVOIID(ULVOIID* ids, unsigned* count) override;
    int GetDescribe(CDescribeOfIUDevice** out) override;
    // Asks the owner (NtfOwner_WantOpen); the owner's answer. 0 without owner or when open.
    int OpenDevice() override;
    // Polls every 5 ms for the initialisation: 20 s for a device that is not open, up to 39.5 s
    // for one that is open (both follow the time scale); `milliseconds` is not consulted.
    int WaitDeviceInitialize(unsigned milliseconds, int& stop) override;
    // Opens when needed, waits for the initialisation and asks the owner (NtfOwner_WantActivate).
    int ActivateDevice() override;

    // ---- IOwnerIUDevice: the device as owner of inner devices
    int GetMyDescribe(CDescribeOfIUDevice** out) override;
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override;
    void NtfOwner_WantOpen(IUlvoUnknown* device, int* result) override;
    void NtfOwner_Opened() override;
    void NtfOwner_Initialized() override;
    void NtfOwner_WantActivate(IUlvoUnknown* device, int* result) override;
    void NtfOwner_Hiding() override;
    void NtfOwner_Sleeping() override;
    // An owner that fails here is dropped and the failure reaches the caller as the exception 1.
    void NtfOwner_Executing() override;
    void NtfOwner_Error() override;
    void NtfOwner_CriticalError() override;
    void NtfOwner_WantClose() override;
    void NtfOwner_Closed() override;

    // ---- What every device supplies
    virtual void OnDestroyObject() = 0;
    virtual void DeleteObject() = 0;
    // "<project registry path>\CLSID_<clsid>\GID_<device id>" ("Default" without a record).
    virtual int GetRegEntry(CString& key);

    // Appends an interface id; 0 when 10 are installed already.
    int Install(const ULVOIID& id);
    const CString& GetClsid() const { return m_Clsid; }
    IOwnerIUDevice* GetOwner() const { return m_pOwner; }
    void SetOwner(IOwnerIUDevice* owner) { m_pOwner = owner; }
    LONG GetInstanceNumber() const { return m_InstanceNumber; }

    // The option `name` from the record's local options, then its global options (at most 512
    // characters). A missing option is reported unless `value` held "?" on entry.
    bool GetLocalValue(const CString& name, CString& value);
    void GetLastError(CString& text);
    // Asks the owner for interface 5 and lets it go; an owner that fails is dropped and the
    // exception 1 raised.
    void SetLastError(CString text);
    // Waits up to the common delay for `thread`; a thread that has not ended is reported and
    // abandoned (never killed). Closes the handle and clears it.
    void DelayTerminateThread(HANDLE& thread);

    // The delays for a component: defaults by name, the registry values "PassiveDelayTerminate",
    // "ActiveDelayTerminate" and "CommonDelayTerminate" below "<project registry path>\CLSID_<clsid>",
    // then the lower bounds.
    static DelayTerminate GetDelayTerminate(const char* clsid);

    // The device icons ("IUDeviceImageList_Small.bmp" or "..._Big.bmp"), loaded once per size.
    static HIMAGELIST GetIUDeviceImageList(ESizeIcon size);

protected:
    std::atomic<LONG> m_Refs{0};
    IOwnerIUDevice* m_pOwner = nullptr;
    CDescribeOfIUDevice* m_pDescribe = nullptr;
    ULVOIID m_Ids[10] = {};
    unsigned m_IdCount = 0;
    CString m_Clsid;
    LONG m_InstanceNumber = 0;
    LONG* m_pInstanceCounter = nullptr;

private:
    // Whether this object took the library lock and counted itself (copies do neither).
    bool m_Locked = false;
    bool m_Counted = false;

    void DestroyOnTerminator();
    static DWORD Terminator(LPVOID self);
    template <class Call>
    void Notify(Call call);
};
