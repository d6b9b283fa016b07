#include "sheet_loader_mfc/frame/mainframe.h"

namespace sheetloader {

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::ProcessDeviceMessage(UINT message, WPARAM, LPARAM, LRESULT&)
{
    // The template answers 1425 with the owner's notice and posts 1427; the device's own start-up
    // is complete when 1427 arrives.
    if (message == WM_DEVICE_INITIALIZED)
        m_bInitialized = true;
    return FALSE;
}

void CMainFrame::OnDeviceTimer()
{
    CThreadDeviceBase* device = Device();
    if (!device)
        return;
    if (!m_visible)
        device->NtfOwner_Hiding();
    else if (m_minimised)
        device->NtfOwner_Sleeping();
    else
        device->NtfOwner_Executing();
}

} // namespace sheetloader
