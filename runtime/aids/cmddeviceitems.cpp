// The items of the command device: devices, the own device, the own station, the list's record
// object and the device filter.
#include "runtime/aids/cmddevice.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "runtime/events/valueevent.h"

#include <cstring>

namespace DeviceAids_ICmdDevice {

namespace {
using runtime::detail::cp1251;
// Both report texts are converted to code page 1251 at compile time. This one covers a release
// attempted without a command device, the next one an exception that ReleaseDeviceItem let out.
constexpr auto kNoCmdDevice =
    cp1251(u8"Здесь должна была возникнуть исключительная ситуация в m_pCmdDevice->ReleaseDeviceItem");
constexpr auto kReleaseFailed = cp1251(u8"Исключительная ситуация в m_pCmdDevice->ReleaseDeviceItem");

// The reflected events matter to the host's own device: its answer 17 comes back through OnEvent
// and replaces the stored 16, so a later 16 counts as a changed state again.
constexpr DWORD kDeviceMode = ParamModeProperty | ParamModeValue | ParamModeReflectFired; // 0x290000

// Yields null without a component. asDevice and asStation accept that null, so callers can chain
// the calls without a check.
CDescribe* boundRecord(IUlvoParameter* component)
{
    CDescribe* record = nullptr;
    if (component)
        component->GetDescribe(&record);
    return record;
}

// The static_cast checks nothing itself, so the type tag is tested first; a null record or one of
// another type comes out as null.
CDescribeOfIUDevice* asDevice(CDescribe* record)
{
    return record && record->typeDescribe == IDI_EDescribeOfIUDevice ? static_cast<CDescribeOfIUDevice*>(record)
                                                                      : nullptr;
}

CDescribeOfStation* asStation(CDescribe* record)
{
    return record && record->typeDescribe == IDI_EDescribeOfStation ? static_cast<CDescribeOfStation*>(record)
                                                                     : nullptr;
}


} // namespace

// ---------------------------------------------------------------------------------------------
// CPDevice

CPDevice::CPDevice(ICmdDevice* cmdDevice, const CGID_IUDevice& gid) : CParameterTraceAble(cmdDevice), m_Gid(gid)
{
    // While this constructor runs, virtual calls reach CPDevice's own overrides, even when a
    // CPDeviceOfMine is being built.
    Create(gid, cmdDevice);
}

// A derived part is already destroyed here, so virtual calls made during Release end in CPDevice's
// versions, and ReleaseDeviceItem must not rely on anything a derived item added.
CPDevice::~CPDevice() { Release(); }

int CPDevice::AfterCreate(void* user)
{
    if (!m_pParameter)
        return 0;
    m_pParameter->SetMode(kDeviceMode);
    ICmdDevice::CNotifyInformation channel;
    if (!m_pCmdDevice || !m_pCmdDevice->GetNotifyChanalDevice(channel))
        return 0;
    // The item's address travels with each notice and comes back as the handler's first argument,
    // so the reaction has to be withdrawn before the item dies.
    m_pParameter->SetReaction(channel.m_hWnd, channel.m_Message, reinterpret_cast<UINT_PTR>(this));
    return CParameterTraceAble::AfterCreate(user);
}

int CPDevice::AfterOpen()
{
    // With no device record bound yet this does nothing, and the item is created by the first
    // property notice that brings one.
    OnChangeProperty(asDevice(boundRecord(m_pParameter)));
    return 1;
}

int CPDevice::BeforeRelease()
{
    if (m_pParameter) {
        // Notices are switched off before Reset, so no new one is requested for an item that the
        // subclass is just removing.
        m_pParameter->SetMode(0);
        m_pParameter->SetReaction(nullptr, 0, 0);
    }
    Reset(asDevice(boundRecord(m_pParameter)));
    return 1;
}

CString CPDevice::GetName(CDescribe* record)
{
    if (CDescribeOfIUDevice* device = asDevice(record))
        return CString(std::string(fieldText(device->name)));
    return CParameterTraceAble::GetName(record);
}

BOOL CPDevice::ioCreate(CDescribeOfIUDevice* record)
{
    if (!(m_Flags & FlagCreated) && record) {
        // Name and attribute are filled in before CreateDeviceItem so that the subclass can draw
        // from them. The flag follows the call, so it is still clear while the subclass runs.
        m_Name = CString(std::string(fieldText(record->name)));
        m_Attr = record->reserved320;
        if (m_pCmdDevice)
            m_pCmdDevice->CreateDeviceItem(this);
        m_Flags |= FlagCreated;
    }
    return (m_Flags & FlagCreated) != 0;
}

BOOL CPDevice::ioRelease(CDescribeOfIUDevice*)
{
    if (m_Flags & FlagCreated) {
        if (!m_pCmdDevice) {
            ReportUlvoError(kNoCmdDevice.data(), nullptr, 3);
        } else {
            // The destructor leads here, and an exception leaving a destructor would end the
            // process. Catching it also lets the created flag be cleared, so the release is not
            // tried twice.
            try {
                m_pCmdDevice->ReleaseDeviceItem(this);
            } catch (...) {
                ReportUlvoError(kReleaseFailed.data(), nullptr, 4);
            }
        }
        m_Flags &= ~FlagCreated;
    }
    return (m_Flags & FlagCreated) == 0;
}

int CPDevice::ioInit(CDescribeOfIUDevice* record)
{
    if (!record)
        return 1;
    // The bits add up, so the subclass gets one call for both changes: a new name and a new
    // attribute together give 1 | 4 = 5.
    unsigned changes = 0;
    const CString name = CString(std::string(fieldText(record->name)));
    if (name != m_Name) {
        m_Name = name;
        changes |= DeviceItemNameChanged;
    }
    if (record->reserved320 != m_Attr) {
        m_Attr = record->reserved320;
        changes |= DeviceItemAttrChanged;
    }
    if (changes) {
        m_Flags |= FlagCreated;
        if (m_pCmdDevice)
            m_pCmdDevice->ModifyDeviceItem(this, changes);
    }
    return 1;
}

BOOL CPDevice::ioCompare(CDescribeOfIUDevice* record)
{
    // A null record counts as different; ioInit, which is called next in that case, ignores it.
    return record && m_Name.view() == fieldText(record->name) && m_Attr == record->reserved320;
}

void CPDevice::ioInvalidate(CDescribeOfIUDevice* record)
{
    if ((m_Flags & FlagCreated) && !ioCompare(record))
        ioInit(record);
}

void CPDevice::OnEvent(const CValueEvent& event)
{
    const auto state = static_cast<EStateIUDevice>(static_cast<std::int32_t>(event.m_Value));
    // The type word has the event's state in its low byte and the extra part above it: state 1
    // with extra 0 gives 1, state 1 with extra 2 gives 0x201.
    const auto type = static_cast<std::uint16_t>(std::uint8_t(event.m_State) | (event.m_Extra << 8));
    // The same event delivered again is dropped; it must match in time, state and type to count as
    // the same.
    if (m_Event.m_Time == event.m_Time && m_Event.m_State == state && m_Event.m_Type == type)
        return;
    // Time 0 means that no event has been stored yet. The test has to come before the new time is
    // written. A repeated 16 with a later time updates m_Event but does not reach OnNewEvent.
    const bool first = m_Event.m_Time == 0;
    const bool changed = m_Event.m_State != state;
    m_Event.m_Time = event.m_Time;
    m_Event.m_State = state;
    m_Event.m_Type = type;
    if (first || changed)
        OnNewEvent();
}

void CPDevice::OnNewEvent() {}

CString CPDevice::GetState()
{
    const EStateIUDevice state = m_Event.m_Time == 0 ? EStateIUDevice{-1} : m_Event.m_State;
    return CreateNameStateIUDevice(state);
}

void CPDevice::OnChangeProperty(CDescribeOfIUDevice* record)
{
    if (!record || !m_pParameter)
        return;
    // The first usable record creates the item; later ones are compared with the stored name and
    // attribute, so a notice about other fields leaves the subclass alone.
    if (m_Flags & FlagSet)
        ioInvalidate(record);
    else
        Set(record);
}

BOOL CPDevice::Set(CDescribeOfIUDevice* record)
{
    ioCreate(record);
    if ((m_Flags & FlagCreated) && !(m_Flags & FlagSet))
        m_Flags |= FlagSet;
    return (m_Flags & FlagCreated) && (m_Flags & FlagSet);
}

int CPDevice::Reset(CDescribeOfIUDevice* record)
{
    ioRelease(record);
    m_Flags &= ~FlagSet;
    return 1;
}

void CPDevice::CommandDevice(const EStateIUDevice& state)
{
    // The cast through int32 keeps the bit pattern of a negative state, and OnEvent casts it back
    // the same way.
    CValueEvent event(_Now(), static_cast<std::uint32_t>(static_cast<std::int32_t>(state)), 1, 0);
    Fire(event);
}

// ---------------------------------------------------------------------------------------------
// CPDeviceOfMine

CPDeviceOfMine::~CPDeviceOfMine() = default;

void CPDeviceOfMine::OnNewEvent()
{
    if (m_pCmdDevice) {
        if (static_cast<std::int32_t>(m_Event.m_State) == DeviceStateActivate) {
            // The answer is fired only when the command device reports success, so the sender of
            // 16 sees 17 after the window was handled, not before. Hiding works alike with 18 and
            // 19.
            if (m_pCmdDevice->OnActivateDevice(this))
                CommandDevice(EStateIUDevice{DeviceStateActivated});
        } else if (static_cast<std::int32_t>(m_Event.m_State) == DeviceStateHide) {
            if (m_pCmdDevice->OnDeactivateDevice(this))
                CommandDevice(EStateIUDevice{DeviceStateHidden});
        }
    }
    CPDevice::OnNewEvent();
}

// ---------------------------------------------------------------------------------------------
// CPStation

CPStation::CPStation(ICmdDevice* cmdDevice, const unsigned& station) : CParameterTraceAble(cmdDevice), m_Station(station)
{
}

CPStation::~CPStation() { Release(); }

int CPStation::AfterCreate(void* user)
{
    if (!m_pParameter)
        return 0;
    m_pParameter->SetMode(ParamModeProperty);
    ICmdDevice::CNotifyInformation channel;
    if (!m_pCmdDevice || !m_pCmdDevice->GetNotifyChanalStation(channel))
        return 0;
    m_pParameter->SetReaction(channel.m_hWnd, channel.m_Message, reinterpret_cast<UINT_PTR>(this));
    return CParameterTraceAble::AfterCreate(user);
}

int CPStation::AfterOpen()
{
    CDescribeOfStation* record = asStation(boundRecord(m_pParameter));
    // This tells the command device the level unconditionally, even if it equals the stored one.
    // The call after it then normally finds the levels equal and does nothing.
    ioInit(record);
    OnChangeProperty(record);
    return 1;
}

int CPStation::BeforeRelease()
{
    if (m_pParameter) {
        m_pParameter->SetMode(0);
        m_pParameter->SetReaction(nullptr, 0, 0);
    }
    return 1;
}

CString CPStation::GetName(CDescribe* record)
{
    if (CDescribeOfStation* station = asStation(record))
        return CString(std::string(fieldText(station->name)));
    return CParameterTraceAble::GetName(record);
}

int CPStation::ioInit(CDescribeOfStation* record)
{
    if (!record)
        return 1;
    // Stored before the callback, so code that OnModifyLevelAccess runs already sees the new level
    // in this item, and a repeated notice with that level compares equal.
    m_Level = record->levelAccess;
    if (m_pCmdDevice)
        m_pCmdDevice->OnModifyLevelAccess(m_Level);
    return 1;
}

BOOL CPStation::ioCompare(CDescribeOfStation* record) { return record && record->levelAccess == m_Level; }

void CPStation::ioInvalidate(CDescribeOfStation* record)
{
    // Only the level is compared: renaming the station does not cause the device list to be
    // filtered again.
    if (!ioCompare(record))
        ioInit(record);
}

void CPStation::OnChangeProperty(CDescribeOfStation* record)
{
    if (record)
        ioInvalidate(record);
}

// ---------------------------------------------------------------------------------------------
// CFilterEnableDevice

CFilterEnableDevice::CFilterEnableDevice(const CGID_IUDevice& gidThis, CDescribeOfStation* station)
    : m_pStation(station), m_GidThis(gidThis)
{
}

ULONG CFilterEnableDevice::AddRef() { return ++m_Refs; }

ULONG CFilterEnableDevice::Release()
{
    // The count starts at 1 for the creator. The result is held in a local because the members are
    // gone after the delete.
    const ULONG left = --m_Refs;
    if (left == 0)
        delete this;
    return left;
}

int CFilterEnableDevice::IsAccept(CDescribe* record)
{
    const CDescribeOfIUDevice* device = asDevice(record);
    if (!device)
        return 0;
    // An empty own identifier must match nothing, or a record with an empty identifier would pass
    // as the host's device.
    const bool own = !m_GidThis.IsEmpty() && device->gid == m_GidThis;
    if (!own && static_cast<std::int32_t>(device->type) != 1)
        return 0;
    // The host's own device is excused from the type test only; this check and the ones below hold
    // for it too.
    if (!device->isEnableExecute || !device->isEnableWork())
        return 0;
    if (!m_pStation)
        return own && device->permission.IsCompatible();
    if (!device->permission.IsCompatible(m_pStation))
        return 0;
    // The level is read from the live record at each call, so applying the same filter again after
    // a change uses the new level. A station at 2 is refused a device that requires 3 and accepted
    // for one that requires 2.
    return m_pStation->levelAccess >= device->levelAccess;
}

// ---------------------------------------------------------------------------------------------
// CListDevice::CRecord

int CListDevice::CRecord::Create(void* owner)
{
    const CDescribeOfIUDevice* device = asDevice(m_pDescribe);
    if (device && owner) {
        // The identifier is kept in the item itself so that Release can unregister the device
        // without needing the record.
        m_Data = device->gid.AsValue();
        m_Aux = 1;
        if (m_pHost)
            m_pHost->RegisterDevice(device->gid);
    } else {
        m_Data = 0;
        m_Aux = 0;
    }
    // Only the item's two words change, never the record: committing it would tell every other
    // view of the list of a change that is none, and from here (this view's proxy locked, then
    // the other's while it is told) in the opposite order to another command device's list doing
    // the same, when two of them live on one thread.
    WriteItem();
    return 1;
}

int CListDevice::CRecord::Release(void*)
{
    // The mark is set only by a Create that had a device and an owner, so items without it
    // unregister nothing.
    if (m_Aux && m_pHost) {
        CGID_IUDevice gid;
        gid.AsRef() = m_Data;
        if (!gid.IsEmpty())
            m_pHost->UnregisterDevice(gid);
    }
    // Clearing both words makes a second Release of the same item harmless to the device map.
    m_Data = 0;
    m_Aux = 0;
    // As in Create: the item's words only, no commit of the record.
    WriteItem();
    return 0;
}

void CListDevice::CRecord::OnAdded(void* owner)
{
    if (m_pDescribe)
        Create(owner);
}

// Nothing to do: a registered device hears of record changes through its own parameter and updates
// its item from there.
void CListDevice::CRecord::OnChanged(void*) {}

void CListDevice::CRecord::OnDeleted(void* owner) { Release(owner); }

} // namespace DeviceAids_ICmdDevice
