#include "sheet_loader_mfc/frame/mainframe.h"

#include "runtime/records/describe.h"
#include "sheet_loader_mfc/frame/device.h"
#include "sheet_loader_mfc/model/presentframe.h"

namespace sheetloader {

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() { closeSpace(); }

void CMainFrame::openSpace()
{
    CDevice* device = CDevice::current();
    if (!device || m_present)
        return;
    phm::SpaceCreateContext context;
    context.topLevelWindow = m_hWnd;
    CDescribeOfIUDevice* record = nullptr;
    device->GetDescribe(&record);
    context.device = record;
    device->space.Create(context);
    m_present = std::make_unique<LoaderPresentFrame>();
    if (!m_present->Create(m_hWnd, &device->space))
        m_present.reset();
}

void CMainFrame::closeSpace()
{
    CDevice* device = CDevice::current();
    if (m_present) {
        m_present->Close(); // the shown set goes back into its model's storage
        m_present.reset();
    }
    if (device && device->space.IsCreated())
        device->space.Destroy();
}

BOOL CMainFrame::ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    switch (message) {
    case WM_DEVICE_INITIALIZED:
        // The template answers 1425 with the owner's notice and posts 1427: the device's own
        // start-up, after which it counts as initialised.
        openSpace();
        m_bInitialized = true;
        return FALSE;
    case WM_DEVICE_CLOSE:
        // The space is stored and closed before the template destroys the window.
        closeSpace();
        return FALSE;
    case WM_COMMAND:
        if (m_present && m_present->OnCommand(LOWORD(wParam))) {
            result = 0;
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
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
