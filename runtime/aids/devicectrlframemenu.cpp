// The device host frame's tools menu: one item per tool the user may start.
#include "runtime/aids/devicectrlframe.h"

#include "runtime/cp1251literal.h"
#include "runtime/report.h"

#include <set>

namespace {

using runtime::detail::cp1251;
constexpr auto kNoTools = cp1251(u8"Нет доступных инструментов");
constexpr auto kExceptionMenuTools = cp1251(u8"Искл.ситуация IDeviceCtrlFrame::GetMenuTools");
constexpr auto kExceptionCreateItem = cp1251(u8"Искл.ситуация IDeviceCtrlFrame::CreateDeviceItem");
constexpr auto kExceptionModifyItem = cp1251(u8"Искл.ситуация IDeviceCtrlFrame::ModifyDeviceItem");
constexpr auto kExceptionReleaseItem = cp1251(u8"Искл.ситуация IDeviceCtrlFrame::ReleaseDeviceItem");
constexpr auto kNoFreeCommand = cp1251(u8"Нет свободного пункта в меню инструментов");
constexpr auto kStartTool = cp1251(u8"Запустить \"%s\"");

// Stands in the menu while no tool has an item. Its tool command 34000 keeps the pop-up
// recognisable for GetMenuTools, which looks at the first item.
deviceaids::MenuItem placeholder()
{
    deviceaids::MenuItem item;
    item.id = IDeviceCtrlFrame::IdFirstToolCommand;
    item.text = kNoTools.data();
    item.enabled = false;
    return item;
}

// The test for an empty pop-up must come first, because front() needs an item.
bool startsWithTool(const deviceaids::MenuPopup& popup)
{
    return !popup.items.empty() && !popup.items.front().separator &&
           IDeviceCtrlFrame::IsValidMenuCommandDevice(popup.items.front().id);
}

} // namespace

BOOL IDeviceCtrlFrame::IsValidMenuCommandDevice(const unsigned& id)
{
    return id >= IdFirstToolCommand && id <= IdLastToolCommand;
}

// The position is written only when a pop-up is found. The pointer leads into m_Menu, so it holds
// only until the list of pop-ups changes.
deviceaids::MenuPopup* IDeviceCtrlFrame::GetMenuTools(unsigned* position)
{
    try {
        for (std::size_t i = 0; i < m_Menu.popups.size(); ++i) {
            if (startsWithTool(m_Menu.popups[i])) {
                if (position)
                    *position = static_cast<unsigned>(i);
                return &m_Menu.popups[i];
            }
        }
    } catch (...) {
        ReportUlvoError(kExceptionMenuTools.data(), nullptr, 3);
    }
    return nullptr;
}

// Gaps are filled first: with 34000 and 34002 taken, the answer is 34001. Items that carry
// NoToolCommand do not matter, as that value is outside the range searched.
unsigned IDeviceCtrlFrame::GetFreeIdCommand() const
{
    if (m_Devices.empty())
        return IdFirstToolCommand;
    std::set<unsigned> taken;
    for (const auto& [gid, item] : m_Devices)
        taken.insert(item->m_IdCommand);
    for (unsigned id = IdFirstToolCommand; id <= IdLastToolCommand; ++id)
        if (!taken.count(id))
            return id;
    return NoToolCommand;
}

// The range is checked first, so NoToolCommand finds nothing although several items may carry it.
IDeviceCtrlFrame::CPDevice* IDeviceCtrlFrame::GetDeviceByCommand(unsigned id) const
{
    return IsValidMenuCommandDevice(id) ? GetDeviceByExternData(id) : nullptr;
}

void IDeviceCtrlFrame::DrawMenuBar() { Invalidate(); }

BOOL IDeviceCtrlFrame::IsCommandEnabled(const deviceaids::MenuItem& item) const
{
    if (item.separator)
        return FALSE;
    // For tool commands the stored enabled flag does not count, only whether an item holds the
    // command. The placeholder's 34000 has no holder and shows as disabled; so does 34064, which
    // GetDeviceByCommand rejects.
    if (item.id >= IdFirstToolCommand && item.id <= IdLastToolCommand + 1)
        return OnUpdateViewDevice(item.id);
    return item.enabled;
}

void IDeviceCtrlFrame::CreateDeviceItem(CPDevice* item)
{
    // The tool gets no entry for itself in its own menu.
    if (!IsWindow() || !item || item->m_Gid == m_GidThis)
        return;
    try {
        deviceaids::MenuPopup* tools = GetMenuTools();
        const unsigned id = GetFreeIdCommand();
        // Stored before the menu is looked at, so the item has its command even when there is no
        // tools pop-up.
        item->m_IdCommand = id;
        if (id == NoToolCommand) {
            // Every tool command is taken: the tool is kept without a menu item.
            item->Trace(kNoFreeCommand.data());
            return;
        }
        if (!tools)
            return;
        // When 34000 is free and still heads the menu, that entry can only be the placeholder. The
        // first tool thus replaces it; a second tool gets 34001 and is simply appended. If 34000
        // became free while 34001 stayed, the front is 34001 and nothing is erased.
        if (id == IdFirstToolCommand && startsWithTool(*tools) && tools->items.front().id == IdFirstToolCommand)
            tools->items.erase(tools->items.begin());
        deviceaids::MenuItem entry;
        entry.id = id;
        entry.text = item->m_Name;
        tools->items.push_back(entry);
        tools->enabled = true;
        DrawMenuBar();
    } catch (...) {
        ReportUlvoError(kExceptionCreateItem.data(), nullptr, 3);
    }
}

void IDeviceCtrlFrame::ModifyDeviceItem(CPDevice* item, const unsigned& changes)
{
    if (!IsWindow() || !item || item->m_Gid == m_GidThis)
        return;
    try {
        // Only a new name affects the menu, and a tool kept without a command has no entry to
        // rename.
        if (!IsValidMenuCommandDevice(item->m_IdCommand) || !(changes & DeviceItemNameChanged))
            return;
        deviceaids::MenuPopup* tools = GetMenuTools();
        if (!tools)
            return;
        // A negative position means that the pop-up has no entry for this command.
        const int at = tools->Find(item->m_IdCommand);
        if (at >= 0)
            tools->items[at].text = item->m_Name;
        tools->enabled = true;
        DrawMenuBar();
    } catch (...) {
        ReportUlvoError(kExceptionModifyItem.data(), nullptr, 3);
    }
}

void IDeviceCtrlFrame::ReleaseDeviceItem(CPDevice* item)
{
    if (!IsWindow() || !item || item->m_Gid == m_GidThis)
        return;
    try {
        if (!IsValidMenuCommandDevice(item->m_IdCommand))
            return;
        deviceaids::MenuPopup* tools = GetMenuTools();
        if (!tools)
            return;
        tools->Remove(item->m_IdCommand);
        // After the last tool the pop-up would be empty and GetMenuTools could not find it again,
        // so later tools would get no entry. With 34000 and 34001 present, removing 34000 leaves
        // 34001 in front and no placeholder is needed.
        if (!startsWithTool(*tools))
            tools->items.insert(tools->items.begin(), placeholder());
        DrawMenuBar();
    } catch (...) {
        ReportUlvoError(kExceptionReleaseItem.data(), nullptr, 3);
    }
}

void IDeviceCtrlFrame::OnMenuSelect(UINT item, UINT, HMENU)
{
    // Stays empty for other commands and for the placeholder, which clears the hint of the item
    // selected before.
    CString text;
    if (IsValidMenuCommandDevice(item)) {
        if (CPDevice* device = GetDeviceByCommand(item))
            text.Format(kStartTool.data(), device->GetName().GetString());
    }
    SetMessageText(text);
}

void IDeviceCtrlFrame::OnViewDevice(unsigned id) { CommandDevice(id, EStateIUDevice{DeviceStateActivate}); }

BOOL IDeviceCtrlFrame::OnUpdateViewDevice(unsigned id) const { return GetDeviceByCommand(id) != nullptr; }
