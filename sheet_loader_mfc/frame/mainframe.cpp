#include "sheet_loader_mfc/frame/mainframe.h"

#include "param_wizard/uidevice/datetimestatusbar.h"
#include "sheet_loader_mfc/frame/aboutbox.h"
#include "runtime/cp1251literal.h"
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
    m_statusBar = std::make_unique<CDateTimeStatusBarImpl>();
    if (m_statusBar->Create())
        setupStatusBar(*m_statusBar);
    else
        m_statusBar.reset();
}

void CMainFrame::setupStatusBar(CDateTimeStatusBarImpl& bar)
{
    static constexpr auto kIdle = runtime::detail::cp1251(u8"Ожидание");
    bar.SetPanes({{CDateTimeStatusBarImpl::IdPaneDefault, CString(kIdle.data()), 0},
                  {CDateTimeStatusBarImpl::IdPaneDate, CString(" 00.00.0000"), 0},
                  {CDateTimeStatusBarImpl::IdPaneTime, CString(" 00:00:00"), 0}});
    bar.StartClock();
}

void CMainFrame::closeSpace()
{
    if (m_statusBar) {
        m_statusBar->Destroy();
        m_statusBar.reset();
    }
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
        if (LOWORD(wParam) == kCommandAbout) {
            showAboutBox();
            result = 0;
            return TRUE;
        }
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
