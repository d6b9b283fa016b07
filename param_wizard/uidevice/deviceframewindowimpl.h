#pragma once
// CDeviceFrameWindowImpl: the main window of a threaded viewer as the window of its device. It
// reports the device's life and visibility to the device's owner, leaves the decision about
// closing to the owner and ends the window only when the device asks (WM_USER+402).
//
// The window is a mailbox of the device thread (platform/winmsg): the frame's state (shown,
// minimised, the title) is a plain model there; a Qt view, when a viewer has one, is fed from it.
// Messages go through ProcessWindowMessage: a concrete frame overrides it, handles what it knows
// and calls the base for the rest (the base answers DefWindowProc for what nobody consumed).
//
//   message        value  from          here
//   WM_CREATE                           the owner hears NtfOwner_Opened
//   WM_CLOSE                            the owner hears NtfOwner_WantClose; the window stays
//   WM_USER+401    1425   the device    NtfOwner_Initialized, then 1427 to itself
//   WM_USER+402    1426   the device    the window is destroyed
//   WM_USER+403    1427   itself        the state timer (2001, every 2 s on the time scale)
//   WM_TIMER 2001                       hidden: NtfOwner_Hiding; minimised: NtfOwner_Sleeping;
//                                       else NtfOwner_Executing
//
// The owner is reached through the device of the calling thread (ThreadDeviceImp): its
// IOwnerIUDevice face passes each notice on to its own owner. A thread without a device skips
// them. When the window is gone (WM_NCDESTROY) the thread's message loop is told to end
// (WM_QUIT) and OnFinalMessage runs.
//
// Threads: every call on the device thread that made the window, except GetSafeHwnd and
// IsInitialized, which any thread may read.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "platform/ui/placement.h"
#include "platform/winmsg/winmsg.h"

#include <atomic>

struct IOwnerIUDevice;
class IIUDeviceImp;

class CDeviceFrameWindowImpl {
public:
    static constexpr UINT MessageDeviceInitialized = WM_USER + 401; // 1425
    static constexpr UINT MessageDestroyFrame = WM_USER + 402;      // 1426
    static constexpr UINT MessageActivateFrame = WM_USER + 403;     // 1427
    static constexpr UINT_PTR IdStateTimer = 2001;
    static constexpr DWORD StateTimerPeriod = 2000; // milliseconds, on the time scale

    CDeviceFrameWindowImpl() = default;
    CDeviceFrameWindowImpl(const CDeviceFrameWindowImpl&) = delete;
    CDeviceFrameWindowImpl& operator=(const CDeviceFrameWindowImpl&) = delete;
    // Destroys a window still there (OnFinalMessage then does not run).
    virtual ~CDeviceFrameWindowImpl();

    // Creates the top-level window on the calling thread, hidden; its handle, null on failure (or
    // when one exists already).
    HWND CreateEx(const CString& title = CString());
    BOOL DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd.load(); }
    BOOL IsWindow() const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // A frame whose window another window procedure owns (a device host whose own frame template
    // makes the window): the host attaches the window once it exists, hands each message to
    // DispatchWindowMessage and attaches null once the window is gone. A window attached here is
    // never destroyed by this object's destructor.
    void AttachWindow(HWND hwnd)
    {
        m_Attached = hwnd != nullptr;
        m_hWnd.store(hwnd);
    }
    bool DispatchWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        return ProcessWindowMessage(message, wParam, lParam, result);
    }

    // The concrete frame sets it once it has handled its own initialisation.
    bool IsInitialized() const { return m_Initialized.load(); }
    void SetInitialized(bool initialized) { m_Initialized.store(initialized); }

    // ---- the window's state (the model; a view follows it)
    BOOL ShowWindow(int show);
    BOOL IsWindowVisible() const { return IsWindow() && m_Visible; }
    BOOL IsIconic() const { return IsWindow() && m_Minimized; }
    BOOL IsZoomed() const { return IsWindow() && m_Maximized; }
    // Counts the requests to come to the front (a view consumes them).
    void SetForegroundWindow() { ++m_ForegroundRequests; }
    int ForegroundRequests() const { return m_ForegroundRequests; }
    const CString& GetWindowText() const { return m_Title; }
    void SetWindowText(const CString& text);

    // The window class of this copy of the frame: "UlvoUIDeviceFrame:" and an address of this
    // copy, so that each library carrying the static frame registers a class of its own. Find a
    // frame by this name (FindWindowA). Any thread.
    static const char* WindowClassName();

    // The device of the calling thread as device and as owner side (null without one).
    static IIUDeviceImp* ThreadDevice();
    static IOwnerIUDevice* ThreadOwner();

protected:
    // A message of the window: true when consumed (then `result` is the answer). The base
    // handles the messages of the table above and answers false for the rest.
    virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The window is gone (after WM_NCDESTROY); empty here.
    virtual void OnFinalMessage() {}
    // The title or the window state changed: a view may follow. Empty here.
    virtual void OnStateChanged() {}

private:
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    std::atomic<HWND> m_hWnd{nullptr};
    std::atomic<bool> m_Initialized{false};
    bool m_Visible = false;
    bool m_Minimized = false;
    bool m_Maximized = false;
    bool m_Deleting = false;
    bool m_Attached = false;
    int m_ForegroundRequests = 0;
    CString m_Title;
};
