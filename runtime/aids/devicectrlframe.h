#pragma once
// IDeviceCtrlFrame: the main window of a desktop tool that runs as a device of the suite (a
// device host), and at the same time the tool's command device.
//
// It connects to the data server when the device initialises (OnDeviceInitialize), keeps a tools
// menu in which every other tool of the station that the user may start has one item (commands
// 34000 to 34063; the placeholder "Нет доступных инструментов" while there is none), starts a tool
// when its item is chosen (state 16), tells the device's owner every two seconds (timer 2003,
// following the time scale) whether the window is hidden, minimised or shown, keeps its window
// placement in the registry (the value "placement" below the device's registry key), shows the
// time in its status bar and lets the owner decide about a close.
//
// The frame and its logic live on the device thread (IDeviceCtrlThread): its window is a mailbox
// of that thread, and the menu bar, the status text and the window's state are plain models
// there. When a QApplication exists, a Qt main window on the GUI thread shows them; it is fed
// snapshots through queued calls and hands the user's actions (menu commands, menu selection,
// close, moves and state changes) back as messages to the mailbox. Without a QApplication the
// models work and nothing is shown.
//
// The device thread's object (IDeviceCtrlThread::GetThread) is the device: as IIUDevice it gives
// the frame its own device identifier, as IOwnerIUDevice it receives the notifications, as
// IIUDeviceImp it names the registry key of the placement.
//
// The frame deletes itself when its window is gone (PostNcDestroy).
#include "platform/mfc/cstring.h"
#include "platform/ui/placement.h"
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/aids/cmddevice.h"
#include "runtime/aids/deviceaids_api.h"
#include "runtime/aids/menumodel.h"
#include "runtime/components/iudevice.h"

#include <ctime>
#include <memory>

struct IUlvoServerData;

namespace deviceaids {
class FrameView;
}

class DEVICEAIDS_API IDeviceCtrlFrame : public ICmdDeviceImp {
public:
    static constexpr UINT MessageAfterDeviceInitialize = 1046;
    static constexpr UINT MessageListDevice = 1047; // list channel: 1047 to 1051
    static constexpr UINT MessageDevice = 1067;     // device channel: 1067 and 1070
    static constexpr UINT MessageStation = 1087;    // station channel: 1087
    static constexpr UINT_PTR IdTimerNotify = 2003;
    static constexpr unsigned IdUpdateTimeDate = 1500;
    static constexpr unsigned IdFirstToolCommand = 34000;
    static constexpr unsigned IdLastToolCommand = 34063;
    static constexpr unsigned NoToolCommand = 0xFFFFFFFFu;

    IDeviceCtrlFrame();
    IDeviceCtrlFrame(const IDeviceCtrlFrame&) = delete;
    IDeviceCtrlFrame& operator=(const IDeviceCtrlFrame&) = delete;
    // Destroys a window still there (without deleting the frame again) and releases the server
    // data when the window did not.
    ~IDeviceCtrlFrame() override;

    // ---- window
    // Creates the frame's window on the calling thread (hidden) with its menu bar and title, and
    // the visible window when a QApplication exists. FALSE when the window cannot be created.
    virtual BOOL LoadFrame(const deviceaids::MenuBar& menu, const CString& title);
    // Shows the window maximised, or as the stored placement says when one is valid. The argument
    // is not used.
    virtual void ActivateFrame(int show = -1);
    // The window text becomes the document title (m_strTitle; empty without one).
    virtual void OnUpdateFrameTitle(BOOL addToTitle);
    // The server data (a failure is reported, "Error create UlvoServerData !", and answers FALSE
    // with nothing else done), message 1046 to itself, the command device. TRUE.
    virtual BOOL OnDeviceInitialize();
    // Destroys the window (OnDestroy runs): on the window's thread only.
    BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    BOOL IsWindow() const;
    IUlvoServerData* GetServerData() const { return m_pServerData; }

    // ---- the command device's subclass part
    BOOL GetNotifyChanalListDevice(CNotifyInformation& info) override;
    BOOL GetNotifyChanalDevice(CNotifyInformation& info) override;
    BOOL GetNotifyChanalStation(CNotifyInformation& info) override;
    void CreateDeviceItem(CPDevice* item) override;
    void ModifyDeviceItem(CPDevice* item, const unsigned& changes) override;
    void ReleaseDeviceItem(CPDevice* item) override;
    BOOL ActivateDevice(CPDevice* item) override;
    BOOL DeactivateDevice(CPDevice* item) override;

    // ---- menu
    deviceaids::MenuBar& GetMenu() { return m_Menu; }
    const deviceaids::MenuBar& GetMenu() const { return m_Menu; }
    // The first pop-up (in bar order) whose first item is a tool command; its bar position in
    // `position`. Null without one.
    deviceaids::MenuPopup* GetMenuTools(unsigned* position = nullptr);
    // 34000 without items; else the lowest tool command no item holds; NoToolCommand when all 64
    // are taken.
    unsigned GetFreeIdCommand() const;
    // The item of a tool command, or null.
    CPDevice* GetDeviceByCommand(unsigned id) const;
    static BOOL IsValidMenuCommandDevice(const unsigned& id);
    // The menu bar changed: the visible menu follows.
    void DrawMenuBar();
    // Whether the command's menu item is enabled now (tool commands: an item holds it).
    BOOL IsCommandEnabled(const deviceaids::MenuItem& item) const;

    // ---- window state (the model; the visible window follows)
    BOOL ShowWindow(int show);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    void SetForegroundWindow();
    // The window's placement: state and normal rectangle. FALSE without window.
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
    const CString& GetWindowText() const { return m_WindowText; }
    void SetWindowText(const CString& text);
    // The status bar's message pane.
    const CString& GetMessageText() const { return m_StatusText; }
    void SetMessageText(const CString& text);

    // The clock pane's text for a local time ("%X  %x", at most 127 characters, empty when it
    // cannot be formatted).
    static CString TimeDateText(std::time_t when);
    static CString TimeDateText();

    // Owner notification, critical-error report ("Устройство работает с ошибками!"); true.
    bool DetectCrash();

    // Sends the visible window what changed (done after every message the frame handles).
    void UpdateView();

    // The title of the active document (none: empty).
    CString m_strTitle;

protected:
    // The frame's message handling; subclasses handle their own messages and call it for the
    // rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual int OnCreate(CREATESTRUCT* create);
    virtual void OnDestroy();
    virtual void OnClose();
    virtual BOOL OnQueryEndSession();
    virtual void OnMenuSelect(UINT item, UINT flags, HMENU menu);
    virtual void OnTimer(UINT_PTR id);
    // A menu command other than a tool command; FALSE when not handled.
    virtual BOOL OnCommand(unsigned id);
    // The window is gone: deletes the frame.
    virtual void PostNcDestroy();

    LRESULT OnAfterDeviceInitialize(WPARAM wParam, LPARAM lParam);
    void OnViewDevice(unsigned id);
    BOOL OnUpdateViewDevice(unsigned id) const;

    // The device thread's object as the three device interfaces (null when it is none of them).
    static IIUDevice* ThreadDevice();
    static IOwnerIUDevice* ThreadOwner();
    static IIUDeviceImp* ThreadDeviceImp();

    IUlvoServerData* m_pServerData = nullptr;

private:
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void ReleaseServerData();
    void SavePlacement();
    bool ReadStoredPlacement(WINDOWPLACEMENT& placement) const;
    void TakeViewState();
    void Invalidate() { m_ViewDirty = true; }

    HWND m_hWnd = nullptr;
    deviceaids::MenuBar m_Menu;
    CString m_WindowText;
    CString m_StatusText;
    win::WindowShowState m_State{QRect(), Qt::WindowNoState, false};
    bool m_ApplyPlacement = false;
    bool m_Foreground = false;
    bool m_ViewDirty = false;
    bool m_Deleting = false;
    int m_Depth = 0;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    std::unique_ptr<deviceaids::FrameView> m_pView;
};
