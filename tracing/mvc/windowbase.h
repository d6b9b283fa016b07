#pragma once
// What every framework window shares: the window procedure that hands each message of a
// framework window to its C++ object, the registration of window classes for it, the plain
// control a framework window extends when it extends no other, and the style traits.
//
// A framework window is a mailbox window (platform/winmsg/winmsg.h) owned by the thread that
// creates it. Its object is found through the window's first extra bytes, set on WM_NCCREATE from
// the creation parameter. Messages that the object does not handle go to the procedure of the
// control the window extends (DefWindowProcA for a plain window). After WM_NCDESTROY the object
// forgets its handle.
#include "platform/winmsg/winmsg.h"
#include "tracing/traceulvo_api.h"

namespace mvc {

// The receiving side of a framework window.
class TRACEULVO_API MvcWindowBase {
public:
    MvcWindowBase() = default;
    virtual ~MvcWindowBase() = default;
    MvcWindowBase(const MvcWindowBase&) = delete;
    MvcWindowBase& operator=(const MvcWindowBase&) = delete;

    // Handles a message: true when it did, with the answer in `result`. `mapId` 0 is the
    // window's own map; other ids belong to alternate maps.
    virtual bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) = 0;

    // Registers a window class of framework windows under `className` (once per process; a
    // later call for the same name does nothing). False when registration failed.
    static bool RegisterWindowClass(LPCSTR className);
    // The procedure of every framework window class.
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    // The handle the object serves (null before creation and after WM_NCDESTROY).
    virtual void AttachHandle(HWND hwnd) = 0;
    // Unhandled messages: the procedure of the control the window extends.
    virtual LRESULT DefaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // After the last message of the window (WM_NCDESTROY).
    virtual void OnFinalMessage(HWND hwnd) {}
    // For an object that goes away while its window exists: the window forgets the object and
    // is destroyed (on its own thread) without the object seeing its last messages.
    static void ForgetWindow(HWND hwnd);
};

// The plain control: a window handle and the default procedure. A control a framework window
// extends (a list, a tree) derives from it and supplies its own ControlWindowProc.
class CWindow {
public:
    HWND m_hWnd = nullptr;

    static LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    bool IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return SendMessageA(m_hWnd, msg, wParam, lParam);
    }
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return PostMessageA(m_hWnd, msg, wParam, lParam);
    }
};

// Window styles of a window class: `Style` and `ExStyle` unless the creation names its own.
template <DWORD Style, DWORD ExStyle = 0>
class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? Style : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? ExStyle : exStyle; }
};

using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;

} // namespace mvc
