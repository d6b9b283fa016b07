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
#include "condition_map/rootmodeldockingwindow.h"
#include "modelspace_mfc/views/spaceview.h"
#include "platform/winreg/winreg.h"
#include "core/plugin/applicationconfig.h"

#include <QPointer>

namespace sheetloader {

// The GUI thread's window, as far as this thread knows of it.
struct GuiLink {
    QPointer<MainWindow> window;
};

namespace {

// The tree of the docking window's root model. Its widget belongs to the GUI thread, so it is
// made only where there is a widget application; without one the docking window keeps its state
// alone (shown, which root model it shows).
class SetsTree {
public:
    int Create(phm::RootModel* root, QWidget* parent)
    {
        if (!deviceaids::detail::hasWidgetApplication())
            return 0;
        return m_view.Create(root, parent);
    }
    void Destroy() { m_view.Destroy(); }
    QWidget* Widget() const { return m_view.Widget(); }

private:
    phm::RootModelView m_view;
};

// The frame's status bar: after each tick of its clock the window on the GUI thread is given the
// new time.
class ClockedStatusBar : public CDateTimeStatusBarImpl {
public:
    std::function<void()> onTick;

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        const bool handled = CDateTimeStatusBarImpl::ProcessWindowMessage(message, wParam, lParam, result);
        if (message == WM_TIMER && onTick)
            onTick();
        return handled;
    }
};

} // namespace

// The docking window and the tab strip of the frame.
struct CMainFrame::Panes {
    RootModelDockingWindowT<SetsTree> sets;
    phm::SpaceView strip;
    bool stripMade = false;
};

namespace {
constexpr WPARAM kSizeMinimized = 1; // WM_SIZE's SIZE_MINIMIZED
constexpr LPARAM kAltDown = LPARAM(1) << 29; // the context bit of a key message: Alt is held

bool readDword(HKEY key, const char* name, std::uint32_t& value)
{
    DWORD type = 0, size = sizeof(DWORD), word = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&word), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD))
        return false;
    value = word;
    return true;
}

// A binary value of at most 64 KiB (a larger or other one counts as none).
QByteArray readBinary(HKEY key, const char* name)
{
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY ||
        size == 0 || size > 65536)
        return QByteArray();
    QByteArray bytes(static_cast<int>(size), '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(bytes.data()), &size) != ERROR_SUCCESS ||
        type != REG_BINARY)
        return QByteArray();
    bytes.resize(static_cast<int>(size));
    return bytes;
}

void writeDword(HKEY key, const char* name, std::uint32_t value)
{
    const DWORD word = value;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&word), sizeof word);
}

void writeBinary(HKEY key, const char* name, const QByteArray& bytes)
{
    RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.constData()),
                   static_cast<DWORD>(bytes.size()));
}

// The docking window's record under the layout key.
constexpr const char* kSetsKey = "DockWindows\\WTL_PhRootModelDockingWindow";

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

CMainFrame::CMainFrame() : m_part(DeviceFramePart::create()), m_panes(std::make_unique<Panes>())
{
    // The own device renamed: the space's observers hear of a new caption (this frame among them).
    m_part->onOwnNameChanged = [this] {
        CDevice* device = CDevice::current();
        if (!device || !device->space.IsCreated())
            return;
        SmartPtr<phm::Cmd> caption(new phm::CmdSpaceChangeCaption);
        device->space.Notify(nullptr, caption.get());
    };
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
    auto bar = std::make_unique<ClockedStatusBar>();
    bar->onTick = [this] { publish(); };
    m_statusBar = std::move(bar);
    if (m_statusBar->Create())
        setupStatusBar(*m_statusBar);
    else
        m_statusBar.reset();
    m_part->setStatusBar(m_statusBar.get());
    m_queue = std::make_shared<DeviceQueue>(m_hWnd.load());
    device->space.Attach(static_cast<IObserver*>(this));
    m_observing = true;
    {
        SmartPtr<phm::Cmd> caption(new phm::CmdSpaceChangeCaption);
        device->space.Notify(nullptr, caption.get());
    }
    openWindow();
    PostMessage(kMessageRestoreState);
}

void CMainFrame::OnUpdate(ISubject*, IMessage* message)
{
    auto* cmd = static_cast<mvc::MvcCommand*>(message);
    if (!cmd)
        return;
    switch (cmd->GetTypeID()) {
    case phm::CmdSpaceChangeCaption::m_nID:
        refreshCaption();
        break;
    case phm::CmdModelCreate::m_nID:
    case phm::CmdModelDestroy::m_nID:
        updateBand();
        break;
    case phm::CmdRootModelActivate::m_nID:
    case phm::CmdRootModelDeactivate::m_nID:
        // The docking window changes its tree after this frame heard it: the window follows later.
        PostMessage(kMessagePanes);
        break;
    default: break;
    }
}

void CMainFrame::updateBand()
{
    CDevice* device = CDevice::current();
    const bool shown = device && device->space.IsCreated() && device->space.Children().size() > 1;
    if (shown == m_stripShown)
        return;
    m_stripShown = shown;
    publishPanes();
}

std::map<unsigned, bool> CMainFrame::commandStates() const
{
    std::map<unsigned, bool> states;
    CDevice* device = CDevice::current();
    if (!device || !device->space.IsCreated())
        return states;
    states[kCommandSets] = m_panes->sets.IsCreated();
    // The space's states read the host's settings; a host without them leaves those alone.
    if (hasApplicationConfig())
        device->space.UpdateUI([&states](UINT id, bool enabled) { states[id] = enabled; }, false);
    if (m_present)
        for (const auto& [id, enabled] : m_present->commandStates())
            states[id] = enabled;
    else
        for (unsigned id : {LoaderPresentFrame::kCommandBack, LoaderPresentFrame::kCommandUp, 32781u, 32782u})
            states[id] = false;
    return states;
}

CMainFrame::CommandState CMainFrame::setsCommand() const
{
    return CommandState{m_panes->sets.IsCreated(), m_panes->sets.IsCreated() && m_panes->sets.IsVisible()};
}

bool CMainFrame::setsVisible() const { return m_panes->sets.IsCreated() && m_panes->sets.IsVisible(); }

bool CMainFrame::spaceCommand(unsigned id)
{
    if (id < phm::Space::IdRootCreate || id > phm::Space::IdPublishUpdate)
        return false;
    CDevice* device = CDevice::current();
    if (!device || !device->space.IsCreated())
        return false;
    phm::Space& space = device->space;
    if (id >= phm::Space::IdModelAdd && id <= phm::Space::IdModelLoad)
        return phm::RootModelController(&space, space.GetActiveObject()).OnCommand(id);
    return phm::SpaceController(&space).OnCommand(id);
}

void CMainFrame::toggleSets()
{
    if (!m_panes->sets.IsCreated())
        return;
    m_panes->sets.SetVisible(!m_panes->sets.IsVisible());
    m_layout.setsVisible = m_panes->sets.IsVisible();
    publishPanes();
}

FrameLayout CMainFrame::layout() const
{
    FrameLayout layout = m_layout;
    layout.setsVisible = setsVisible();
    return layout;
}

CString CMainFrame::layoutKey()
{
    CString key;
    if (CDevice* device = CDevice::current())
        device->GetRegEntry(key);
    return key;
}

void CMainFrame::restoreState()
{
    // A key that cannot be opened or made restores nothing; the frame still goes on.
    HKEY key = nullptr;
    const CString path = layoutKey();
    if (!path.IsEmpty() && RegCreateKeyExA(HKEY_CURRENT_USER, path.GetString(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                           nullptr, &key, nullptr) == ERROR_SUCCESS) {
        FrameLayout stored;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, "General", 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            readDword(sub, "SM_CXSCREEN", stored.screenWidth);
            readDword(sub, "SM_CYSCREEN", stored.screenHeight);
            RegCloseKey(sub);
        }
        if (RegOpenKeyExA(key, "MainWindow", 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            stored.placement = readBinary(sub, "placement");
            RegCloseKey(sub);
        }
        if (RegOpenKeyExA(key, kSetsKey, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            stored.setsPlacement = readBinary(sub, "placement");
            std::uint32_t visible = 1;
            if (readDword(sub, "visible", visible))
                stored.setsVisible = visible != 0;
            RegCloseKey(sub);
        }
        RegCloseKey(key);
        // What was stored replaces what the window reported so far; what was not stays.
        if (!stored.placement.isEmpty()) {
            m_layout.placement = stored.placement;
            m_layout.screenWidth = stored.screenWidth;
            m_layout.screenHeight = stored.screenHeight;
        }
        if (!stored.setsPlacement.isEmpty())
            m_layout.setsPlacement = stored.setsPlacement;
        m_layout.setsVisible = stored.setsVisible;
    }
    m_stateRestored = true;
    m_bInitialized = true;
    // The docking window and the tab strip come once the device counts as initialised: their
    // widgets are made on the GUI thread, which the device's opener may keep waiting for that.
    if (CDevice* device = CDevice::current(); device && device->space.IsCreated()) {
        m_panes->sets.Create(&device->space, CString(cp(QStringLiteral("Наборы графиков"))));
        m_panes->sets.SetVisible(m_layout.setsVisible);
        if (deviceaids::detail::hasWidgetApplication())
            m_panes->stripMade = m_panes->strip.Create(nullptr, &device->space) != 0;
    }
    updateBand();
    publishPanes();
    if (m_gui)
        deviceaids::detail::postToGui([link = m_gui, layout = m_layout] {
            if (link->window)
                link->window->restoreLayout(layout);
        });
}

void CMainFrame::saveState()
{
    // A frame that never restored its layout never overwrites the stored one.
    if (!m_stateRestored)
        return;
    const CString path = layoutKey();
    HKEY key = nullptr;
    if (path.IsEmpty() || RegCreateKeyExA(HKEY_CURRENT_USER, path.GetString(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const FrameLayout now = layout();
    HKEY sub = nullptr;
    if (RegCreateKeyExA(key, "General", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr) == ERROR_SUCCESS) {
        writeDword(sub, "SM_CXSCREEN", now.screenWidth);
        writeDword(sub, "SM_CYSCREEN", now.screenHeight);
        RegCloseKey(sub);
    }
    if (RegCreateKeyExA(key, "MainWindow", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr) == ERROR_SUCCESS) {
        writeBinary(sub, "placement", now.placement);
        RegCloseKey(sub);
    }
    if (RegCreateKeyExA(key, kSetsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr) == ERROR_SUCCESS) {
        writeBinary(sub, "placement", now.setsPlacement);
        writeDword(sub, "visible", now.setsVisible ? 1 : 0);
        RegCloseKey(sub);
    }
    RegCloseKey(key);
}

void CMainFrame::sendTimeChange(HWND parent, WPARAM wParam, LPARAM lParam)
{
    // Each child in its order, each one's own children right after it.
    for (HWND child = FindWindowExA(parent, nullptr, nullptr, nullptr); child;
         child = FindWindowExA(parent, child, nullptr, nullptr)) {
        SendMessageA(child, WM_TIMECHANGE, wParam, lParam);
        sendTimeChange(child, wParam, lParam);
    }
}

void CMainFrame::publishPanes()
{
    if (!m_gui)
        return;
    MainWindow::Panes panes;
    panes.strip = m_panes->stripMade ? m_panes->strip.Widget() : nullptr;
    panes.stripShown = m_stripShown;
    if (SetsTree* tree = m_panes->sets.View())
        panes.tree = tree->Widget();
    panes.setsEnabled = m_panes->sets.IsCreated();
    panes.setsVisible = setsVisible();
    deviceaids::detail::postToGui([link = m_gui, panes] {
        if (link->window)
            link->window->applyPanes(panes);
    });
}

void CMainFrame::openWindow()
{
    if (m_gui || !deviceaids::detail::hasWidgetApplication())
        return;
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
    // The window reports its layout as it changes; the frame stores the last one on close.
    deviceaids::detail::postToGui([link = m_gui, queue = m_queue, this] {
        if (!link->window)
            return;
        link->window->onLayout = [queue, this](const FrameLayout& layout) {
            queue->post([this, layout] {
                const bool visible = m_layout.setsVisible;
                m_layout = layout;
                m_layout.setsVisible = visible;
            });
        };
    });
    m_part->onChanged = [this] { publish(); };
    publish();
    publishPanes();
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
    deviceaids::detail::postToGui([link = m_gui, view = m_part->view(), status, states = commandStates()] {
        if (link->window) {
            link->window->apply(view, status);
            link->window->applyCommands(states);
        }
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
    if (m_panes->stripMade)
        m_panes->strip.Destroy();
    m_panes->stripMade = false;
    m_panes->sets.Destroy();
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
    if (device && m_observing)
        device->space.Detach(static_cast<IObserver*>(this));
    m_observing = false;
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
        // It counts as initialised once its layout is restored (1490, posted by openSpace).
        openSpace();
        result = 0;
        return TRUE;
    case kMessageRestoreState:
        restoreState();
        result = 0;
        return TRUE;
    case kMessagePanes:
        publishPanes();
        result = 0;
        return TRUE;
    case WM_DEVICE_CLOSE:
        // The layout and the space are stored, and the space closed, before the window goes.
        saveState();
        closeSpace();
        break;
    case WM_TIMECHANGE:
        sendTimeChange(m_hWnd, wParam, lParam);
        result = 0;
        return TRUE;
    case WM_SYSKEYDOWN:
        // Accelerator 128: Alt+A is the command 32877 for this frame.
        if ((wParam == 'A' || wParam == 'a') && (lParam & kAltDown)) {
            if (m_present)
                m_present->onCommand(kCommandAltA);
            result = 0;
            return TRUE;
        }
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
        if (LOWORD(wParam) == kCommandSets) {
            toggleSets();
            result = 0;
            return TRUE;
        }
        if (LOWORD(wParam) == kCommandAbout) {
            showAboutBox();
            result = 0;
            return TRUE;
        }
        if (m_present && m_present->onCommand(LOWORD(wParam))) {
            result = 0;
            return TRUE;
        }
        if (spaceCommand(LOWORD(wParam))) {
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
