#pragma once
// A mailbox window of the device thread for the map's frames: created as a child of a parent
// window, its messages handed to OnMessage (unhandled ones answer DefWindowProc).
#include "tracing/mvc/windowbase.h"

namespace cmap {

class ChildWindow : public mvc::MvcWindowBase {
public:
    ChildWindow() = default;
    ~ChildWindow() override { DestroyWindow(); }

    // The window on the calling thread; false when it exists already or cannot be made.
    bool CreateChild(HWND parent, LPCSTR className, DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)
    {
        if (m_hWnd || !RegisterWindowClass(className))
            return false;
        return CreateWindowExA(0, className, nullptr, style, 0, 0, 0, 0, parent, nullptr, nullptr,
                               static_cast<mvc::MvcWindowBase*>(this)) != nullptr;
    }
    void DestroyWindow()
    {
        if (m_hWnd && ::IsWindow(m_hWnd))
            ::DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    HWND GetSafeHwnd() const { return m_hWnd; }
    bool IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }

    bool ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override
    {
        return mapId == 0 && OnMessage(msg, wParam, lParam, result);
    }

protected:
    virtual bool OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
    void AttachHandle(HWND hwnd) override { m_hWnd = hwnd; }
    LRESULT DefaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    HWND m_hWnd = nullptr;
};

} // namespace cmap
