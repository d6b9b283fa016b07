#pragma once
// The loader's main frame on the device thread. The device host's frame template (history's
// thread-device template) makes its window and runs the owner protocol's messages through it;
// the frame's device part on the UI-device frame (devicepart.h) sees them first: the owner's
// notices (opened, initialised, wants to close; every 2000 ms how the frame is shown: hidden
// NtfOwner_Hiding, minimised NtfOwner_Sleeping, shown NtfOwner_Executing), the Tools sub-menu of
// the station's other devices and the level of access. Once the owner has initialised the device
// (1427) the frame opens the device's model space and its present-space frame (the form page of
// the active model) and then counts as initialised (DeviceIsInitialize); on close (1426) it lets
// the present-space frame store the shown set and closes the space before its window goes.
// Commands (WM_COMMAND) go to the about box, the present-space frame, then the device items. The
// shown state is a model of the frame, which its window on the GUI thread sets. With the space
// the frame opens its status bar: the idle text "Ожидание" in the stretching default pane, then
// the server's date and time, refreshed every second (the UI-device frame's date and time bar).
// With a widget application the frame's window on the GUI thread (mainwindow.h) shows all of it
// and the form page, and hands the engineer's actions back as queued calls (devicequeue.h).
//
// Device thread only, except view().
#include "history/threaddevice/threaddevice.h"
#include "sheet_loader_mfc/frame/devicepart.h"

#include <memory>

class CDateTimeStatusBarImpl;

namespace sheetloader {

class DeviceQueue;
class FormPage;
class LoaderPresentFrame;
struct GuiLink;

class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame> {
public:
    // "о Системе \"SheetLoader\"....": the about box, shown on the GUI thread.
    static constexpr unsigned kCommandAbout = 57664;
    // "Закрыть": asks the owner, as the close box does.
    static constexpr unsigned kCommandExit = 57665;

    CMainFrame();
    ~CMainFrame() override;

    BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnFinalMessage(HWND) override;

    // How the frame's window is shown (device thread). Its window on the GUI thread posts what a
    // window hears: WM_SHOWWINDOW (wParam: shown) and WM_SIZE (wParam 1: minimised).
    void setShown(bool visible, bool minimised) { m_part->setShown(visible, minimised); }
    // The frame as a view shows it: menu, shown state, caption (any thread).
    DeviceFramePart::View view() const { return m_part->view(); }
    DeviceFramePart& devicePart() { return *m_part; }
    // The present-space frame while the space is open (device thread), or null.
    LoaderPresentFrame* presentFrame() const { return m_present.get(); }
    // The status bar while the space is open (device thread), or null.
    CDateTimeStatusBarImpl* statusBar() const { return m_statusBar.get(); }
    // Gives a bar the frame's panes (0 "Ожидание", 202 date, 201 time) and starts its clock.
    static void setupStatusBar(CDateTimeStatusBarImpl& bar);

private:
    void openSpace();
    void closeSpace();
    void refreshCaption();
    // The window on the GUI thread (with a widget application): made with the space, fed by
    // queued calls, its actions queued back to this thread; gone with the space.
    void openWindow();
    void closeWindow();
    void publish();
    void setPage(FormPage* page);

    std::unique_ptr<LoaderPresentFrame> m_present;
    std::unique_ptr<CDateTimeStatusBarImpl> m_statusBar;
    std::unique_ptr<DeviceFramePart> m_part;
    std::shared_ptr<DeviceQueue> m_queue;
    std::shared_ptr<GuiLink> m_gui;
    FormPage* m_page = nullptr;
    bool m_visible = false;
    bool m_minimised = false;
};

} // namespace sheetloader
