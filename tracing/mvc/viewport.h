#pragma once
// The viewport: a visual component that observes a model, owns a controller and routes the
// events of its window.
//
// Routing an event (Route):
//   1. a mouse event outside the viewport's logical area ends routing with false (only when the
//      viewport has logical coordinates, mvc/logcoords.h; without them every mouse event passes);
//   2. the controller routes it to its listeners; when one handled it, routing ends with true;
//   3. the viewport's own listeners get it; their answer is the result.
//
// The viewport's coordinate model lives in PrepareDC: the bounds origin is the device origin of
// everything drawn through it; logical coordinates exist only with ILogCoordinates; a zoom
// (IZoom) is applied last, on top of whatever mapping the first step set.
//
// Nothing here is counted: AddRef and Release of every part answer 1. A controller that the
// viewport no longer holds and that it must delete while it is routing is deleted when routing
// ends, so an event handler may close the view that routes to it.
#include "platform/winmsg/winmsg.h"
#include "tracing/mvc/controller.h"
#include "tracing/mvc/dc.h"
#include "tracing/mvc/logcoords.h"
#include "tracing/mvc/subject.h"
#include "tracing/mvc/surface.h"
#include "tracing/mvc/visual.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mvc {

template <class VisualBase, class Model, class Controller>
class MvcViewport : public VisualBase, public IObserver, public IEventRouterImpl {
public:
    using ModelType = Model;
    using ControllerType = Controller;

    // A device context of the viewport's window prepared by the viewport, for as long as the
    // object lives. Without a window (the viewport does not answer IVisualWindow, or its window
    // does not exist yet) it is a screen context prepared the same way (it converts and draws
    // nothing), and the object tests false.
    class DC {
    public:
        explicit DC(MvcViewport& viewport)
        {
            IVisualWindow* window = queryGuid<IVisualWindow>(&viewport, IID_IVisualWindow);
            const HWND hwnd = window ? window->GetHwnd() : nullptr;
            if (hwnd && IsWindow(hwnd)) {
                m_window = window;
                m_hwnd = hwnd;
            }
            viewport.PrepareDC(m_dc);
        }
        DC(const DC&) = delete;
        DC& operator=(const DC&) = delete;

        explicit operator bool() const { return m_hwnd != nullptr; }
        CDC* operator->() { return &m_dc; }
        CDC& operator*() { return m_dc; }
        HWND GetHwnd() const { return m_hwnd; }
        IVisualWindow* GetWindow() const { return m_window; }

    private:
        IVisualWindow* m_window = nullptr;
        HWND m_hwnd = nullptr;
        CDC m_dc;
    };

    MvcViewport() = default;
    MvcViewport(const MvcViewport&) = delete;
    MvcViewport& operator=(const MvcViewport&) = delete;

    // Detaches from the model, deletes the controller when it owns it; the router part then
    // releases the listeners.
    ~MvcViewport() override
    {
        if (m_model)
            subject(m_model)->Detach(static_cast<IObserver*>(this));
        if (m_ownsController)
            delete m_controller;
        for (Controller* c : m_doomed)
            delete c;
    }

    // The visual base's identifiers first, then the router and the observer parts.
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (VisualBase::QueryGuid(id, out))
            return true;
        if (!out)
            return false;
        if (id == IID_IEventRouter)
            *out = static_cast<IEventRouter*>(this);
        else if (id == IID_IObserver)
            *out = static_cast<IObserver*>(this);
        return *out != nullptr;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    void PrepareDC(CDC& dc) override
    {
        POINT origin{};
        this->GetOrigin(&origin);
        if (ILogCoordinates* log = queryGuid<ILogCoordinates>(this, IID_ILogCoordinates)) {
            dc.SetMapMode(log->GetMapMode());
            dc.SetViewportOrg(origin.x, origin.y);
            POINT logOrigin{};
            log->GetWindowOrg(&logOrigin);
            dc.SetWindowOrg(logOrigin.x, logOrigin.y);
            SIZE windowExt{1, 1};
            SIZE viewportExt{1, 1};
            log->GetWindowExt(&windowExt);
            log->GetViewportExt(&viewportExt);
            dc.SetWindowExt(windowExt.cx, windowExt.cy);
            dc.SetViewportExt(viewportExt.cx, viewportExt.cy);
        } else {
            dc.SetMapMode(MM_TEXT);
            dc.SetViewportOrg(origin.x, origin.y);
        }
        if (IZoom* zoom = queryGuid<IZoom>(this, IID_IZoom)) {
            dc.SetMapMode(MM_ANISOTROPIC);
            SIZE windowExt{1, 1};
            SIZE viewportExt{1, 1};
            dc.GetWindowExt(&windowExt);
            dc.GetViewportExt(&viewportExt);
            zoom->ApplyZoom(&windowExt, &viewportExt);
            dc.SetWindowExt(windowExt.cx, windowExt.cy);
            dc.SetViewportExt(viewportExt.cx, viewportExt.cy);
        }
    }

    // Origin (left, top), size (right - left, bottom - top).
    virtual int SetBoundsRect(const RECT& rect)
    {
        POINT previousOrigin{};
        SIZE previousSize{};
        this->SetOrigin(&previousOrigin, rect.left, rect.top);
        this->SetSize(&previousSize, rect.right - rect.left, rect.bottom - rect.top);
        return 1;
    }

    virtual Model* GetModel() const { return m_model; }

    // Observes `model` instead of the model held before (nothing changes when it is the same)
    // and hands it to the controller.
    virtual void SetModel(Model* model)
    {
        if (model != m_model) {
            if (m_model)
                subject(m_model)->Detach(static_cast<IObserver*>(this));
            m_model = model;
            if (m_model)
                subject(m_model)->Attach(static_cast<IObserver*>(this));
        }
        if (m_controller)
            m_controller->SetModel(model);
    }

    // Does nothing here; a window creates its controller (mvc/window.h).
    virtual int CreateController() { return 1; }

    // With `owns` the viewport deletes the controller when it lets it go (in its destructor, or
    // when another controller replaces it).
    virtual void SetController(Controller* controller, bool owns)
    {
        if (controller != m_controller && m_ownsController)
            DisposeController(m_controller);
        m_controller = controller;
        m_ownsController = controller && owns;
    }
    virtual Controller* GetController() const { return m_controller; }

    // Has the logical rectangle painted again (nothing without a rectangle or a window). The
    // converted rectangle, its corners put in order, takes in one more pixel to the right and
    // at the bottom, so that a rectangle rounded down in conversion is still covered.
    virtual void InvalidateRect(const RECT* rect, bool erase, bool updateNow)
    {
        if (!rect)
            return;
        DC dc(*this);
        if (!dc)
            return;
        RECT device = *rect;
        dc->LPtoDP(&device);
        device = {std::min(device.left, device.right), std::min(device.top, device.bottom),
                  std::max(device.left, device.right) + 1, std::max(device.top, device.bottom) + 1};
        IWindowSurface* surface = dc.GetWindow()->GetSurface();
        if (!surface)
            return;
        surface->Invalidate(dc.GetHwnd(), &device, erase);
        if (updateNow)
            surface->Update(dc.GetHwnd());
    }

    // Conversions through a prepared context of the window; before the window exists (or
    // without one) through a screen context prepared the same way. Sizes scale by the ratio of
    // the extents (no origin), MulDiv-rounded.
    virtual void SizeLPtoDPByDC(SIZE* size) { scaleSize(size, true); }
    virtual void RectLPtoDPByDC(RECT* rect)
    {
        DC dc(*this);
        if (rect)
            dc->LPtoDP(rect);
    }
    virtual void PointsLPtoDPByDC(POINT* points, int count)
    {
        DC dc(*this);
        if (points)
            dc->LPtoDP(points, count);
    }
    virtual void SizeDPtoLPByDC(SIZE* size) { scaleSize(size, false); }
    virtual void RectDPtoLPByDC(RECT* rect)
    {
        DC dc(*this);
        if (rect)
            dc->DPtoLP(rect);
    }
    virtual void PointsDPtoLPByDC(POINT* points, int count)
    {
        DC dc(*this);
        if (points)
            dc->DPtoLP(points, count);
    }

    bool Route(IEvent* event) override
    {
        if (!event)
            return false;
        struct Depth {
            MvcViewport& v;
            explicit Depth(MvcViewport& viewport) : v(viewport) { ++v.m_routing; }
            ~Depth()
            {
                if (--v.m_routing == 0 && !v.m_doomed.empty()) {
                    std::vector<Controller*> doomed;
                    doomed.swap(v.m_doomed);
                    for (Controller* c : doomed)
                        delete c;
                }
            }
        } depth(*this);
        if (!insideLogicalArea(event))
            return false;
        if (Controller* controller = m_controller) {
            if (static_cast<IEventRouter*>(controller)->Route(event))
                return true;
        }
        return IEventRouterImpl::Route(event);
    }

protected:
    // Lets go of the controller without deleting it; `owned` tells whether the viewport owned it.
    Controller* TakeController(bool* owned = nullptr)
    {
        Controller* controller = m_controller;
        if (owned)
            *owned = m_ownsController;
        m_controller = nullptr;
        m_ownsController = false;
        return controller;
    }

    // Deletes a controller the viewport no longer holds: at once, or when routing ends.
    void DisposeController(Controller* controller)
    {
        if (!controller)
            return;
        if (m_routing > 0)
            m_doomed.push_back(controller);
        else
            delete controller;
    }

private:
    // The model as a subject: a model class may declare Attach or Detach of its own (for what it
    // presents), which would hide the subject's observer operations.
    static ISubject* subject(Model* model) { return static_cast<ISubject*>(model); }

    bool insideLogicalArea(IEvent* event)
    {
        IMouseEvent* mouse = queryGuid<IMouseEvent>(event, IID_IMouseEvent);
        if (!mouse)
            return true;
        ILogCoordinates* log = queryGuid<ILogCoordinates>(this, IID_ILogCoordinates);
        if (!log)
            return true;
        POINT p = mouse->GetPoint();
        log->PointsDPtoLPByDC(&p, 1);
        POINT origin{};
        SIZE extent{};
        log->GetWindowOrg(&origin);
        log->GetVisibleSize(&extent);
        // Normalised so that left <= right and top <= bottom; the right and bottom edges are
        // outside.
        const std::int64_t x1 = origin.x;
        const std::int64_t x2 = std::int64_t(origin.x) + extent.cx;
        const std::int64_t y1 = origin.y;
        const std::int64_t y2 = std::int64_t(origin.y) + extent.cy;
        return p.x >= std::min(x1, x2) && p.x < std::max(x1, x2) && p.y >= std::min(y1, y2) &&
               p.y < std::max(y1, y2);
    }

    void scaleSize(SIZE* size, bool toDevice)
    {
        if (!size)
            return;
        DC dc(*this);
        SIZE windowExt{};
        SIZE viewportExt{};
        if (!dc->GetWindowExt(&windowExt) || !dc->GetViewportExt(&viewportExt))
            return;
        const int wx = std::abs(windowExt.cx);
        const int wy = std::abs(windowExt.cy);
        const int vx = std::abs(viewportExt.cx);
        const int vy = std::abs(viewportExt.cy);
        if (!wx || !wy || !vx || !vy)
            return;
        size->cx = toDevice ? MulDiv(size->cx, vx, wx) : MulDiv(size->cx, wx, vx);
        size->cy = toDevice ? MulDiv(size->cy, vy, wy) : MulDiv(size->cy, wy, vy);
    }

    Model* m_model = nullptr;
    Controller* m_controller = nullptr;
    bool m_ownsController = false;
    int m_routing = 0;
    std::vector<Controller*> m_doomed;
};

} // namespace mvc
