#pragma once
// CUIDeviceFrameWindowImpl: a device frame window (deviceframewindowimpl.h) that is also the
// viewer's command device (ICmdDeviceImp, DeviceAids). It lists the station's other running
// devices as items of its device sub-menu and buttons of its device tool bar, starts a device when
// its item is chosen (state 16), shows or hides its own window when the runtime activates or
// deactivates its device, and passes the level of access on.
//
// Command ids 34000 to 34063 belong to the device items, one per device. A device sub-menu is any
// pop-up of the frame's menu whose first item has an id in that range; without a listed device it
// holds the disabled placeholder "Нет доступных инструментов" (34000) and its bar entry is
// disabled. A frame without such a pop-up gives no ids (they stay -1). The device tool bar is
// there when the concrete frame calls EnableDeviceToolBar; it shows only while it has buttons.
//
//   message                 here
//   WM_CREATE               keeps the own device's identifier (never listed)
//   WM_DESTROY              ReleaseCmdDeviceImp
//   WM_USER+401             CreateCmdDeviceImp, then the own station's level of access
//   WM_USER+403             the own device is commanded 16 (activate)
//   WM_MENUSELECT           a device item: "Запустить устройство <name>" in the status bar's
//                           simple part, consumed (answer 1)
//   WM_COMMAND 34000-34063  the item's device is commanded 16
//   WM_USER+405..409        the device list's notices (add, change, delete, add)
//   WM_USER+425, +428       one device's property change and event
//   WM_USER+445             the station's property change
//
// Everything on the device thread, as the base.
#include "param_wizard/uidevice/deviceframewindowimpl.h"
#include "runtime/aids/cmddevice.h"
#include "runtime/aids/menumodel.h"

#include <vector>

class CDateTimeStatusBarImpl;

class CUIDeviceFrameWindowImpl : public CDeviceFrameWindowImpl, public ICmdDeviceImp {
public:
    static constexpr UINT MessageListDevice = WM_USER + 405; // 1429: +0 add, +1 change, +2/+3 delete, +4 add
    static constexpr UINT MessageDevice = WM_USER + 425;     // 1449: +0 property, +3 event
    static constexpr UINT MessageStation = WM_USER + 445;    // 1469: +0 property
    static constexpr unsigned IdFirstDevice = 34000;
    static constexpr unsigned IdLastDevice = 34063;
    static constexpr unsigned NoCommand = 0xFFFFFFFFu;
    static constexpr std::size_t MaxToolTip = 80; // characters with the terminator

    struct ToolButton {
        unsigned id = 0;
        CString text;
        int image = 0;
    };

    CUIDeviceFrameWindowImpl();
    ~CUIDeviceFrameWindowImpl() override;

    // ---- the command bar's menu and the device tool bar (models)
    deviceaids::MenuBar& GetMenu() { return m_Menu; }
    const deviceaids::MenuBar& GetMenu() const { return m_Menu; }
    void SetMenu(const deviceaids::MenuBar& menu) { m_Menu = menu; }
    // The device sub-menu and its bar position; null without one.
    deviceaids::MenuPopup* GetDeviceMenu(unsigned* position = nullptr);
    void EnableDeviceToolBar(bool enable) { m_HasToolBar = enable; }
    const std::vector<ToolButton>& ToolBar() const { return m_ToolBar; }
    // The tool bar band is shown (it has buttons).
    bool ToolBarShown() const { return m_HasToolBar && !m_ToolBar.empty(); }
    // The status bar the hints go to (the concrete frame's; null: none).
    void SetStatusBar(CDateTimeStatusBarImpl* bar) { m_pStatusBar = bar; }

    // The hint of a device command, "Запустить устройство <name>" (at most 79 characters); false
    // when no device item holds the id.
    bool GetToolTipText(unsigned id, CString& text) const;
    static bool IsDeviceCommand(unsigned id) { return id >= IdFirstDevice && id <= IdLastDevice; }
    // The level of access last passed on.
    ERTLevelAccess LevelAccess() const { return m_Level; }

    // ---- ICmdDevice
    BOOL GetNotifyChanalListDevice(CNotifyInformation& info) override;
    BOOL GetNotifyChanalDevice(CNotifyInformation& info) override;
    BOOL GetNotifyChanalStation(CNotifyInformation& info) override;
    void CreateDeviceItem(CPDevice* item) override;
    void ModifyDeviceItem(CPDevice* item, const unsigned& changes) override;
    void ReleaseDeviceItem(CPDevice* item) override;
    BOOL ActivateDevice(CPDevice* item) override;
    BOOL DeactivateDevice(CPDevice* item) override;
    void OnModifyLevelAccess(ERTLevelAccess level) override;

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool IsOwnDevice(const CPDevice* item) const;

private:
    unsigned FreeCommand() const;

    deviceaids::MenuBar m_Menu;
    std::vector<ToolButton> m_ToolBar;
    bool m_HasToolBar = false;
    CDateTimeStatusBarImpl* m_pStatusBar = nullptr;
    ERTLevelAccess m_Level{-1};
};
