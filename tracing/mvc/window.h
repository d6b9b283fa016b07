#pragma once
// The framework window: a viewport hosted in a mailbox window, with the controller the window
// creates for it.
//
//   View        the concrete view class (derives from MvcWindow); declares
//               `static LPCSTR GetWndClassName()`, its window class name, and supplies the
//               viewport's OnUpdate. It may handle messages ahead of the framework by overriding
//               ProcessWindowMessage and calling MvcWindow::ProcessWindowMessage for the rest.
//   Model       the model the viewport observes.
//   Viewport    the viewport class (MvcViewport over a visual base, Model and Controller).
//   Controller  the controller class the window creates (MvcController, usually with
//               CCommandAdapter).
//   Control     the control the window extends (CWindow: a plain window); its ControlWindowProc
//               gets the messages nobody handled.
//   Traits      the window styles (CWinTraits).
//
// A message reaches, in this order: the view's own handlers; the window's processing (below);
// the viewport's Route (mvc/viewport.h): mouse filter, controller, the viewport's listeners.
// Messages the routing did not handle go to the control's procedure.
//
// The window's processing (map id 0 only; other ids are not handled):
// - WM_MOUSEACTIVATE gives the window the keyboard focus (through its surface) and answers
//   MA_ACTIVATE without making an event;
// - a WM_PAINT without a device context asks the surface for one (mvc/surface.h) and routes the
//   paint event with it; without a surface it is routed as it is;
// - every other message becomes an event through the view's factory (GetEventFactory), routed
//   to the viewport and released; it counts as handled when routing answered true, and the
//   answer is then 0.
//
// Life: construct (all parts empty); Create (model attached, window created, bounds set,
// controller created and registered, OnInitialUpdate once); messages; Close (window destroyed,
// controller deleted, model taken away); destruction. Create, Close and every message run on the
// thread that owns the window. An object destroyed while its window exists destroys the window
// without handling its last messages and deletes the controller it created.
#include "platform/winmsg/winmsg.h"
#include "tracing/mvc/routermap.h"
#include "tracing/mvc/surface.h"
#include "tracing/mvc/viewport.h"
#include "tracing/mvc/visual.h"
#include "tracing/mvc/windowbase.h"

#include <type_traits>

namespace mvc {

template <class View, class Model, class Viewport, class Controller, class Control = CWindow,
          class Traits = CControlWinTraits>
class MvcWindow : public MvcWindowBase,
                  public Control,
                  public Viewport,
                  public CEventRouterMap<View>,
                  public IVisualWindow {
public:
    MvcWindow() = default;
    ~MvcWindow() override
    {
        ForgetWindow(this->m_hWnd);
        this->m_hWnd = nullptr;
        if (m_created && this->GetController() == m_created)
            this->DisposeController(this->TakeController());
        m_created = nullptr;
    }

    // Creates the window over `model` as a child of `parent` at `rect` (device units of the
    // parent). False when the window could not be created (or exists already); the model stays
    // set then and no controller is made.
    bool Create(Model* model, HWND parent, const RECT& rect)
    {
        if (this->m_hWnd) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        this->SetModel(model);
        const LPCSTR className = View::GetWndClassName();
        if (!RegisterWindowClass(className))
            return false;
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        const HWND hwnd = CreateWindowExA(Traits::GetWndExStyle(0), className, nullptr, Traits::GetWndStyle(0),
                                          rect.left, rect.top, width, height, parent, nullptr, nullptr,
                                          static_cast<MvcWindowBase*>(this));
        if (!hwnd)
            return false;
        POINT previousOrigin{};
        SIZE previousSize{};
        this->SetOrigin(&previousOrigin, rect.left, rect.top);
        this->SetSize(&previousSize, width, height);
        this->CreateController();
        this->OnInitialUpdate();
        return true;
    }

    // Destroys the window when it still exists, deletes the controller (the one the window
    // created or one the viewport owns; another is only let go) and takes the model away. May be
    // called from a handler of the window's own events: the controller then goes when routing
    // ends.
    void Close()
    {
        if (this->m_hWnd && ::IsWindow(this->m_hWnd))
            DestroyWindow(this->m_hWnd);
        bool owned = false;
        Controller* controller = this->TakeController(&owned);
        if (controller && (owned || controller == m_created))
            this->DisposeController(controller);
        if (controller == m_created)
            m_created = nullptr;
        this->SetModel(nullptr);
    }

    // The surface that shows the window (null: none); the caller keeps it alive while it is set.
    void SetSurface(IWindowSurface* surface) { m_surface = surface; }

    // The viewport's identifiers, and IVisualWindow with the window part.
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (Viewport::QueryGuid(id, out))
            return true;
        if (!out)
            return false;
        if (id == IID_IVisualWindow)
            *out = static_cast<IVisualWindow*>(this);
        return *out != nullptr;
    }

    HWND GetHwnd() override { return this->m_hWnd; }
    IWindowSurface* GetSurface() override { return m_surface; }

    // Creates the controller: its command part becomes the first listener of its own router,
    // its view is this window and its model the viewport's; the viewport holds it without
    // owning it.
    int CreateController() override
    {
        auto* controller = new Controller();
        if constexpr (std::is_convertible_v<Controller*, ICommandListener*>)
            controller->AddListener(static_cast<ICommandListener*>(controller));
        controller->SetView(static_cast<View*>(this));
        controller->SetModel(this->GetModel());
        this->SetController(controller, false);
        m_created = controller;
        return 1;
    }

    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        if (mapId != 0)
            return false;
        if (msg == WM_MOUSEACTIVATE) {
            if (m_surface)
                m_surface->SetFocus(hwnd);
            result = MA_ACTIVATE;
            return true;
        }
        if (msg == WM_CREATE || msg == WM_DESTROY)
            result = 0;
        if (msg == WM_PAINT && wParam == 0 && m_surface)
            return paintSurface(hwnd, result);
        return CEventRouterMap<View>::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    }

protected:
    void AttachHandle(HWND hwnd) override { this->m_hWnd = hwnd; }
    LRESULT DefaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        return Control::ControlWindowProc(hwnd, msg, wParam, lParam);
    }

private:
    // A repaint request: the invalid part is painted with the surface's context.
    bool paintSurface(HWND hwnd, LRESULT& result)
    {
        IWindowSurface* surface = m_surface;
        RECT painted{};
        CDC* dc = surface->BeginPaint(hwnd, &painted);
        if (!dc)
            return true;
        struct End {
            IWindowSurface* s;
            HWND h;
            CDC* dc;
            ~End() { s->EndPaint(h, dc); }
        } end{surface, hwnd, dc};
        CEventRouterMap<View>::ProcessWindowMessage(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(dc->GetHandle()), 0,
                                                    result, 0);
        return true;
    }

    IWindowSurface* m_surface = nullptr;
    Controller* m_created = nullptr;
};

} // namespace mvc
