#pragma once
// A visual component that knows the host it is shown in (mvc::MvcVisualPart), the first layer
// of the condition map's view stack (logicalpart.h, then the core viewport of
// tracing/mvc/viewport.h, then the wrappers of wrappers.h).
//
// Operations it adds after the core component's, in this order: Initialize, Update, Shutdown,
// EndDraw (the life steps of a visual part that the core component has under other names:
// the window runs Initialize on create and Shutdown on destroy, the owner runs Update once the
// controller exists), then AttachHost, SetHost, InvalidateRect, Invalidate, InvalidateVisual.
//
// The host is not owned and may stay null: a part without a host ignores InvalidateRect. A
// viewport over the part overrides InvalidateRect and finds its window through IVisualWindow
// instead. Everything runs on the thread that owns the host window.
#include "tracing/mvc/dc.h"
#include "tracing/mvc/logcoords.h"
#include "tracing/mvc/visual.h"

#include <algorithm>

namespace mvc {

// The host a visual part is shown in: slot 0 QueryGuid, slot 1 InvalidateRect (logical
// rectangle of the part, erase, update at once).
class IVisualHost : public IQueryGuid {
public:
    virtual void InvalidateRect(const RECT* rect, bool erase, bool update) = 0;

protected:
    ~IVisualHost() = default;
};

template <class Base = MvcVisualComponent, class Host = IVisualHost>
class MvcVisualPart : public Base {
public:
    MvcVisualPart() = default;
    ~MvcVisualPart() override = default;

    // The core component's hooks lead to the part's own steps.
    void OnInitialUpdate() override {}
    int RecalcLayout() override
    {
        Update();
        return 1;
    }

    // Answers 1; wrappers lay themselves out here.
    virtual int Initialize() { return 1; }
    // Recomputes layout; nothing here.
    virtual void Update() {}
    virtual void Shutdown() {}
    // After Draw, on the same context.
    virtual void EndDraw(CDC& dc) {}

    // Stores the host and answers Initialize.
    virtual int AttachHost(Host* host)
    {
        SetHost(host);
        return Initialize();
    }
    virtual void SetHost(Host* host) { m_host = host; }
    Host* GetHost() const { return m_host; }

    // Passes the rectangle to the host unchanged; nothing without a host.
    virtual void InvalidateRect(const RECT* rect, bool erase, bool update)
    {
        if (m_host)
            m_host->InvalidateRect(rect, erase, update);
    }
    virtual void Invalidate(bool erase, bool update) { InvalidateVisual(this, erase, update); }
    // The part itself: its visible logical rectangle (its bounds without logical coordinates);
    // another visual: the rectangle of its bounds; a visual without bounds is ignored.
    virtual void InvalidateVisual(IVisual* visual, bool erase, bool update)
    {
        if (!visual)
            return;
        RECT rect{};
        if (visual == static_cast<IVisual*>(this)) {
            if (ILogCoordinates* log = queryGuid<ILogCoordinates>(this, IID_ILogCoordinates)) {
                POINT origin{};
                SIZE size{};
                log->GetWindowOrg(&origin);
                log->GetVisibleSize(&size);
                rect = {std::min(origin.x, origin.x + size.cx), std::min(origin.y, origin.y + size.cy),
                        std::max(origin.x, origin.x + size.cx), std::max(origin.y, origin.y + size.cy)};
            } else {
                this->GetBounds(&rect);
            }
        } else {
            IBounds2D* bounds = queryGuid<IBounds2D>(visual, IID_IBounds2D);
            if (!bounds)
                return;
            bounds->GetBounds(&rect);
        }
        InvalidateRect(&rect, erase, update);
    }

private:
    Host* m_host = nullptr;
};

} // namespace mvc
