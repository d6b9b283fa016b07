#pragma once
// The framework view (mvc::MvcView): the core window (tracing/mvc/window.h) with painting,
// background erasing, resizing and the life steps of the visual stack in front of it.
//
//   WM_CREATE       the stack's Initialize (the rulers wrapper sets its margins there), then
//                   the window's handling (routed as a create event);
//   WM_DESTROY      the stack's Shutdown, then the window's handling;
//   WM_ERASEBKGND   answered 1 and not routed: painting covers the whole area;
//   WM_PAINT        PrepareDC on the paint context, its clip box (logical units), Draw, EndDraw;
//                   answered 0 and not routed;
//   WM_SIZE         unless minimised (SIZE_MINIMIZED), SetSize (client width, height) on the
//                   stack (the scroll wrapper re-lays its bars); then the window's handling, so
//                   the size is also routed.
// Every other message goes to the window's handling. The concrete view handles its own messages
// before calling ProcessWindowMessage of this class.
//
// The owner brings the view up in this order: Create (model, window, bounds, controller), then
// Update once. Everything runs on the thread that owns the window.
#include "tracing/mvc/window.h"

namespace mvc {

inline constexpr WPARAM SIZE_MINIMIZED_TYPE = 1;

template <class View, class Model, class Viewport, class Controller, class Control = CWindow,
          class Traits = CControlWinTraits>
class MvcView : public MvcWindow<View, Model, Viewport, Controller, Control, Traits> {
    using Window = MvcWindow<View, Model, Viewport, Controller, Control, Traits>;

public:
    MvcView() = default;
    ~MvcView() override = default;

    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        if (mapId != 0)
            return false;
        switch (msg) {
        case WM_CREATE:
            this->Initialize();
            break;
        case WM_DESTROY:
            this->Shutdown();
            break;
        case WM_ERASEBKGND:
            result = 1;
            return true;
        case WM_PAINT:
            paint(hwnd, wParam);
            result = 0;
            return true;
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED_TYPE) {
                SIZE previous{};
                this->SetSize(&previous, LOWORD(DWORD_PTR(lParam)), HIWORD(DWORD_PTR(lParam)));
            }
            break;
        default:
            break;
        }
        return Window::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    }

private:
    // A paint carrying a context of its own draws into it; otherwise the surface's.
    void paint(HWND hwnd, WPARAM wParam)
    {
        if (wParam) {
            draw(*CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
            return;
        }
        IWindowSurface* surface = this->GetSurface();
        if (!surface)
            return;
        RECT painted{};
        CDC* dc = surface->BeginPaint(hwnd, &painted);
        if (!dc)
            return;
        draw(*dc);
        surface->EndPaint(hwnd, dc);
    }
    void draw(CDC& dc)
    {
        this->PrepareDC(dc);
        RECT clip{};
        if (!dc.GetClipBox(&clip)) {
            // No clip: everything the window shows, in logical units.
            SIZE size{};
            this->GetSize(&size);
            POINT origin{};
            this->GetOrigin(&origin);
            clip = {origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
            dc.DPtoLP(&clip);
        }
        this->Draw(dc, &clip);
        this->EndDraw(dc);
    }
};

} // namespace mvc
