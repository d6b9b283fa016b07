// The device frame as command device: the device items of its sub-menu and tool bar.
#include "param_wizard/uidevice/uideviceframewindowimpl.h"

#include "param_wizard/uidevice/datetimestatusbar.h"
#include "runtime/aids/notices.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/components/iudevice.h"
#include "tracing/tracer.h"

#include <algorithm>
#include <set>

namespace {

using runtime::detail::cp1251;
constexpr auto kNoDevices = cp1251(u8"Нет доступных инструментов");
constexpr auto kStartDevice = cp1251(u8"Запустить устройство <%s>");
constexpr auto kNoCommandLeft = cp1251(u8"Устройство <%s> не добавлено в меню инструментов: все 64 команды заняты");
constexpr UINT kPopupFlag = 0x0010; // MF_POPUP in the flags word of WM_MENUSELECT

// Stands in for the devices while none is listed. It carries the first device id, so
// startsWithDevice still recognises the pop-up; being disabled is what tells it from a real device
// that holds 34000.
deviceaids::MenuItem placeholder()
{
    deviceaids::MenuItem item;
    item.id = CUIDeviceFrameWindowImpl::IdFirstDevice;
    item.text = kNoDevices.data();
    item.enabled = false;
    return item;
}

bool startsWithDevice(const deviceaids::MenuPopup& popup)
{
    return !popup.items.empty() && !popup.items.front().separator &&
           CUIDeviceFrameWindowImpl::IsDeviceCommand(popup.items.front().id);
}

} // namespace

CUIDeviceFrameWindowImpl::CUIDeviceFrameWindowImpl() = default;

CUIDeviceFrameWindowImpl::~CUIDeviceFrameWindowImpl()
{
    // The command device's items call back into this object: they go while it is whole.
    ReleaseCmdDeviceImp();
}

bool CUIDeviceFrameWindowImpl::IsOwnDevice(const CPDevice* item) const
{
    return !m_GidThis.IsEmpty() && item->m_Gid == m_GidThis;
}

// Searches from the left at each call and returns a pointer into m_Menu, which is good until the
// pop-ups are replaced. The position is written only when a pop-up is found.
deviceaids::MenuPopup* CUIDeviceFrameWindowImpl::GetDeviceMenu(unsigned* position)
{
    for (std::size_t i = 0; i < m_Menu.popups.size(); ++i) {
        if (startsWithDevice(m_Menu.popups[i])) {
            if (position)
                *position = static_cast<unsigned>(i);
            return &m_Menu.popups[i];
        }
    }
    return nullptr;
}

// Gives the lowest id that no listed device holds, so an id given back is used again: with 34000
// and 34002 taken the answer is 34001. Devices without a command hold NoCommand, which lies
// outside the range and blocks nothing.
unsigned CUIDeviceFrameWindowImpl::FreeCommand() const
{
    std::set<unsigned> taken;
    for (const auto& [gid, item] : m_Devices)
        if (item != nullptr)
            taken.insert(item->m_IdCommand);
    for (unsigned id = IdFirstDevice; id <= IdLastDevice; ++id)
        if (!taken.count(id))
            return id;
    return NoCommand;
}

bool CUIDeviceFrameWindowImpl::GetToolTipText(unsigned id, CString& text) const
{
    if (!IsDeviceCommand(id))
        return false;
    CPDevice* item = GetDeviceByExternData(id);
    if (!item)
        return false;
    text.Format(kStartDevice.data(), item->GetName().GetString());
    // A hint of 80 or more characters is cut to 79, which leaves one place for the terminator
    // within MaxToolTip.
    if (static_cast<std::size_t>(text.GetLength()) > MaxToolTip - 1)
        text = text.Left(static_cast<int>(MaxToolTip - 1));
    return true;
}

// This and the next two methods name the window and the first message number of a group of
// notices. ProcessWindowMessage tells the kinds apart by their distance from it, as 1430 is a
// change in the device list, so both must use the same constants.
BOOL CUIDeviceFrameWindowImpl::GetNotifyChanalListDevice(CNotifyInformation& info)
{
    info.m_hWnd = GetSafeHwnd();
    info.m_Message = MessageListDevice;
    return TRUE;
}

BOOL CUIDeviceFrameWindowImpl::GetNotifyChanalDevice(CNotifyInformation& info)
{
    info.m_hWnd = GetSafeHwnd();
    info.m_Message = MessageDevice;
    return TRUE;
}

BOOL CUIDeviceFrameWindowImpl::GetNotifyChanalStation(CNotifyInformation& info)
{
    info.m_hWnd = GetSafeHwnd();
    info.m_Message = MessageStation;
    return TRUE;
}

// Gives the device an id, then a menu item, then a button. Without a device sub-menu the id stays
// as it was, and the range check below then keeps a device without a command off the tool bar.
void CUIDeviceFrameWindowImpl::CreateDeviceItem(CPDevice* item)
{
    if (!item || IsOwnDevice(item))
        return;
    unsigned position = 0;
    deviceaids::MenuPopup* menu = GetDeviceMenu(&position);
    if (menu) {
        // Ids are given out only through the device sub-menu; a 65th device gets none.
        const unsigned id = FreeCommand();
        item->m_IdCommand = id;
        if (id == NoCommand) {
            // The menu has room for 64 devices; the others stay startable elsewhere, and the
            // trace says which one was left out.
            CString text;
            text.Format(kNoCommandLeft.data(), item->GetName().GetString());
            ulvo::Tracer::traceCommonPage(text.GetString(), ulvo::TraceColor(255));
            return;
        }
        // The placeholder and the first device share the id 34000, so the placeholder must go
        // before the device's item is added, or two items would answer to one command. The
        // disabled state makes sure that no real device is erased.
        if (id == IdFirstDevice && menu->items.front().id == IdFirstDevice && !menu->items.front().enabled)
            menu->items.erase(menu->items.begin());
        menu->enabled = true;
        deviceaids::MenuItem entry;
        entry.id = id;
        entry.text = item->m_Name;
        menu->items.push_back(entry);
    }
    if (m_HasToolBar && IsDeviceCommand(item->m_IdCommand))
        m_ToolBar.push_back({item->m_IdCommand, item->GetName(), 0});
    OnStateChanged();
}

// Only a changed name matters here. The id stays the same, and through it both the menu item and
// the button are found and given the new text.
void CUIDeviceFrameWindowImpl::ModifyDeviceItem(CPDevice* item, const unsigned& changes)
{
    if (!item || IsOwnDevice(item) || !(changes & DeviceItemNameChanged) || !IsDeviceCommand(item->m_IdCommand))
        return;
    if (deviceaids::MenuPopup* menu = GetDeviceMenu()) {
        const int at = menu->Find(item->m_IdCommand);
        if (at >= 0)
            menu->items[static_cast<std::size_t>(at)].text = item->m_Name;
    }
    for (ToolButton& button : m_ToolBar)
        if (button.id == item->m_IdCommand)
            button.text = item->GetName();
    OnStateChanged();
}

void CUIDeviceFrameWindowImpl::ReleaseDeviceItem(CPDevice* item)
{
    if (!item || IsOwnDevice(item) || !IsDeviceCommand(item->m_IdCommand))
        return;
    // The id is kept aside because the item loses it at once, while the menu item and the button
    // are still to be found by it. From then on FreeCommand counts it as free.
    const unsigned id = item->m_IdCommand;
    item->m_IdCommand = NoCommand;
    unsigned position = 0;
    if (deviceaids::MenuPopup* menu = GetDeviceMenu(&position)) {
        menu->Remove(id);
        // When the last device item has gone the pop-up no longer begins with a device id, and
        // GetDeviceMenu would not find it for the next device. The placeholder goes in front of
        // whatever other items remain.
        if (!startsWithDevice(*menu)) {
            menu->items.insert(menu->items.begin(), placeholder());
            menu->enabled = false;
        }
    }
    m_ToolBar.erase(std::remove_if(m_ToolBar.begin(), m_ToolBar.end(),
                                   [id](const ToolButton& button) { return button.id == id; }),
                    m_ToolBar.end());
    OnStateChanged();
}

// Acts on the frame's own device and answers FALSE for others. A hidden window is shown first and
// a minimised one then restored, so that the window brought to the foreground is one the user can
// see.
BOOL CUIDeviceFrameWindowImpl::ActivateDevice(CPDevice* item)
{
    if (!item || !IsOwnDevice(item) || !IsWindow())
        return FALSE;
    if (!IsWindowVisible())
        ShowWindow(SW_SHOW);
    if (IsIconic())
        ShowWindow(SW_RESTORE);
    SetForegroundWindow();
    return TRUE;
}

BOOL CUIDeviceFrameWindowImpl::DeactivateDevice(CPDevice* item)
{
    if (!item || !IsOwnDevice(item) || !IsWindow())
        return FALSE;
    ShowWindow(SW_HIDE);
    return TRUE;
}

void CUIDeviceFrameWindowImpl::OnModifyLevelAccess(ERTLevelAccess level)
{
    m_Level = level;
    ICmdDeviceImp::OnModifyLevelAccess(level);
}

// A message answered here returns true and ends here. The cases that break, among them creation
// and destruction, do their part and then go on to the base frame.
bool CUIDeviceFrameWindowImpl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_CREATE:
        // The own identifier is needed before the command device is made at
        // MessageDeviceInitialized: while it is empty IsOwnDevice answers false, and the frame
        // would list itself among the devices to start.
        if (IIUDeviceImp* device = ThreadDevice()) {
            CDescribeOfIUDevice* record = nullptr;
            if (device->GetDescribe(&record) && record)
                m_GidThis = record->gid;
        }
        break;
    case WM_DESTROY:
        // The items are released before the queue is drained, so notices posted up to the release
        // are caught too. Both steps need the window handle, which is still valid during
        // WM_DESTROY.
        ReleaseCmdDeviceImp();
        // Notices already on their way carry blocks of the items just released.
        deviceaids::DrainParameterNotices(GetSafeHwnd(), MessageDevice);
        deviceaids::DrainParameterNotices(GetSafeHwnd(), MessageStation);
        break;
    case MessageDeviceInitialized:
        CreateCmdDeviceImp();
        if (CPStation* station = Station())
            OnModifyLevelAccess(station->m_Level);
        break;
    case MessageActivateFrame:
        if (!m_GidThis.IsEmpty())
            CommandDevice(m_GidThis, EStateIUDevice{DeviceStateActivate});
        break;
    case WM_MENUSELECT: {
        const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
        const unsigned flags = static_cast<unsigned>(wParam >> 16);
        CString text;
        // For an entry that opens a pop-up the low word is a position and not a command id, so it
        // must not be looked up. Without a status bar or a hint the message goes on to the base.
        if (m_pStatusBar && !(flags & kPopupFlag) && GetToolTipText(id, text)) {
            m_pStatusBar->SetSimple(true);
            m_pStatusBar->SetSimpleText(text);
            result = 1;
            return true;
        }
        break;
    }
    case WM_COMMAND: {
        const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
        // A device id is consumed even when no device holds it, as with the placeholder's 34000,
        // so it does not reach the base frame.
        if (IsDeviceCommand(id)) {
            if (CPDevice* item = GetDeviceByExternData(id))
                CommandDevice(item, EStateIUDevice{DeviceStateActivate});
            result = 0;
            return true;
        }
        break;
    }
    case MessageListDevice:
    case MessageListDevice + 4:
        result = OnListDevAdd(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
        return true;
    case MessageListDevice + 1:
        result = OnListDevChg(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
        return true;
    case MessageListDevice + 2:
    case MessageListDevice + 3:
        result = OnListDevDel(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
        return true;
    case MessageDevice:
        result = OnDeviceChgProperty(reinterpret_cast<CPDevice*>(wParam), reinterpret_cast<CDescribeOfIUDevice*>(lParam));
        return true;
    case MessageDevice + 3:
        result = OnDeviceEvent(reinterpret_cast<CPDevice*>(wParam), reinterpret_cast<CValueEvent*>(lParam));
        return true;
    case MessageStation:
        result = OnStationChgProperty(reinterpret_cast<CPStation*>(wParam), reinterpret_cast<CDescribeOfStation*>(lParam));
        return true;
    default: break;
    }
    return CDeviceFrameWindowImpl::ProcessWindowMessage(message, wParam, lParam, result);
}
