#pragma once
// The device part of the loader's main frame, on the UI-device frame (param_wizard/uidevice): it
// reports the frame's life and how it is shown to the device's owner (the state timer 2001 every
// 2000 ms: hidden NtfOwner_Hiding, minimised NtfOwner_Sleeping, else NtfOwner_Executing), asks
// the owner before closing, shows or hides the frame when the runtime activates or deactivates
// the device, passes the station's level of access on, and keeps the Tools sub-menu of menu 128
// ("&Инструменты"): one item per other device of the station (ids 34000 to 34063, the first
// free one reused), the grayed placeholder while there is none; choosing an item starts that
// device (command 16). A device past the 64 ids gets no item and a trace line says so.
//
// The device host's frame template (history/threaddevice) makes and owns the window; this part
// is attached to it and sees its messages first (dispatch). It sits behind this face because the
// host's frame template and the UI-device frame both call their base CDeviceFrameWindowImpl, so
// no file may include both.
//
// Device thread only, except view(), which any thread may call (a copy taken under a lock).
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/aids/menumodel.h"

#include <functional>
#include <map>
#include <memory>

class CDateTimeStatusBarImpl;

namespace sheetloader {

class DeviceFramePart {
public:
    static constexpr unsigned kFirstDeviceCommand = 34000;
    static constexpr unsigned kLastDeviceCommand = 34063;

    // What a view of the frame shows, as last changed on the device thread.
    struct View {
        deviceaids::MenuBar menu;
        bool visible = false;
        bool minimised = false;
        CString title;
        int level = -1; // the level of access last passed on
        // The tool tip of each device item: "Запустить устройство <name>" (at most 79 characters).
        std::map<unsigned, CString> tips;
        // The library whose picture each device item shows (empty: the item has no picture).
        std::map<unsigned, CString> icons;
    };

    static std::unique_ptr<DeviceFramePart> create();
    virtual ~DeviceFramePart() = default;

    // Menu 128 of the loader: "&Файл", "&Инструменты" (grayed, with the grayed placeholder
    // 34000 "ID_VIEW_DEVICE_BEGIN"), "&Помощь".
    static deviceaids::MenuBar menu128();

    // The host's window once it exists (WM_CREATE), null once it is gone.
    virtual void attach(HWND hwnd) = 0;
    // A message of the window: true when consumed (`result` holds the answer).
    virtual bool dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // How the frame is shown, as its window on the GUI thread says.
    virtual void setShown(bool visible, bool minimised) = 0;
    virtual void setTitle(const CString& title) = 0;
    // The status bar the device items' prompts go to (null: none).
    virtual void setStatusBar(CDateTimeStatusBarImpl* bar) = 0;

    virtual View view() const = 0;

    // Device thread: after every change of the view (a view on the GUI thread follows it through
    // a queued call); when the own device's name changed; when a level of access was passed on.
    std::function<void()> onChanged;
    std::function<void()> onOwnNameChanged;
    std::function<void(int)> onLevelAccess;
};

} // namespace sheetloader
