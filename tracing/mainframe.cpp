/*
 * Turns window messages into calls on the trace space, so that requests run on the thread that
 * owns the window. Start-up goes in stages: WM_CREATE prepares the space and the viewer, the
 * posted WM_TRACE_RESTORE_STATE settles the first window state, and WM_TRACE_LAYOUT then starts
 * the timers that drive delivery, log flushing, file cleanup and settings. Shown, minimized or
 * hidden is a value recorded in the frame's state, which viewerState() copies for the viewer.
 * Changes in the space come back through OnUpdate(), and WM_DESTROY takes everything down and ends
 * the message loop.
 */
#include "tracing/mainframe.h"

#include "tracing/windowclass.h"
#include "tracing/notifications.h"
#include "tracing/pagespace.h"
#include "tracing/viewerbridge.h"

#include "platform/ui/icons.h"
#include "platform/win/time.h"

namespace traceulvo {
namespace {

constexpr char kClassName[] = "TraceUlvoMainFrame";
// Periods are in milliseconds. This one goes to SetTimer() as it stands, while the other three
// pass through win::scaled() first.
constexpr UINT kDeliverPeriod = 100;
constexpr DWORD kFlushPeriod = 60'000;
constexpr DWORD kReleaseFilesPeriod = 86'400'000;
constexpr DWORD kSettingsPeriod = 1000;

} // namespace

MainFrame::MainFrame(PageSpace& space, FrameLink& link) : m_space(space), m_link(link) {}

MainFrame::~MainFrame()
{
    // DestroyWindow() runs onDestroy() before it returns, while the members still exist. After an
    // earlier WM_NCDESTROY the handle is null and nothing is destroyed twice.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

HWND MainFrame::create()
{
    // A second call returns the existing window; a failed registration returns null.
    if (m_hwnd || !registerWindowClass(kClassName, &MainFrame::windowProc))
        return m_hwnd;
    // The returned handle is not needed: windowProc() stores it at WM_NCCREATE, because onCreate()
    // already uses m_hwnd while this call is still running.
    CreateWindowExA(0, kClassName, "TraceUlvo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
    return m_hwnd;
}

LRESULT MainFrame::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* frame = reinterpret_cast<MainFrame*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        frame = static_cast<MainFrame*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
        frame->m_hwnd = hwnd;
    }
    // Some messages arrive before WM_NCCREATE has tied the frame to the window; they get the
    // default handling.
    if (!frame)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // The last message of a window. Clearing both links keeps the frame from being reached through
    // the window, and the destructor from using a dead handle.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        frame->m_hwnd = nullptr;
        return 0;
    }
    return frame->handle(message, wParam, lParam);
}

LRESULT MainFrame::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        onCreate();
        return 0;
    case WM_TRACE_RESTORE_STATE:
        // A request for the window that came first (sent messages go ahead of posted ones) is
        // newer than the state at creation and stays.
        if (m_restorePending)
            setWindow(m_space.visible() ? WindowShow::Minimized : WindowShow::Hidden);
        // Cleared here too, for the case in which an earlier request had already cancelled the
        // restore. The layout message is posted either way, since the timers start there.
        m_restorePending = false;
        PostMessageA(m_hwnd, WM_TRACE_LAYOUT, 0, 0);
        return 0;
    case WM_TRACE_LAYOUT:
        onLayout();
        return 0;
    case WM_TIMER:
        onTimer(wParam);
        return 0;
    case WM_TRACE_DELIVER:
        deliver();
        return 0;
    case WM_TRACE_SET_CAPTION: {
        // The sender hands over a heap string; the unique_ptr frees it once the caption is set.
        std::unique_ptr<QString> text(reinterpret_cast<QString*>(wParam));
        if (text)
            setCaption(*text);
        return 0;
    }
    case WM_TRACE_SET_ICON:
        setIcon(reinterpret_cast<HICON>(wParam));
        return 0;
    case WM_TRACE_SET_LOGGING:
        m_space.setLogging(wParam != 0);
        return 0;
    case WM_TRACE_SET_VISIBLE:
        m_space.setVisible(wParam != 0);
        return 0;
    case WM_TRACE_SHOW_WINDOW:
        showWindow(wParam != 0);
        return 0;
    // The request is only read and stays the sender's, so it must live until the message has been
    // answered. The new page travels back as the message result.
    case WM_TRACE_CREATE_PAGE:
        return reinterpret_cast<LRESULT>(
            m_space.createPage(*reinterpret_cast<const CreateRequest*>(wParam)));
    case WM_TRACE_DESTROY_PAGE:
        // What the page's thread traced before it let the page go still reaches the page and
        // the log file.
        m_space.deliverPending();
        m_space.destroyPage(reinterpret_cast<PageModel*>(wParam));
        return 0;
    case WM_TRACE_CREATE_TABLE:
        return reinterpret_cast<LRESULT>(
            m_space.createTable(*reinterpret_cast<const CreateRequest*>(wParam)));
    case WM_TRACE_DESTROY_TABLE:
        m_space.destroyTable(reinterpret_cast<TableModel*>(wParam));
        return 0;
    case WM_TRACE_RENAME_PAGE:
        m_space.renamePage(reinterpret_cast<PageModel*>(wParam),
                           *reinterpret_cast<const QString*>(lParam));
        return 1;
    case WM_TRACE_SET_PAGE_ICON:
        m_space.setPageIcon(reinterpret_cast<PageModel*>(wParam), reinterpret_cast<HICON>(lParam));
        return 1;
    case WM_TRACE_ACTIVATE_PAGE:
        // The page is named by its serial, not by a pointer; 0 means no active page.
        m_space.activatePage(wParam ? m_space.pageBySerial(wParam) : nullptr);
        return 0;
    case WM_TRACE_STORE_TO_FILE: {
        std::unique_ptr<QString> path(reinterpret_cast<QString*>(wParam));
        if (path)
            m_space.storeToFile(*path);
        return 0;
    }
    // Runs the caller's function on the window's thread. It is passed by address, so the caller
    // has to keep it alive until the 1 comes back.
    case WM_TRACE_CALL:
        (*reinterpret_cast<const TraceCall*>(wParam))(m_space, *this);
        return 1;
    case WM_COMMAND:
        // The low word is the command; the high word can carry a notification code.
        onCommand(static_cast<UINT>(wParam & 0xFFFF));
        return 0;
    // The state becomes hidden in any case, but the window ends only if the link agrees. The
    // default handling would destroy it without asking.
    case WM_CLOSE:
        setWindow(WindowShow::Hidden);
        if (m_link.closeAllowed())
            DestroyWindow(m_hwnd);
        return 0;
    // A restore counts only when the recorded state is minimized, so a size message does not bring
    // up a hidden window.
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED)
            setWindow(m_space.settings().hideAsMinimize ? WindowShow::Hidden : WindowShow::Minimized);
        else if (wParam == SIZE_RESTORED && m_state.window == WindowShow::Minimized)
            setWindow(WindowShow::Shown);
        return 0;
    case WM_DESTROY:
        onDestroy();
        return 0;
    default:
        return DefWindowProcA(m_hwnd, message, wParam, lParam);
    }
}

void MainFrame::onCreate()
{
    std::unique_ptr<IViewer> viewer = makeViewer();
    if (!viewer) {
        // Nobody can look at the pages: without a log file nothing traced would be kept.
        ViewerSettings defaults;
        defaults.loggingToFile = true;
        m_space.setDefaults(defaults);
    }
    // The frame attaches only after this call, so changes made during it do not arrive through
    // OnUpdate(). That is why the link is told both starting values directly below.
    m_space.prepareSpace();
    m_space.Attach(this);
    m_link.loggingChanged(m_space.logging());
    m_link.visibleChanged(m_space.visible());
    m_space.setCaption(kViewerName);
    updateTray();
    // The viewer comes last because its callback reads the space and the frame's state. Until
    // m_viewer is set, stateChanged() does nothing.
    if (viewer) {
        m_viewer = std::make_unique<ViewerBridge>(m_space, std::move(viewer),
                                                  [this] { return viewerState(); });
        m_viewer->attach(m_hwnd);
    }
    // Set after everything else, as each setWindow() clears it. A show or hide request handled
    // before the posted message therefore wins over the restored state.
    m_restorePending = true;
    PostMessageA(m_hwnd, WM_TRACE_RESTORE_STATE, 0, 0);
}

// The link gets its turn with the space before the queue is delivered. This holds for the timer,
// WM_TRACE_DELIVER and destruction; WM_TRACE_DESTROY_PAGE calls the space directly and leaves the
// link out.
void MainFrame::deliver()
{
    m_link.beforeDelivery(m_space);
    m_space.deliverPending();
}

void MainFrame::onLayout()
{
    // Setting a timer with an id already in use on the window replaces it, so a repeated layout
    // message does not double the timers.
    SetTimer(m_hwnd, kDeliverTimer, kDeliverPeriod, nullptr);
    SetTimer(m_hwnd, kFlushTimer, win::scaled(kFlushPeriod), nullptr);
    SetTimer(m_hwnd, kReleaseFilesTimer, win::scaled(kReleaseFilesPeriod), nullptr);
    SetTimer(m_hwnd, kSettingsTimer, win::scaled(kSettingsPeriod), nullptr);
    m_state.timersRunning = true;
    // The cleanup timer first fires after a full period, 24 hours before scaling, so one cleanup
    // is made at once.
    m_space.releaseOldestLogFiles();
}

void MainFrame::onTimer(UINT_PTR id)
{
    switch (id) {
    case kDeliverTimer:
        deliver();
        // Flushed after the delivery, so that the viewer's turn comes when this tick's messages
        // have reached the space.
        if (m_viewer)
            m_viewer->flush();
        break;
    case kFlushTimer:
        m_space.flushLogFile();
        break;
    case kReleaseFilesTimer:
        m_space.releaseOldestLogFiles();
        break;
    case kSettingsTimer:
        m_space.loadSettings();
        break;
    default:
        break;
    }
}

// A switch command and its two buttons share a case, since each of them flips the current value
// and does not set a fixed one.
void MainFrame::onCommand(UINT id)
{
    const ViewerSettings& s = m_space.settings();
    switch (id) {
    case cmd::kSwitchTracing:
    case cmd::kTracingOffButton:
    case cmd::kTracingOnButton:
        m_space.setLogging(!s.logging);
        break;
    case cmd::kSwitchLogFile:
    case cmd::kLogFileOnButton:
    case cmd::kLogFileOffButton:
        m_space.setLoggingToFile(!s.loggingToFile);
        break;
    case cmd::kSwitchTimeStamp:
    case cmd::kTimeStampOffButton:
    case cmd::kTimeStampOnButton:
        m_space.setShowTimeStamp(!s.showTimeStamp);
        break;
    case cmd::kSwitchHideAsMinimize:
        m_space.setHideAsMinimize(!s.hideAsMinimize);
        break;
    case cmd::kSwitchAutoScroll:
    case cmd::kAutoScrollOffButton:
    case cmd::kAutoScrollOnButton:
        m_space.setAutoScroll(!s.autoScroll);
        break;
    case cmd::kClearAll:
        m_space.clearAllPages();
        break;
    case cmd::kClearPage:
        // Without an active page the command does nothing.
        if (PageModel* page = m_space.activePage())
            page->clear();
        break;
    case cmd::kShow:
        showWindow(true);
        break;
    case cmd::kClose:
        // Only hides: unlike WM_CLOSE, this does not ask the link and cannot destroy the window.
        setWindow(WindowShow::Hidden);
        break;
    default:
        break;
    }
}

void MainFrame::onDestroy()
{
    // The last messages before the end still reach their pages and the log file.
    deliver();
    // Whatever is still queued after the last delivery is discarded, and then the posted requests
    // are freed while the window handle can still be used to find them.
    m_space.dropPending();
    freePostedRequests();
    KillTimer(m_hwnd, kDeliverTimer);
    KillTimer(m_hwnd, kFlushTimer);
    KillTimer(m_hwnd, kReleaseFilesTimer);
    KillTimer(m_hwnd, kSettingsTimer);
    m_state.timersRunning = false;
    m_state.window = WindowShow::Hidden;
    m_state.trayShown = false;
    // The viewer goes before the icon, whose handle viewerState() gives out. From here on
    // stateChanged() has no effect.
    m_viewer.reset();
    // Detached before the shutdown, so that changes made by it do not call back into a frame that
    // is being taken down.
    m_space.Detach(this);
    m_space.shutdown();
    if (m_state.icon) {
        DestroyIcon(m_state.icon);
        m_state.icon = nullptr;
    }
    PostQuitMessage(1);
}

void MainFrame::freePostedRequests()
{
    // Strings and icons posted to the frame belong to it; those still waiting would be lost with
    // the window.
    MSG m;
    // Equal lower and upper limits pick out just this one message, and PM_REMOVE takes it from the
    // queue so that nobody frees the string again.
    while (PeekMessageA(&m, m_hwnd, WM_TRACE_SET_CAPTION, WM_TRACE_SET_CAPTION, PM_REMOVE))
        delete reinterpret_cast<QString*>(m.wParam);
    while (PeekMessageA(&m, m_hwnd, WM_TRACE_STORE_TO_FILE, WM_TRACE_STORE_TO_FILE, PM_REMOVE))
        delete reinterpret_cast<QString*>(m.wParam);
    while (PeekMessageA(&m, m_hwnd, WM_TRACE_SET_ICON, WM_TRACE_SET_ICON, PM_REMOVE))
        if (m.wParam)
            DestroyIcon(reinterpret_cast<HICON>(m.wParam));
}

void MainFrame::setCaption(const QString& text)
{
    const QString dash = QStringLiteral(" - ");
    // "Station" and "Station - " give the same caption: the separator is added only if the text
    // does not end with it.
    m_space.setCaption(text.endsWith(dash) ? text + kViewerName : text + dash + kViewerName);
    updateTray();
    // Needed besides updateTray(), which reports only a changed tip or visibility: a caption that
    // differs beyond kMaxTipLength leaves the tip the same.
    stateChanged();
}

// Takes ownership of the icon: it is destroyed when the next one replaces it or when the window
// ends. Null leaves the frame without an icon.
void MainFrame::setIcon(HICON icon)
{
    if (m_state.icon)
        DestroyIcon(m_state.icon);
    m_state.icon = icon;
    stateChanged();
}

void MainFrame::showWindow(bool show)
{
    // Counts each request to show, even if the window is already shown. setWindow() returns early
    // in that case, so the viewer learns of the new count from the stateChanged() below.
    if (show)
        ++m_state.raiseCount;
    setWindow(show ? WindowShow::Shown : WindowShow::Hidden);
    stateChanged();
}

void MainFrame::setWindow(WindowShow show)
{
    // Comes before the comparison on purpose: a request for the state already recorded must cancel
    // the pending restore as well.
    m_restorePending = false;
    if (m_state.window == show)
        return;
    m_state.window = show;
    stateChanged();
}

void MainFrame::updateTray()
{
    const bool shown = m_space.visible();
    const QString tip = m_space.caption().left(kMaxTipLength);
    // Without this check each call would notify the viewer, even with tip and visibility
    // unchanged.
    if (m_state.trayShown == shown && m_state.trayTip == tip)
        return;
    m_state.trayShown = shown;
    m_state.trayTip = tip;
    stateChanged();
}

void MainFrame::stateChanged()
{
    if (m_viewer)
        m_viewer->stateChanged();
}

QString MainFrame::title() const
{
    QString title = m_space.caption();
    // With an active page the title is the caption, a backslash and the page's name; otherwise it
    // is the caption alone.
    if (PageModel* page = m_space.activePage())
        title += QLatin1Char('\\') + page->titleName(QChar(u'\\'));
    return title;
}

// Builds a fresh copy on each call. An activePage of 0 means none, as in WM_TRACE_ACTIVATE_PAGE.
ViewerState MainFrame::viewerState() const
{
    const ViewerSettings& s = m_space.settings();
    ViewerState v;
    v.logging = s.logging;
    v.loggingToFile = s.loggingToFile;
    v.showTimeStamp = s.showTimeStamp;
    v.hideAsMinimize = s.hideAsMinimize;
    v.autoScroll = s.autoScroll;
    v.trayShown = m_state.trayShown;
    v.trayTip = m_state.trayTip;
    v.caption = m_space.caption();
    v.title = title();
    v.activePage = m_space.activePage() ? m_space.activePage()->serial() : 0;
    v.window = m_state.window;
    v.raiseCount = m_state.raiseCount;
    v.icon = m_state.icon;
    v.pageCount = m_space.livePageCount();
    v.tableCount = m_space.liveTableCount();
    return v;
}

bool MainFrame::QueryGuid(const GUID& id, void** out)
{
    if (!out)
        return false;
    *out = nullptr;
    // The cast matters because a void pointer loses its type: each base may sit at another address
    // within the frame. No reference is added here, and an unknown id leaves null in `out`.
    if (id == IID_IObserver || id == IID_IQueryGuid)
        *out = static_cast<IObserver*>(this);
    else if (id == IID_IRefCount)
        *out = static_cast<IRefCount*>(this);
    return *out != nullptr;
}

void MainFrame::OnUpdate(ISubject*, IMessage* message)
{
    auto* command = mvc::queryGuid<mvc::MvcCommand>(message, IID_MvcCommand);
    // The type id has to match before the static_cast below is valid; other messages are ignored.
    if (!command || command->GetTypeID() != NotifySpaceChangeProperty::TypeId)
        return;
    const unsigned bits = static_cast<NotifySpaceChangeProperty*>(command)->mask();
    if (bits & kLoggingBit)
        m_link.loggingChanged(m_space.logging());
    // WM_SIZE applies this setting only at the moment of minimizing, so a window already minimized
    // when it is turned on is hidden here.
    if ((bits & kHideAsMinimizeBit) && m_space.settings().hideAsMinimize &&
        m_state.window == WindowShow::Minimized)
        setWindow(WindowShow::Hidden);
    if (bits & kVisibleBit) {
        m_link.visibleChanged(m_space.visible());
        // Works one way: turning visibility off hides the window, while turning it on brings back
        // the tray entry and leaves the window as it is.
        if (!m_space.visible())
            setWindow(WindowShow::Hidden);
        updateTray();
    }
}

} // namespace traceulvo
