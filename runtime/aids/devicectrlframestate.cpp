// The device host frame's window state: showing, hiding, the placement kept in the registry, the
// clock pane and the activation callbacks of the command device.
#include "runtime/aids/devicectrlframe.h"

#include "runtime/aids/devicectrlview_p.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/environment/projectenv.h"

#include <cstring>

namespace {

constexpr const char* kPlacementValue = "placement";
// Serves both as the size of the registry value and as the expected length field inside it.
constexpr DWORD kPlacementSize = sizeof(WINDOWPLACEMENT);

} // namespace

// ---- show state

BOOL IDeviceCtrlFrame::ShowWindow(int show)
{
    if (!m_hWnd)
        return FALSE;
    // The answer is the visibility before the call, as with the Windows function of that name, and
    // not success.
    const BOOL wasVisible = m_State.visible;
    Qt::WindowStates& states = m_State.states;
    switch (show) {
    // The minimised and maximised flags are kept, so a maximised window is still maximised when
    // SW_SHOW follows.
    case SW_HIDE: m_State.visible = false; break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        m_State.visible = true;
        // The maximised flag stays beside the minimised one. A maximised window that is minimised
        // has both; the first SW_RESTORE clears the minimised flag and gives maximised again, a
        // second one gives normal.
        states |= Qt::WindowMinimized;
        break;
    case SW_SHOWMAXIMIZED:
        m_State.visible = true;
        states = (states & ~Qt::WindowMinimized) | Qt::WindowMaximized;
        break;
    case SW_SHOWNORMAL:
        m_State.visible = true;
        states &= ~(Qt::WindowMinimized | Qt::WindowMaximized);
        break;
    case SW_RESTORE:
        // From minimised back to what it was before; otherwise to normal.
        m_State.visible = true;
        if (states & Qt::WindowMinimized)
            states &= ~Qt::WindowMinimized;
        else
            states &= ~Qt::WindowMaximized;
        break;
    default: m_State.visible = true; break; // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE, SW_SHOWDEFAULT
    }
    Invalidate();
    return wasVisible;
}

BOOL IDeviceCtrlFrame::IsWindowVisible() const { return m_hWnd && m_State.visible; }

BOOL IDeviceCtrlFrame::IsIconic() const { return m_hWnd && (m_State.states & Qt::WindowMinimized); }

BOOL IDeviceCtrlFrame::IsZoomed() const { return m_hWnd && (m_State.states & Qt::WindowMaximized); }

void IDeviceCtrlFrame::SetForegroundWindow()
{
    // Only a request: it goes out with the next snapshot and is then cleared.
    m_Foreground = true;
    Invalidate();
}

BOOL IDeviceCtrlFrame::GetWindowPlacement(WINDOWPLACEMENT* placement) const
{
    if (!m_hWnd || !placement)
        return FALSE;
    *placement = win::placementFromState(m_State);
    return TRUE;
}

BOOL IDeviceCtrlFrame::SetWindowPlacement(const WINDOWPLACEMENT* placement)
{
    if (!m_hWnd || !placement)
        return FALSE;
    // A placement that cannot be turned into a state is refused before the model is touched.
    const auto state = win::stateFromPlacement(*placement);
    if (!state)
        return FALSE;
    m_State = *state;
    m_ApplyPlacement = true;
    Invalidate();
    return TRUE;
}

// ---- activation callbacks

BOOL IDeviceCtrlFrame::ActivateDevice(CPDevice*)
{
    if (!IsWindow())
        return FALSE;
    // Two steps, because SW_SHOW leaves the minimised flag alone: a window both hidden and
    // minimised is first made visible and then restored.
    if (!IsWindowVisible())
        ShowWindow(SW_SHOW);
    if (IsIconic())
        ShowWindow(SW_RESTORE);
    SetForegroundWindow();
    return TRUE;
}

BOOL IDeviceCtrlFrame::DeactivateDevice(CPDevice*)
{
    if (!IsWindow())
        return FALSE;
    ShowWindow(SW_HIDE);
    return TRUE;
}

// ---- placement in the registry

bool IDeviceCtrlFrame::ReadStoredPlacement(WINDOWPLACEMENT& placement) const
{
    IIUDeviceImp* device = ThreadDeviceImp();
    CString key;
    if (!device || !device->GetRegEntry(key))
        return false;
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    reg.SelectTopic(key);
    const char zero[kPlacementSize] = {};
    // The default has the size of a real placement but consists of zeros; its length field is 0,
    // so it would fail the last check of this method.
    reg.m_Default.Assign(zero, kPlacementSize);
    reg.SelectVar(kPlacementValue);
    // The type and exact size must match before the copy, which reads kPlacementSize bytes.
    if (reg.m_Value.m_Type != REG_BINARY || reg.m_Value.m_Size != kPlacementSize)
        return false;
    std::memcpy(&placement, reg.m_Value.m_Data, kPlacementSize);
    return placement.length == kPlacementSize;
}

void IDeviceCtrlFrame::ActivateFrame(int)
{
    int show = SW_SHOWMAXIMIZED;
    WINDOWPLACEMENT placement{};
    // Both must succeed: a value of the right size whose content is refused by SetWindowPlacement
    // also ends in a maximised window.
    if (ReadStoredPlacement(placement) && SetWindowPlacement(&placement))
        show = static_cast<int>(placement.showCmd);
    ShowWindow(show);
    // Called directly because this method may run outside a message, where Dispatch would not send
    // the snapshot.
    UpdateView();
}

void IDeviceCtrlFrame::SavePlacement()
{
    // Without a device on the thread, or without its registry key, nothing is stored;
    // ReadStoredPlacement depends on the same key.
    IIUDeviceImp* device = ThreadDeviceImp();
    CString key;
    if (!device || !device->GetRegEntry(key))
        return;
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    reg.SelectTopic(key);
    const char zero[kPlacementSize] = {};
    reg.m_Default.Assign(zero, kPlacementSize);
    reg.SelectVar(kPlacementValue);
    WINDOWPLACEMENT placement{};
    placement.length = kPlacementSize;
    if (!GetWindowPlacement(&placement))
        return;
    // The whole structure is written as raw bytes, so a change of its layout or size makes
    // ReadStoredPlacement pass over values stored earlier.
    reg.m_Value.Assign(&placement, kPlacementSize);
    reg.Save();
}

// ---- clock pane

CString IDeviceCtrlFrame::TimeDateText(std::time_t when)
{
    std::tm local{};
    // The variant with a caller's buffer is used because frames on several threads may format the
    // time at once.
    if (!localtime_r(&when, &local))
        return CString();
    char text[128];
    // strftime answers 0 when text and terminator do not fit, which gives the empty string. In the
    // C locale the result looks like "14:05:09  03/07/24".
    const std::size_t n = std::strftime(text, sizeof text, "%X  %x", &local);
    return n ? CString(text, static_cast<int>(n)) : CString();
}

CString IDeviceCtrlFrame::TimeDateText() { return TimeDateText(std::time(nullptr)); }
