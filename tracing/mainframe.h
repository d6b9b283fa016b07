#pragma once
// The trace viewer's frame on the trace thread: the mailbox window through which the tracing
// API, the handles and the viewer reach the page space, the timers that deliver queued messages
// (100 ms), flush the log file (60 s), prune old log files (24 h) and reread the settings (1 s),
// and the plain state of the viewer's window and tray icon. The widgets themselves live on the
// GUI thread behind IViewer (viewerfeed.h); without a QApplication there are none and the frame
// works the same.
//
// Closing the window only hides it; the window is destroyed only when the trace thread ends,
// which first allows the close (FrameLink::closeAllowed) and then sends WM_CLOSE.
#include "tracing/framemessages.h"
#include "tracing/mvc/subject.h"
#include "tracing/viewerfeed.h"

#include "platform/win/wintypes.h"

#include <QString>

#include <functional>
#include <memory>

namespace traceulvo {

class PageSpace;
class ViewerBridge;

// What the frame needs of the trace thread that runs it.
class FrameLink {
public:
    // The logging and visibility settings as the API reads them without a lock.
    virtual void loggingChanged(bool on) = 0;
    virtual void visibleChanged(bool on) = 0;
    // True once the trace thread ends: WM_CLOSE then destroys the window.
    virtual bool closeAllowed() const = 0;
    // Before each delivery of the queues: hands the space what waits outside them (the lines of
    // Qt's message log).
    virtual void beforeDelivery(PageSpace& space) = 0;

protected:
    ~FrameLink() = default;
};

// The window and tray state the viewer shows.
struct FrameState {
    WindowShow window = WindowShow::Hidden;
    quint64 raiseCount = 0;
    HICON icon = nullptr; // the frame's copy of the host program's icon
    bool trayShown = false;
    QString trayTip;
    bool timersRunning = false;
};

// A call run on the trace thread inside the frame's message loop (WM_TRACE_CALL).
using TraceCall = std::function<void(PageSpace&, class MainFrame&)>;

class MainFrame final : public IObserver {
public:
    // Timer ids and periods.
    static constexpr UINT_PTR kDeliverTimer = 1234;    // 100 ms
    static constexpr UINT_PTR kFlushTimer = 1235;      // 60 s
    static constexpr UINT_PTR kReleaseFilesTimer = 1236; // 24 h
    static constexpr UINT_PTR kSettingsTimer = 1237;   // 1 s
    static constexpr int kMaxTipLength = 127;

    MainFrame(PageSpace& space, FrameLink& link);
    // Destroys the window if it still exists.
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // Creates the mailbox window on the calling thread (which then runs the message loop):
    // prepares the page space, makes the viewer when there can be one. Null on failure. Where no
    // viewer can be shown (no QApplication: a service, a station without a display) the log file
    // is what keeps the trace, so it is on unless the settings say otherwise.
    HWND create();
    // Delivers what waits in the queues (and, through the link, in Qt's log) to the pages.
    void deliver();
    HWND window() const { return m_hwnd; }

    PageSpace& space() { return m_space; }
    const FrameState& state() const { return m_state; }
    // The caption, then "\" and the active page's title when a page is active.
    QString title() const;
    // Everything the viewer shows of the frame and the space.
    ViewerState viewerState() const;
    bool hasViewer() const { return m_viewer != nullptr; }

    // IObserver: the frame observes the page space; its owner counts it.
    bool QueryGuid(const GUID& id, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject* subject, IMessage* message) override;

private:
    static LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void onCreate();
    void onLayout();
    void onDestroy();
    void onTimer(UINT_PTR id);
    void onCommand(UINT id);
    void setCaption(const QString& text);
    void setIcon(HICON icon);
    void showWindow(bool show);
    void setWindow(WindowShow show);
    void updateTray();
    void stateChanged();
    void freePostedRequests();

    PageSpace& m_space;
    FrameLink& m_link;
    HWND m_hwnd = nullptr;
    FrameState m_state;
    // WM_TRACE_RESTORE_STATE is posted at creation and not handled yet, and no request has set
    // the window since.
    bool m_restorePending = false;
    std::unique_ptr<ViewerBridge> m_viewer;
};

} // namespace traceulvo
