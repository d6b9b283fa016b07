#include "sheet_loader_mfc/frame/mainframe.h"

#include "param_wizard/uidevice/datetimestatusbar.h"
#include "sheet_loader_mfc/frame/aboutbox.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "sheet_loader_mfc/frame/device.h"
#include "sheet_loader_mfc/model/presentframe.h"
#include "sheet_loader_mfc/model/waitcursor.h"
#include "platform/mfc/qcodepage.h"
#include "runtime/aids/guicall_p.h"
#include "sheet_loader_mfc/frame/devicequeue.h"
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/frame/formwidget.h"
#include "sheet_loader_mfc/frame/mainwindow.h"

#include <QPointer>

namespace sheetloader {

// The GUI thread's window, as far as this thread knows of it.
struct GuiLink {
    QPointer<MainWindow> window;
};

namespace {
constexpr WPARAM kSizeMinimized = 1; // WM_SIZE's SIZE_MINIMIZED

CString cp(const QString& text) { return CString(cp1251::fromQString(text).c_str()); }

constexpr unsigned kMenuClosed = 0xFFFF; // WM_MENUSELECT's flags when the menu closes
constexpr unsigned kPopupFlag = 0x0010;  // MF_POPUP in those flags

// The prompt of a command as the string table gives it (the part before "\n"), or empty.
CString promptOf(unsigned id)
{
    static constexpr auto kAbout = runtime::detail::cp1251(u8"Показать информацию о системе \"SheetLoader 2008\"");
    static constexpr auto kExit = runtime::detail::cp1251(u8"Закрыть и выйти из приложения");
    static constexpr auto kExport = runtime::detail::cp1251(u8"Сохранить в файле");
    static constexpr auto kLoad = runtime::detail::cp1251(u8"Прочитать из файла");
    switch (id) {
    case 57664: return CString(kAbout.data());
    case 57665: return CString(kExit.data());
    case 32781: return CString(kExport.data());
    case 32782: return CString(kLoad.data());
    default: return CString();
    }
}
} // namespace

CMainFrame::CMainFrame() : m_part(DeviceFramePart::create())
{
    m_part->onOwnNameChanged = [this] { refreshCaption(); };
    m_part->onLevelAccess = [](int level) {
        if (CDevice* device = CDevice::current())
            device->space.SetLevelAccess(::LevelAccess(ERTLevelAccess(level)));
    };
}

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
    {
        const WaitCursor wait;
        device->space.Create(context);
    }
    m_present = std::make_unique<LoaderPresentFrame>();
    m_present->onPage = [this](FormPage* page) { setPage(page); };
    if (!m_present->Create(m_hWnd, &device->space))
        m_present.reset();
    m_statusBar = std::make_unique<CDateTimeStatusBarImpl>();
    if (m_statusBar->Create())
        setupStatusBar(*m_statusBar);
    else
        m_statusBar.reset();
    m_part->setStatusBar(m_statusBar.get());
    refreshCaption();
    openWindow();
}

void CMainFrame::openWindow()
{
    if (m_gui || !deviceaids::detail::hasWidgetApplication())
        return;
    m_queue = std::make_shared<DeviceQueue>(m_hWnd.load());
    m_gui = std::make_shared<GuiLink>();
    // Each action of the form becomes a call on this thread; the queue is closed before this
    // frame goes, so a call never finds it gone.
    auto onPage = [queue = m_queue, this](std::function<void(FormPage&)> call) {
        queue->post([this, call = std::move(call)] {
            if (m_page)
                call(*m_page);
        });
    };
    deviceaids::detail::postToGui([link = m_gui, hwnd = m_hWnd.load(), onPage] {
        auto* window = new MainWindow(hwnd);
        link->window = window;
        FormWidget* form = window->form();
        form->onPathEdited = [onPage](const QString& text) {
            onPage([text = cp(text)](FormPage& page) { page.onFilePathEdited(text); });
        };
        form->onCategoryEdited = [onPage](const QString& text) {
            onPage([text = cp(text)](FormPage& page) { page.onCategoryEdited(text); });
        };
        form->onModuleEdited = [onPage](const QString& text) {
            onPage([text = cp(text)](FormPage& page) { page.onModuleEdited(text); });
        };
        form->onChooseFile = [onPage] { onPage([](FormPage& page) { page.onChooseFile(); }); };
        form->onChooseCategory = [onPage] { onPage([](FormPage& page) { page.onChooseCategory(); }); };
        form->onChooseModule = [onPage] { onPage([](FormPage& page) { page.onChooseModule(); }); };
    });
    m_part->onChanged = [this] { publish(); };
    publish();
    if (m_page)
        setPage(m_page);
}

void CMainFrame::closeWindow()
{
    m_part->onChanged = {};
    if (m_queue) {
        m_queue->close();
        m_queue.reset();
    }
    if (m_gui) {
        deviceaids::detail::postToGui([link = m_gui] { delete link->window.data(); });
        m_gui.reset();
    }
}

void CMainFrame::publish()
{
    if (!m_gui)
        return;
    QStringList status;
    if (m_statusBar) {
        if (m_statusBar->IsSimple())
            status << cp1251::toQString(m_statusBar->SimpleText().view());
        else
            for (const auto& pane : m_statusBar->Panes())
                status << cp1251::toQString(pane.text.view());
    }
    deviceaids::detail::postToGui([link = m_gui, view = m_part->view(), status] {
        if (link->window)
            link->window->apply(view, status);
    });
}

void CMainFrame::setPage(FormPage* page)
{
    m_page = page;
    if (!page || !m_gui)
        return;
    auto feed = [link = m_gui](const FormState& state) {
        deviceaids::detail::postToGui([link, state] {
            if (link->window)
                link->window->applyForm(state);
        });
    };
    page->setListener(feed);
    feed(page->state());
}

void CMainFrame::refreshCaption()
{
    CDevice* device = CDevice::current();
    if (!device || !device->space.IsCreated())
        return;
    CString caption;
    device->space.BuildCaption(caption);
    m_part->setTitle(caption);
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
    closeWindow();
    m_part->setStatusBar(nullptr);
    if (m_statusBar) {
        m_statusBar->Destroy();
        m_statusBar.reset();
    }
    CDevice* device = CDevice::current();
    if (m_present) {
        m_present->Close(); // the shown set goes back into its model's storage
        m_present.reset();
    }
    m_page = nullptr;
    if (device && device->space.IsCreated()) {
        const WaitCursor wait;
        device->space.Destroy();
    }
}

BOOL CMainFrame::ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_CREATE:
        // The device part reports the opening; the template must not report it again.
        m_part->attach(m_hWnd);
        m_part->dispatch(message, wParam, lParam, result);
        result = 0;
        return TRUE;
    case WM_DEVICE_INITIALIZE:
        // The owner's notice, the command device's lists, the level of access, then 1427.
        m_part->dispatch(message, wParam, lParam, result);
        result = 0;
        return TRUE;
    case WM_DEVICE_INITIALIZED:
        // The device part starts the state timer and activates its own device; then the
        // device's own start-up, after which it counts as initialised.
        m_part->dispatch(message, wParam, lParam, result);
        openSpace();
        m_bInitialized = true;
        result = 0;
        return TRUE;
    case WM_DEVICE_CLOSE:
        // The space is stored and closed before the window is destroyed.
        closeSpace();
        break;
    case DeviceQueue::kMessageRun:
        if (m_queue)
            m_queue->runPending();
        result = 0;
        return TRUE;
    case WM_MENUSELECT: {
        // A device item's prompt comes from the device part; any other item shows its string-table
        // prompt in the simple pane; the menu closed, the panes come back.
        LRESULT answer = 0;
        if (!m_part->dispatch(message, wParam, lParam, answer) && m_statusBar) {
            const unsigned id = LOWORD(wParam);
            const unsigned flags = HIWORD(wParam);
            if (flags == kMenuClosed) {
                m_statusBar->SetSimple(false);
            } else if (!(flags & kPopupFlag)) {
                m_statusBar->SetSimple(true);
                m_statusBar->SetSimpleText(promptOf(id));
            }
        }
        publish();
        result = 0;
        return TRUE;
    }
    case WM_SHOWWINDOW:
        // The frame's window on the GUI thread says how it is shown, as a window would hear it.
        m_visible = wParam != 0;
        setShown(m_visible, m_minimised);
        result = 0;
        return TRUE;
    case WM_SIZE:
        m_minimised = wParam == kSizeMinimized;
        setShown(m_visible, m_minimised);
        result = 0;
        return TRUE;
    case WM_DESTROY:
        // The device part lets its lists go; the template ends the thread's loop after it.
        m_part->dispatch(message, wParam, lParam, result);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kCommandExit) {
            // "Закрыть": as the close box, the owner decides.
            PostMessage(WM_CLOSE);
            result = 0;
            return TRUE;
        }
        if (LOWORD(wParam) == kCommandAbout) {
            showAboutBox();
            result = 0;
            return TRUE;
        }
        if (m_present && m_present->OnCommand(LOWORD(wParam))) {
            result = 0;
            return TRUE;
        }
        break;
    default: break;
    }
    return m_part->dispatch(message, wParam, lParam, result) ? TRUE : FALSE;
}

void CMainFrame::OnFinalMessage(HWND) { m_part->attach(nullptr); }

} // namespace sheetloader
