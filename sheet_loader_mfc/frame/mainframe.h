#pragma once
// The loader's main frame on the device thread: the device frame of the thread-device template,
// through which the owner protocol runs (1425 initialise, 1426 close). Once the owner has
// initialised the device the frame counts as initialised (DeviceIsInitialize), and every 2000 ms
// (timer 2001) it tells the owner how it is shown: hidden NtfOwner_Hiding, minimised
// NtfOwner_Sleeping, shown NtfOwner_Executing. The shown state is a plain model of the frame,
// which its window on the GUI thread sets.
//
// Device thread only.
#include "history/threaddevice/threaddevice.h"

namespace sheetloader {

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

private:
    bool m_visible = false;
    bool m_minimised = false;
};

} // namespace sheetloader
