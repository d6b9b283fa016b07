#pragma once
// The command device: the part of every desktop tool that offers the other tools of its station.
//
// ICmdDeviceImp follows the data server's list of interface devices through a filter that keeps
// the devices the station's level of access allows, keeps one device item (CPDevice) per device,
// tells its subclass to show, rename or remove an item, commands devices by firing state events
// into their device parameters (16 activate, 18 hide, 9 stop), answers the activation and hiding
// requests that others send to the host's own device (17 activated, 19 hidden), follows the own
// station's level of access and re-filters the list when it changes, and lets the user change
// that level after entering the access password.
//
// The subclass supplies the window and base message of each notice channel, routes the messages
// to the handlers below, and draws the items:
//
//   channel   message            handler
//   device    base + 0           OnDeviceChgProperty(wParam, lParam)
//   device    base + 3           OnDeviceEvent(wParam, lParam)      (frees the event block)
//   station   base + 0           OnStationChgProperty(wParam, lParam)
//   list      base + 0, base + 4 OnListDevAdd(wParam, lParam)
//   list      base + 1           OnListDevChg(wParam, lParam)
//   list      base + 2, base + 3 OnListDevDel(wParam, lParam)
//
// Everything lives on the subclass's window thread: the items and the map's nodes come from that
// thread's private heap (threadheap.h) and every notice arrives there as a posted message. A
// subclass calls ReleaseCmdDeviceImp while it is still whole.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/aids/deviceaids_api.h"
#include "runtime/aids/listclients.h"
#include "runtime/aids/parametertraceable.h"
#include "runtime/aids/threadheap.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/records/enumnames.h"
#include "runtime/records/gid.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

class CDescribeOfIUDevice;
class CDescribeOfStation;
class CValueEvent;

// State codes of a device that the command device sends and answers.
enum : std::int32_t {
    DeviceStateStop = 9,
    DeviceStateActivate = 16,
    DeviceStateActivated = 17,
    DeviceStateHide = 18,
    DeviceStateHidden = 19,
};

// Change bits of ModifyDeviceItem.
enum : unsigned {
    DeviceItemNameChanged = 1,
    DeviceItemAttrChanged = 4,
};

namespace DeviceAids_ICmdDevice {
class CPDevice;
class CPStation;
class CListDevice;
} // namespace DeviceAids_ICmdDevice

struct DEVICEAIDS_API ICmdDevice {
    // Where the notices of a channel go.
    struct CNotifyInformation {
        HWND m_hWnd = nullptr;
        unsigned m_Message = 0;

        // Names the channel's window and base message; answers `given` (whether the device
        // gives that channel).
        BOOL Set(HWND window, unsigned message, BOOL given = TRUE)
        {
            m_hWnd = window;
            m_Message = message;
            return given;
        }
    };

    virtual BOOL GetNotifyChanalListDevice(CNotifyInformation& info) = 0;
    virtual BOOL GetNotifyChanalDevice(CNotifyInformation& info) = 0;
    virtual BOOL GetNotifyChanalStation(CNotifyInformation& info) = 0;
    virtual void CreateDeviceItem(DeviceAids_ICmdDevice::CPDevice* item) = 0;
    virtual void ModifyDeviceItem(DeviceAids_ICmdDevice::CPDevice* item, const unsigned& changes) = 0;
    virtual void ReleaseDeviceItem(DeviceAids_ICmdDevice::CPDevice* item) = 0;
    virtual BOOL OnActivateDevice(DeviceAids_ICmdDevice::CPDevice* item) = 0;
    virtual BOOL ActivateDevice(DeviceAids_ICmdDevice::CPDevice* item) = 0;
    virtual BOOL OnDeactivateDevice(DeviceAids_ICmdDevice::CPDevice* item) = 0;
    virtual BOOL DeactivateDevice(DeviceAids_ICmdDevice::CPDevice* item) = 0;
    virtual void OnModifyLevelAccess(ERTLevelAccess level) = 0;
    virtual void RegisterDevice(const CGID_IUDevice& gid) = 0;
    virtual void UnregisterDevice(const CGID_IUDevice& gid) = 0;

protected:
    ~ICmdDevice() = default;
};

namespace DeviceAids_ICmdDevice {

// One interface device of the list.
class DEVICEAIDS_API CPDevice : public CParameterTraceAble {
public:
    // The device's last state event as received: time, state code, type word.
    struct CStateEvent {
        CTimeUlvo m_Time;
        EStateIUDevice m_State{0};
        std::uint16_t m_Type = 1;
    };

    // Binds itself at once to the device's parameter (Create(gid, command device)).
    CPDevice(ICmdDevice* cmdDevice, const CGID_IUDevice& gid);
    ~CPDevice() override;

    // Mode 0x290000 (record changes, every value event, its own fired events) and the device
    // channel's reaction, then the component is opened; 0 (left unopened) without a channel.
    int AfterCreate(void* user) override;
    // Takes the bound record through OnChangeProperty; 1.
    int AfterOpen() override;
    // Clears mode and reaction, then Reset; 1.
    int BeforeRelease() override;
    using CParameterTraceAble::GetName;
    // The device record's name.
    CString GetName(CDescribe* record) override;

    // When bit 0 is clear: takes name and attribute, the command device's CreateDeviceItem, sets
    // bit 0. Answers bit 0.
    virtual BOOL ioCreate(CDescribeOfIUDevice* record);
    // When bit 0 is set: the command device's ReleaseDeviceItem, clears bit 0. Answers whether
    // bit 0 is clear.
    virtual BOOL ioRelease(CDescribeOfIUDevice* record);
    // Takes a changed name (change bit 1) and attribute (bit 4); with a change sets bit 0 and
    // calls ModifyDeviceItem. 1.
    virtual int ioInit(CDescribeOfIUDevice* record);
    // Name and attribute equal the record's.
    virtual BOOL ioCompare(CDescribeOfIUDevice* record);
    // ioInit when bit 0 is set and the record differs.
    virtual void ioInvalidate(CDescribeOfIUDevice* record);
    // Keeps a new event; OnNewEvent when it is the first one or its state code changed.
    virtual void OnEvent(const CValueEvent& event);
    virtual void OnNewEvent();
    // The name of the stored state (of -1 before the first event).
    virtual CString GetState();

    // With a record and a component: ioInvalidate when set (bit 1), else Set.
    void OnChangeProperty(CDescribeOfIUDevice* record);
    // ioCreate; sets bit 1 once bit 0 is set. Answers whether both are set.
    BOOL Set(CDescribeOfIUDevice* record);
    // ioRelease and clears bit 1. 1.
    int Reset(CDescribeOfIUDevice* record);

    // Fires the state code with the current time and type word 1 into the device's parameter.
    void CommandDevice(const EStateIUDevice& state);
    void CommandActivateDevice() { CommandDevice(EStateIUDevice{DeviceStateActivate}); }
    void CommandHideDevice() { CommandDevice(EStateIUDevice{DeviceStateHide}); }
    void CommandStopDevice() { CommandDevice(EStateIUDevice{DeviceStateStop}); }

    CStateEvent m_Event;
    CGID_IUDevice m_Gid;
    unsigned m_IdCommand = 0xFFFFFFFFu; // the subclass's command number; -1 when none
    CString m_Name;
    std::uint32_t m_Attr = 0xFFFFFFFFu; // the record word after the exit border
};

// The item of the host's own device: answers 16 with 17 and 18 with 19 after acting on the
// host's window.
class DEVICEAIDS_API CPDeviceOfMine : public CPDevice {
public:
    using CPDevice::CPDevice;
    ~CPDeviceOfMine() override;
    void OnNewEvent() override;
};

// The own station: follows its level of access.
class DEVICEAIDS_API CPStation : public CParameterTraceAble {
public:
    CPStation(ICmdDevice* cmdDevice, const unsigned& station);
    ~CPStation() override;

    // Mode 0x10000 (record changes) and the station channel's reaction, then the component is
    // opened; 0 without a channel.
    int AfterCreate(void* user) override;
    // ioInit and OnChangeProperty with the bound record; 1.
    int AfterOpen() override;
    // Clears mode and reaction; 1.
    int BeforeRelease() override;
    using CParameterTraceAble::GetName;
    CString GetName(CDescribe* record) override;

    // Takes the level and tells the command device (OnModifyLevelAccess). 1.
    virtual int ioInit(CDescribeOfStation* record);
    virtual BOOL ioCompare(CDescribeOfStation* record);
    virtual void ioInvalidate(CDescribeOfStation* record);

    void OnChangeProperty(CDescribeOfStation* record);

    unsigned m_Station;
    ERTLevelAccess m_Level{-1};
};

// The filter of the device list: the user tools (and the host's own device) that may run and
// are enabled, whose location takes in the own station and whose required level of access the
// station has. The station record is looked up once, at construction. Without it no tool
// passes; only the host's own device does (so that it can still be activated and hidden).
class DEVICEAIDS_API CFilterEnableDevice final : public IFilterUser {
public:
    CFilterEnableDevice(const CGID_IUDevice& gidThis, CDescribeOfStation* station);

    ULONG AddRef() override;
    ULONG Release() override;
    int IsPassAll() override { return 0; }
    int IsAccept(CDescribe* record) override;

    CDescribeOfStation* GetStation() const { return m_pStation; }

private:
    ~CFilterEnableDevice() = default;

    std::atomic<ULONG> m_Refs{1};
    CDescribeOfStation* m_pStation; // owned by the data server
    CGID_IUDevice m_GidThis;
};

// The list client of the interface devices.
class DEVICEAIDS_API CListDevice : public CListItemsEx_Base {
public:
    // Registers each device of the list with its command device: the device identifier in the
    // item's data word, a mark in its aux word (the command device is the record object's own).
    class DEVICEAIDS_API CRecord : public CListItemsEx_Base::CRecordBase {
    public:
        explicit CRecord(ICmdDevice* host) : m_pHost(host) {}
        int Create(void* owner) override;
        int Release(void* owner) override;
        void OnAdded(void* owner) override;
        void OnChanged(void* owner) override;
        void OnDeleted(void* owner) override;

        ICmdDevice* m_pHost;
    };

    CListDevice() : CListItemsEx_Base(8192) {}
};

} // namespace DeviceAids_ICmdDevice

class DEVICEAIDS_API ICmdDeviceImp : public ICmdDevice {
public:
    using CPDevice = DeviceAids_ICmdDevice::CPDevice;
    using CPStation = DeviceAids_ICmdDevice::CPStation;
    using CListDevice = DeviceAids_ICmdDevice::CListDevice;
    using DeviceMap = std::map<std::uint32_t, CPDevice*, std::less<std::uint32_t>,
                               deviceaids::ThreadHeapAllocator<std::pair<const std::uint32_t, CPDevice*>>>;

    ICmdDeviceImp();
    ICmdDeviceImp(const ICmdDeviceImp&) = delete;
    ICmdDeviceImp& operator=(const ICmdDeviceImp&) = delete;

    // ---- ICmdDevice
    BOOL OnActivateDevice(CPDevice* item) override;
    BOOL OnDeactivateDevice(CPDevice* item) override;
    // Re-applies the list's filter and traces "ICmdDeviceImp::ModifyLevelAccess". Subclasses that
    // override it call it.
    void OnModifyLevelAccess(ERTLevelAccess level) override;
    void RegisterDevice(const CGID_IUDevice& gid) override;
    void UnregisterDevice(const CGID_IUDevice& gid) override;

    // The station item and the filtered device list on the subclass's channels. TRUE.
    virtual BOOL CreateCmdDeviceImp();
    // Deletes the station item, unregisters every device and releases the list. TRUE.
    virtual BOOL ReleaseCmdDeviceImp();
    virtual ~ICmdDeviceImp();

    CPDevice* GetDeviceByGid(const CGID_IUDevice& gid) const;
    CPDevice* GetDeviceByExternData(const unsigned& id) const;
    // The item's CommandDevice; nothing without an item.
    void CommandDevice(const unsigned& id, const EStateIUDevice& state);
    void CommandDevice(const CGID_IUDevice& gid, const EStateIUDevice& state);
    void CommandDevice(const EStateIUDevice& state);
    void CommandDevice(CPDevice* item, const EStateIUDevice& state);

    // Notice handlers (0).
    int OnDeviceChgProperty(CPDevice* item, CDescribeOfIUDevice* record);
    int OnDeviceEvent(CPDevice* item, CValueEvent* event);
    int OnStationChgProperty(CPStation* item, CDescribeOfStation* record);
    int OnListDevAdd(CListDevice* list, unsigned index);
    int OnListDevChg(CListDevice* list, unsigned index);
    int OnListDevDel(CListDevice* list, unsigned index);

    // The user's change of the station's level of access: the password dialog, the level
    // dialog, then the level is written into the station record and published.
    void ModifyLevelAccess();

    // The station number of this process, or false when it is not known yet.
    static bool OwnStation(unsigned& station);

    // Whether the map holds this very item.
    bool HoldsItem(const CPDevice* item) const;
    const DeviceMap& Devices() const { return m_Devices; }
    CPStation* Station() const { return m_pStation; }
    CListDevice* ListDevice() const { return m_pListDevice; }

    CListDevice* m_pListDevice = nullptr;
    CGID_IUDevice m_GidThis;

protected:
    DeviceMap m_Devices;
    CPStation* m_pStation = nullptr;

private:
    template <class Notify>
    int OnListNotice(CListDevice* list, unsigned index, const char* what, Notify notify);
    void UnregisterAll();
};
