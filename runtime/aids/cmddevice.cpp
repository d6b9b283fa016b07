// The command device: device items, the filtered device list, commands and notice handlers.
#include "runtime/aids/cmddevice.h"

#include "dataserver/store/ulvolistofitems.h"
#include "dataserver/store/ulvoparameter.h"
#include "platform/ui/messagebox.h"
#include "runtime/aids/accessdialogs.h"
#include "runtime/aids/descfinder.h"
#include "runtime/aids/notices.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/dllloaders.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "runtime/events/valueevent.h"
#include "tracing/tracer.h"

using namespace DeviceAids_ICmdDevice;

namespace {
using runtime::detail::cp1251;
// Converted at compile time from UTF-8 literals to code page 1251, so the handlers below can hand
// data() straight to ReportUlvoError without building a string inside a catch block.
constexpr auto kExceptionOnListDevAdd = cp1251(u8"Искл.ситуация ICmdDeviceImp::OnListDevAdd");
constexpr auto kExceptionOnListDevChg = cp1251(u8"Искл.ситуация ICmdDeviceImp::OnListDevChg");
constexpr auto kExceptionOnListDevDel = cp1251(u8"Искл.ситуация ICmdDeviceImp::OnListDevDel");
constexpr auto kExceptionOnDeviceEvent = cp1251(u8"Искл.ситуация ICmdDeviceImp::OnDeviceEvent");
constexpr auto kExceptionCaption = cp1251(u8"Исключение");
} // namespace

// The list exists from construction on, but ReleaseCmdDeviceImp deletes it; CreateCmdDeviceImp
// makes a new one when it finds the pointer null, so create and release can alternate.
ICmdDeviceImp::ICmdDeviceImp() : m_pListDevice(new CListDevice) {}

ICmdDeviceImp::~ICmdDeviceImp()
{
    // The subclass is gone: items that are still here must not call back into it.
    for (auto& [gid, item] : m_Devices) {
        item->m_pCmdDevice = nullptr;
        item->m_Flags &= ~(CParameterTraceAble::FlagCreated | CParameterTraceAble::FlagSet);
    }
    // The station item loses its back pointer for the same reason, before the release below
    // deletes it.
    if (m_pStation)
        m_pStation->m_pCmdDevice = nullptr;
    ICmdDeviceImp::ReleaseCmdDeviceImp();
}

// Finds the number of the station this process runs as: the registration info wins when present,
// otherwise the current user number is used. On false, `station` is left untouched.
bool ICmdDeviceImp::OwnStation(unsigned& station)
{
    if (const CRegInfoStation* info = CGID_UserUlvo::sm_pInfoThis) {
        station = static_cast<unsigned>(info->Ид);
        return true;
    }
    const std::uint16_t user = CGID_UserUlvo::CurUserUlvo;
    // 0xFFFF means there is no number to use; another value, say 7, is returned as station 7.
    if (user == 0xFFFF)
        return false;
    station = user;
    return true;
}

// Builds the station item, then opens the filtered device list. The result is TRUE even when no
// station or notice channel was found, so callers cannot read success of those steps from it.
BOOL ICmdDeviceImp::CreateCmdDeviceImp()
{
    if (!m_pListDevice)
        m_pListDevice = new CListDevice;
    CDescribeOfStation* station = nullptr;
    unsigned number = 0;
    // An existing station item is kept on a repeated call. A new one stays in m_pStation even when
    // its record is not found; it is then just not created on a record.
    if (!m_pStation && OwnStation(number)) {
        m_pStation = new CPStation(this, number);
        CDescFinderBase finder;
        station = finder.FindStation(number);
        if (station)
            m_pStation->Create(station, this);
    }
    // The filter needs the station record also when the block above was skipped because the item
    // already existed. The record may still be null here, and the filter is then built with null.
    if (m_pStation && !station) {
        CDescFinderBase finder;
        station = finder.FindStation(m_pStation->m_Station);
    }
    auto* filter = new CFilterEnableDevice(m_GidThis, station);
    CNotifyInformation channel;
    if (GetNotifyChanalListDevice(channel)) {
        m_pListDevice->Create(CGID_List::GetGID_ListOfIUDevice(), channel.m_hWnd, channel.m_Message, filter);
        // Without an opened list there is nothing to read records from; OnListNotice makes the
        // same check on m_pList before it uses the record.
        if (m_pListDevice->m_pList)
            m_pListDevice->SetRecord(new CListDevice::CRecord(this));
    }
    // Gives up this function's own hold on the filter, on both paths, so it is also let go when no
    // channel was given and no list received it.
    filter->Release();
    return TRUE;
}

// Can be called repeatedly: the pointers are nulled and the map is emptied, so a second call, such
// as the destructor's after an explicit release, finds nothing left to delete.
BOOL ICmdDeviceImp::ReleaseCmdDeviceImp()
{
    delete m_pStation;
    m_pStation = nullptr;
    if (m_pListDevice) {
        m_pListDevice->Release();
        delete m_pListDevice;
        m_pListDevice = nullptr;
    }
    UnregisterAll();
    return TRUE;
}

void ICmdDeviceImp::UnregisterAll()
{
    // Each item leaves the map before it is deleted, so a lookup made during its destruction
    // cannot find it, and no iterator is held across the delete.
    while (!m_Devices.empty()) {
        CPDevice* item = m_Devices.begin()->second;
        m_Devices.erase(m_Devices.begin());
        delete item;
    }
}

// ---- items

void ICmdDeviceImp::RegisterDevice(const CGID_IUDevice& gid)
{
    // An empty identifier or one already registered is ignored; the existing item stays, so
    // pointers to it remain valid.
    if (gid.IsEmpty() || m_Devices.count(gid.AsValue()))
        return;
    // The device whose identifier equals m_GidThis gets the special item class; the others get the
    // plain one. The map owns the item from the emplace until UnregisterDevice or UnregisterAll
    // deletes it.
    CPDevice* item =
        gid == m_GidThis ? new DeviceAids_ICmdDevice::CPDeviceOfMine(this, gid) : new CPDevice(this, gid);
    m_Devices.emplace(gid.AsValue(), item);
}

void ICmdDeviceImp::UnregisterDevice(const CGID_IUDevice& gid)
{
    auto it = m_Devices.find(gid.AsValue());
    if (it == m_Devices.end())
        return;
    CPDevice* item = it->second;
    m_Devices.erase(it);
    delete item;
}

CPDevice* ICmdDeviceImp::GetDeviceByGid(const CGID_IUDevice& gid) const
{
    if (gid.IsEmpty() || m_Devices.empty())
        return nullptr;
    auto it = m_Devices.find(gid.AsValue());
    return it == m_Devices.end() ? nullptr : it->second;
}

// The map is keyed by identifier, not by command id, so this is a linear scan. If two items share
// an id, the first in map order is returned.
CPDevice* ICmdDeviceImp::GetDeviceByExternData(const unsigned& id) const
{
    for (const auto& [gid, item] : m_Devices)
        if (item && item->m_IdCommand == id)
            return item;
    return nullptr;
}

// Compares addresses only and never dereferences `item`, so it can be asked about a pointer taken
// from a late notice whose item has already been deleted.
bool ICmdDeviceImp::HoldsItem(const CPDevice* item) const
{
    if (!item)
        return false;
    for (const auto& [gid, held] : m_Devices)
        if (held == item)
            return true;
    return false;
}

void ICmdDeviceImp::CommandDevice(const unsigned& id, const EStateIUDevice& state)
{
    CommandDevice(GetDeviceByExternData(id), state);
}

void ICmdDeviceImp::CommandDevice(const CGID_IUDevice& gid, const EStateIUDevice& state)
{
    CommandDevice(GetDeviceByGid(gid), state);
}

void ICmdDeviceImp::CommandDevice(const EStateIUDevice& state) { CommandDevice(GetDeviceByGid(m_GidThis), state); }

// The other overloads end here with the result of their lookup; a command for an unknown device
// arrives as null and is dropped silently.
void ICmdDeviceImp::CommandDevice(CPDevice* item, const EStateIUDevice& state)
{
    if (item)
        item->CommandDevice(state);
}

// ---- callbacks

BOOL ICmdDeviceImp::OnActivateDevice(CPDevice* item)
{
    // Only this object's own device reaches ActivateDevice; for other items the answer is FALSE.
    return item && item->m_Gid == m_GidThis ? ActivateDevice(item) : FALSE;
}

BOOL ICmdDeviceImp::OnDeactivateDevice(CPDevice* item)
{
    return item && item->m_Gid == m_GidThis ? DeactivateDevice(item) : FALSE;
}

void ICmdDeviceImp::OnModifyLevelAccess(ERTLevelAccess)
{
    if (m_pListDevice && m_pListDevice->m_pList)
        m_pListDevice->m_pList->ApplyFilter();
    ulvo::Tracer::traceThreadPage("ICmdDeviceImp::ModifyLevelAccess", ulvo::TraceColor{0});
}

// ---- notice handlers

int ICmdDeviceImp::OnDeviceChgProperty(CPDevice* item, CDescribeOfIUDevice* record)
{
    try {
        // The item must be the one the map holds for the record's device: a notice may outlive
        // its item.
        if (item && record && GetDeviceByGid(record->gid) == item)
            item->OnChangeProperty(record);
    } catch (...) {
        ReportUlvoError("ICmdDeviceImp::OnDeviceChgProperty", kExceptionCaption.data(), 3);
    }
    return 0;
}

// Takes ownership of the event block: a non-null event is freed here whether the item handled it,
// was no longer held, or threw.
int ICmdDeviceImp::OnDeviceEvent(CPDevice* item, CValueEvent* event)
{
    if (!event)
        return 0;
    try {
        if (HoldsItem(item))
            item->OnEvent(*event);
    } catch (...) {
        ReportUlvoError(kExceptionOnDeviceEvent.data(), nullptr, 3);
    }
    deviceaids::FreeEventBlock(event);
    return 0;
}

int ICmdDeviceImp::OnStationChgProperty(CPStation* item, CDescribeOfStation* record)
{
    try {
        if (item && record && item == m_pStation)
            item->OnChangeProperty(record);
    } catch (...) {
        ReportUlvoError("ICmdDeviceImp::OnStationChgProperty", kExceptionCaption.data(), 3);
    }
    return 0;
}

// Common path of the three list notices: checks the list, reads the row at `index` into the list's
// shared record, and calls `notify` only if that read succeeded. Exceptions end here and are
// reported under `what`.
template <class Notify>
int ICmdDeviceImp::OnListNotice(CListDevice* list, unsigned index, const char* what, Notify notify)
{
    try {
        // The pointer is compared with the current list before it is dereferenced, so a notice
        // still queued for a released list is ignored.
        if (!list || list != m_pListDevice || !list->m_pList)
            return 0;
        CListItemsEx_Base::CRecordBase* record = list->GetRecord();
        if (record && record->ReadItem(index))
            notify(*record);
    } catch (...) {
        ReportUlvoError(what, nullptr, 3);
    }
    return 0;
}

int ICmdDeviceImp::OnListDevAdd(CListDevice* list, unsigned index)
{
    return OnListNotice(list, index, kExceptionOnListDevAdd.data(),
                        [this](CListItemsEx_Base::CRecordBase& record) { record.OnAdded(this); });
}

int ICmdDeviceImp::OnListDevChg(CListDevice* list, unsigned index)
{
    return OnListNotice(list, index, kExceptionOnListDevChg.data(),
                        [this](CListItemsEx_Base::CRecordBase& record) { record.OnChanged(this); });
}

int ICmdDeviceImp::OnListDevDel(CListDevice* list, unsigned index)
{
    return OnListNotice(list, index, kExceptionOnListDevDel.data(), [this, list](CListItemsEx_Base::CRecordBase& record) {
        // The handler runs while the row is still in the list; removing it first would take away
        // the row the record was read from.
        record.OnDeleted(this);
        list->m_pList->RemoveItem(static_cast<int>(record.m_Index));
    });
}

// ---- level of access

void ICmdDeviceImp::ModifyLevelAccess()
{
    unsigned number = 0;
    if (!OwnStation(number))
        return;
    CDescFinderBase finder;
    CDescribeOfStation* station = finder.FindStation(number);
    if (!station)
        return;
    CDlgRequestPassword password(nullptr);
    if (password.DoModal() != IDOK)
        return;
    // The station's record is the data server's: read under the record lock, and written in place
    // under it with its write-back.
    int current = 0;
    {
        // The lock covers only the read and is dropped before the dialog opens, so other threads
        // do not wait on the record while the user decides.
        CRecordLockGuard hold;
        current = static_cast<int>(station->levelAccess);
    }
    CDlgChangeAccessLevel level(current, nullptr);
    // Accepts levels from 0 to LevelCount - 1. Choosing the current one, for example 2 when
    // `current` is 2, returns here without a write.
    if (level.DoModal() != IDOK || level.m_Level < 0 || level.m_Level >= CDlgChangeAccessLevel::LevelCount ||
        level.m_Level == current)
        return;
    CParameter subscriber;
    // The level is changed only once the subscription yields a parameter, since its Refresh is
    // what follows the change; otherwise the record keeps its old level.
    if (subscriber.Create(station, nullptr) && subscriber.m_pParameter) {
        CRecordLockGuard hold;
        station->levelAccess = static_cast<ERTLevelAccess>(level.m_Level);
        subscriber.m_pParameter->Refresh();
    }
    // Reached whether or not Create succeeded, and after the record lock has been dropped.
    subscriber.Release();
}
