// The device host frame: its window, life, device initialisation, notices and owner reports.
#include "runtime/aids/devicectrlframe.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvoserverdata.h"
#include "platform/mfc/qcodepage.h"
#include "platform/win/time.h"
#include "runtime/aids/devicectrlthread.h"
#include "runtime/aids/devicectrlview_p.h"
#include "runtime/aids/notices.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/components/dllloaders.h"
#include "runtime/report.h"

#include <mutex>

namespace {

constexpr const char* kFrameClass = "UlvoDeviceCtrlFrame";
constexpr auto kDeviceFaulty = runtime::detail::cp1251(u8"Устройство работает с ошибками!");
constexpr auto kNoTools = runtime::detail::cp1251(u8"Нет доступных инструментов");

// The window class is shared by the frames of the process while each device thread makes its own
// frame, so registration runs once however many threads reach it together.
std::once_flag gClassOnce;

void registerFrameClass(WNDPROC procedure)
{
    // The result of the registration is not looked at here; if it fails, CreateWindowExA finds no
    // class and LoadFrame answers FALSE.
    std::call_once(gClassOnce, [procedure] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = procedure;
        wc.lpszClassName = kFrameClass;
        RegisterClassExA(&wc);
    });
}

} // namespace

IDeviceCtrlFrame::IDeviceCtrlFrame() = default;

IDeviceCtrlFrame::~IDeviceCtrlFrame()
{
    *m_Alive = false;
    // Must be set before DestroyWindow: WM_NCDESTROY arrives inside that call, and
    // StaticWindowProc would otherwise call PostNcDestroy and delete the frame a second time.
    // Handlers overridden in a subclass no longer run at this point, because its part of the
    // object is already destroyed.
    m_Deleting = true;
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
    // Does nothing when OnDestroy has already released the server data, since the pointer is null
    // by then.
    ReleaseServerData();
    // The thread uses m_pMainWnd after an exception, so it must not keep a pointer to a frame that
    // is gone. A thread whose main window is another frame is left alone.
    if (IDeviceCtrlThread* thread = IDeviceCtrlThread::GetThread(); thread && thread->m_pMainWnd == this)
        thread->m_pMainWnd = nullptr;
}

// ---- the thread's device

IIUDevice* IDeviceCtrlFrame::ThreadDevice() { return dynamic_cast<IIUDevice*>(IDeviceCtrlThread::GetThread()); }

// Like its two neighbours, this casts across to an interface which the thread's object may have
// through a derived class. A null thread object gives null, so callers need just one check.
IOwnerIUDevice* IDeviceCtrlFrame::ThreadOwner()
{
    return dynamic_cast<IOwnerIUDevice*>(IDeviceCtrlThread::GetThread());
}

IIUDeviceImp* IDeviceCtrlFrame::ThreadDeviceImp()
{
    return dynamic_cast<IIUDeviceImp*>(IDeviceCtrlThread::GetThread());
}

// ---- window

BOOL IDeviceCtrlFrame::LoadFrame(const deviceaids::MenuBar& menu, const CString& title)
{
    // One window per frame: a second call while the window exists changes neither menu nor title.
    if (m_hWnd)
        return FALSE;
    registerFrameClass(&IDeviceCtrlFrame::StaticWindowProc);
    m_Menu = menu;
    m_WindowText = title;
    // The frame goes along as the creation parameter, so that StaticWindowProc can tie it to the
    // window during WM_NCCREATE. OnCreate therefore runs, with m_hWnd set, before this call
    // returns.
    m_hWnd = CreateWindowExA(0, kFrameClass, title.GetString(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
    if (!m_hWnd)
        return FALSE;
    // The view needs the window handle, so it comes after creation. Messages handled during
    // creation had no view to feed; marking the model as changed makes the UpdateView below send
    // the first full snapshot.
    m_pView = deviceaids::makeQtFrameView(m_hWnd);
    Invalidate();
    UpdateView();
    return TRUE;
}

BOOL IDeviceCtrlFrame::IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }

BOOL IDeviceCtrlFrame::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CALLBACK IDeviceCtrlFrame::StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The first message that carries the frame pointer. What arrives earlier finds no user data
    // and goes to the default procedure.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* frame = static_cast<IDeviceCtrlFrame*>(create->lpCreateParams);
        frame->m_hWnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    }
    auto* frame = reinterpret_cast<IDeviceCtrlFrame*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!frame)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // The last message of the window. It bypasses Dispatch because the frame may be deleted here:
    // the link is cut first, the default procedure runs next, and after PostNcDestroy only the
    // local result is used.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        frame->m_hWnd = nullptr;
        frame->m_pView.reset();
        const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
        if (!frame->m_Deleting)
            frame->PostNcDestroy();
        return result;
    }
    return frame->Dispatch(message, wParam, lParam);
}

// Counts nested messages so that the view gets one snapshot at the end of the outermost one. If a
// handler of WM_COMMAND sends the window another message, m_Depth goes 1, 2, 1 without an update
// and then to 0, where UpdateView runs.
LRESULT IDeviceCtrlFrame::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A handler may destroy the window and with it the frame: the token tells.
    const std::shared_ptr<bool> alive = m_Alive;
    ++m_Depth;
    LRESULT result = 0;
    try {
        result = WindowProc(message, wParam, lParam);
    } catch (...) {
        // Even the counter belongs to the frame, so it is touched only if the frame survived the
        // handler.
        if (*alive)
            --m_Depth;
        throw;
    }
    if (!*alive)
        return result;
    // m_hWnd is null here when the handler destroyed the window but the frame object still exists.
    if (--m_Depth == 0 && m_hWnd)
        UpdateView();
    return result;
}

// Cases that return have dealt with the message completely; those that break also get the default
// handling. A subclass that overrides this has to pass on what it does not handle, or the device
// notices are lost.
LRESULT IDeviceCtrlFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnCreate(reinterpret_cast<CREATESTRUCT*>(lParam));
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_QUERYENDSESSION: return OnQueryEndSession();
    case WM_INITMENUPOPUP: break;
    case WM_MENUSELECT: OnMenuSelect(static_cast<UINT>(wParam & 0xFFFF), static_cast<UINT>(wParam >> 16), nullptr); return 0;
    case WM_TIMER: OnTimer(wParam); break;
    case WM_SIZE: TakeViewState(); return 0;
    case WM_COMMAND: {
        const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
        // The range reaches one past the last tool command, so 34064 is also taken here and does
        // not get to OnCommand.
        if (id >= IdFirstToolCommand && id <= IdLastToolCommand + 1) {
            OnViewDevice(id);
            return 0;
        }
        if (OnCommand(id))
            return 0;
        break;
    }
    case MessageAfterDeviceInitialize: return OnAfterDeviceInitialize(wParam, lParam);
    // An item that is attached again is handled just like a new one; likewise deletion and
    // detaching share a handler below.
    case MessageListDevice + ListReattach:
    case MessageListDevice + ListAttach:
        return OnListDevAdd(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case MessageListDevice + ListChange:
        return OnListDevChg(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case MessageListDevice + ListDelete:
    case MessageListDevice + ListDetach:
        return OnListDevDel(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case MessageDevice + ParamProperty:
        return OnDeviceChgProperty(reinterpret_cast<CPDevice*>(wParam), reinterpret_cast<CDescribeOfIUDevice*>(lParam));
    case MessageDevice + ParamValue:
        return OnDeviceEvent(reinterpret_cast<CPDevice*>(wParam), reinterpret_cast<CValueEvent*>(lParam));
    case MessageStation + ParamProperty:
        return OnStationChgProperty(reinterpret_cast<CPStation*>(wParam), reinterpret_cast<CDescribeOfStation*>(lParam));
    default: break;
    }
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

int IDeviceCtrlFrame::OnCreate(CREATESTRUCT*)
{
    // The frame's own identifier lets the menu callbacks skip the tool itself. Without a device on
    // the thread it stays empty.
    if (IIUDevice* device = ThreadDevice()) {
        CDescribeOfIUDevice* record = nullptr;
        if (device->GetDescribe(&record) && record)
            m_GidThis = record->gid;
    }
    // Without an identifier there is no timer, and so no periodic notices to the owner.
    if (!m_GidThis.IsEmpty())
        SetTimer(m_hWnd, IdTimerNotify, win::scaled(2000), nullptr);
    return 0;
}

void IDeviceCtrlFrame::OnDestroy()
{
    // Comes first, so that the items stop sending before the queue is drained; a notice posted
    // after draining would leave its block behind.
    ReleaseCmdDeviceImp();
    // The device and station items stopped their notices; those on their way carry blocks that
    // are freed here.
    deviceaids::DrainParameterNotices(m_hWnd, MessageDevice);
    deviceaids::DrainParameterNotices(m_hWnd, MessageStation);
    // Has to happen while m_hWnd is still set, because GetWindowPlacement refuses without it;
    // WM_NCDESTROY clears the handle later.
    SavePlacement();
    KillTimer(m_hWnd, IdTimerNotify);
    ReleaseServerData();
    // The value 1 becomes the thread's exit code: Run leaves its loop and ExitInstance reads it
    // from the quit message.
    PostQuitMessage(1);
}

void IDeviceCtrlFrame::OnClose()
{
    // With an owner the window stays open after the request, and closing it is up to the owner.
    // Only a frame without owner destroys itself here.
    if (IOwnerIUDevice* owner = ThreadOwner()) {
        owner->NtfOwner_WantClose();
        return;
    }
    DestroyWindow();
}

BOOL IDeviceCtrlFrame::OnQueryEndSession()
{
    // Takes the same path as a close by the user. The answer is TRUE whether or not the window was
    // destroyed.
    OnClose();
    return TRUE;
}

void IDeviceCtrlFrame::OnTimer(UINT_PTR id)
{
    if (id != IdTimerNotify)
        return;
    if (IOwnerIUDevice* owner = ThreadOwner()) {
        // Hidden is tested before minimised because both can hold: SW_MINIMIZE followed by SW_HIDE
        // leaves the minimised flag set, and the owner is then told that the window is hidden.
        if (!IsWindowVisible())
            owner->NtfOwner_Hiding();
        else if (IsIconic())
            owner->NtfOwner_Sleeping();
        else
            owner->NtfOwner_Executing();
    }
}

BOOL IDeviceCtrlFrame::OnCommand(unsigned) { return FALSE; }

// Requires a frame created with new. A subclass that overrides this takes over the deletion.
void IDeviceCtrlFrame::PostNcDestroy() { delete this; }

void IDeviceCtrlFrame::ReleaseServerData()
{
    // The member is cleared before Release, so that a call coming back in during the release finds
    // null and does not release twice.
    if (IUlvoServerData* server = m_pServerData) {
        m_pServerData = nullptr;
        server->Release();
    }
}

// ---- device initialisation

BOOL IDeviceCtrlFrame::OnDeviceInitialize()
{
    IUlvoServerData* server = nullptr;
    // Success takes both a zero code and a pointer.
    const long code = UlvoCreateServer(&server);
    if (code != 0 || !server) {
        // Without a data server nothing of the frame can work: say so and go no further.
        ReportUlvoError("Error create UlvoServerData !", nullptr, 7);
        return FALSE;
    }
    // The former server is given up only now that a new one exists, so a failed repeat keeps the
    // old connection.
    ReleaseServerData();
    m_pServerData = server;
    // Posted, not sent: the handler runs when the thread next takes messages and not inside this
    // call.
    PostMessageA(m_hWnd, MessageAfterDeviceInitialize, 0, 0);
    CreateCmdDeviceImp();
    return TRUE;
}

LRESULT IDeviceCtrlFrame::OnAfterDeviceInitialize(WPARAM, LPARAM)
{
    unsigned position = 0;
    // GetMenuTools returns only a pop-up whose first item is a tool command, so front() below has
    // an item to replace.
    if (deviceaids::MenuPopup* tools = GetMenuTools(&position)) {
        deviceaids::MenuItem placeholder;
        placeholder.id = IdFirstToolCommand;
        placeholder.text = kNoTools.data();
        placeholder.enabled = false;
        tools->items.front() = placeholder;
        tools->enabled = true;
        DrawMenuBar();
    }
    // No particular item is meant; ActivateDevice ignores its argument and brings the frame's
    // window to the front.
    ActivateDevice(nullptr);
    return 0;
}

// Each channel is this window plus a base message; WindowProc recognises a notice by the base plus
// the kind of change, such as MessageListDevice + ListAttach.
BOOL IDeviceCtrlFrame::GetNotifyChanalListDevice(CNotifyInformation& info) { return info.Set(m_hWnd, MessageListDevice); }
BOOL IDeviceCtrlFrame::GetNotifyChanalDevice(CNotifyInformation& info) { return info.Set(m_hWnd, MessageDevice); }
BOOL IDeviceCtrlFrame::GetNotifyChanalStation(CNotifyInformation& info) { return info.Set(m_hWnd, MessageStation); }

// ---- crash

bool IDeviceCtrlFrame::DetectCrash()
{
    if (IOwnerIUDevice* owner = ThreadOwner())
        owner->NtfOwner_CriticalError();
    ReportUlvoError(kDeviceFaulty.data(), nullptr, 4);
    return true;
}

// ---- the visible window

void IDeviceCtrlFrame::UpdateView()
{
    if (!m_ViewDirty)
        return;
    m_ViewDirty = false;
    if (!m_pView)
        return;
    // The snapshot is a complete copy in Qt types, so the view on the GUI thread has no need to
    // read the models of the device thread.
    auto snapshot = std::make_shared<deviceaids::FrameSnapshot>();
    snapshot->title = cp1251::toQString(m_WindowText.view());
    snapshot->status = cp1251::toQString(m_StatusText.view());
    for (const deviceaids::MenuPopup& popup : m_Menu.popups) {
        deviceaids::FrameSnapshot::Popup shown;
        shown.text = cp1251::toQString(popup.text.view());
        shown.enabled = popup.enabled;
        for (const deviceaids::MenuItem& item : popup.items)
            shown.items.append({item.id, cp1251::toQString(item.text.view()), IsCommandEnabled(item) != FALSE,
                                item.separator});
        snapshot->menus.append(shown);
    }
    snapshot->state = m_State;
    // One-time requests: reading them also clears them. After SetWindowPlacement the next snapshot
    // carries true, and a later one, say for a new status text, carries false and does not ask for
    // the placement again.
    snapshot->applyPlacement = std::exchange(m_ApplyPlacement, false);
    snapshot->foreground = std::exchange(m_Foreground, false);
    m_pView->update(std::move(snapshot));
}

void IDeviceCtrlFrame::TakeViewState()
{
    if (!m_pView)
        return;
    // Without a reported state the model stays as it is. Nothing is marked as changed, since this
    // state came from the view itself.
    if (const auto reported = m_pView->reportedState())
        m_State = *reported;
}

void IDeviceCtrlFrame::SetWindowText(const CString& text)
{
    m_WindowText = text;
    Invalidate();
}

void IDeviceCtrlFrame::SetMessageText(const CString& text)
{
    // An unchanged text causes no new snapshot.
    if (m_StatusText == text)
        return;
    m_StatusText = text;
    Invalidate();
}

void IDeviceCtrlFrame::OnUpdateFrameTitle(BOOL) { SetWindowText(m_strTitle); }
