#pragma once
// The loader's main frame on the device thread: the device frame of the thread-device template,
// through which the owner protocol runs (1425 initialise, 1426 close). Once the owner has
// initialised the device (1427) the frame opens the device's model space and its present-space
// frame (the form page of the active model) and then counts as initialised (DeviceIsInitialize);
// on close it lets the present-space frame store the shown set and closes the space before its
// window goes. Commands (WM_COMMAND) go to the present-space frame. Every 2000 ms
// (timer 2001) it tells the owner how it is shown: hidden NtfOwner_Hiding, minimised
// NtfOwner_Sleeping, shown NtfOwner_Executing. The shown state is a plain model of the frame,
// which its window on the GUI thread sets. With the space the frame opens its status bar: the
// idle text "Ожидание" in the stretching default pane, then the server's date and time, refreshed
// every second (the UI-device frame's date and time bar).
//
// Device thread only.
#include "history/threaddevice/threaddevice.h"

#include <memory>

class CDateTimeStatusBarImpl;

namespace sheetloader {

class LoaderPresentFrame;

class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame> {
public:
    // "о Системе \"SheetLoader\"....": the about box, shown on the GUI thread.
    static constexpr unsigned kCommandAbout = 57664;

    CMainFrame();
    ~CMainFrame() override;

    BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDeviceTimer() override;

    // How the frame's window is shown (device thread).
    void setShown(bool visible, bool minimised)
    {
        m_visible = visible;
        m_minimised = minimised;
    }
    bool visible() const { return m_visible; }
    // The present-space frame while the space is open (device thread), or null.
    LoaderPresentFrame* presentFrame() const { return m_present.get(); }
    // The status bar while the space is open (device thread), or null.
    CDateTimeStatusBarImpl* statusBar() const { return m_statusBar.get(); }
    // Gives a bar the frame's panes (0 "Ожидание", 202 date, 201 time) and starts its clock.
    static void setupStatusBar(CDateTimeStatusBarImpl& bar);

private:
    void openSpace();
    void closeSpace();

    std::unique_ptr<LoaderPresentFrame> m_present;
    std::unique_ptr<CDateTimeStatusBarImpl> m_statusBar;
    bool m_visible = false;
    bool m_minimised = false;
};

} // namespace sheetloader
