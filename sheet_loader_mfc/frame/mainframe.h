#pragma once
// The loader's main frame on the device thread: the device frame of the thread-device template,
// through which the owner protocol runs (1425 initialise, 1426 close). Once the owner has
// initialised the device (1427) the frame opens the device's model space and its present-space
// frame (the form page of the active model) and then counts as initialised (DeviceIsInitialize);
// on close it lets the present-space frame store the shown set and closes the space before its
// window goes. Commands (WM_COMMAND) go to the present-space frame. Every 2000 ms
// (timer 2001) it tells the owner how it is shown: hidden NtfOwner_Hiding, minimised
// NtfOwner_Sleeping, shown NtfOwner_Executing. The shown state is a plain model of the frame,
// which its window on the GUI thread sets.
//
// Device thread only.
#include "history/threaddevice/threaddevice.h"

#include <memory>

namespace sheetloader {

class LoaderPresentFrame;

class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame> {
public:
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

private:
    void openSpace();
    void closeSpace();

    std::unique_ptr<LoaderPresentFrame> m_present;
    bool m_visible = false;
    bool m_minimised = false;
};

} // namespace sheetloader
