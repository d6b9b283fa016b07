#pragma once
// Logical coordinates and zoom over a visual part (mvc::ILogCoordinatesImpl, mvc::MvcLogicalPart):
// the layer that turns a visual part (visualpart.h) into something scrollable and zoomable. The
// core viewport (tracing/mvc/viewport.h) stacks on it and replaces the six "ByDC" conversions
// with conversions through a real device context of its window.
//
// State: the mapping mode (1 to 8; a new part starts anisotropic, 8), the window origin (the
// logical point at the part's top-left corner), the window extent (logical) and the viewport
// extent (device), both (1, 1) at the start, and the two zoom factors (single-precision floats,
// each 100 / percent, 1.0 at the start). The factors multiply the window extent, never below 1
// unit.
//
// Arithmetic conversions use the stored state in every mode (pos is the bounds' left and top,
// s the scale of GetScale, logical units per device unit):
//   logical = trunc((device - pos) * s) + windowOrg      device = trunc((logical - windowOrg) / s) + pos
// Sizes multiply or divide by s alone. A zero viewport extent gives the scale 1 on that axis.
//
// Operations after the interface's, in this order: SetWindowOrg, SetVisibleSize,
// SetDocumentOrigin, SetDocumentSize, SetMapMode, SetViewportExt, SetWindowExt, IsFixedScale,
// GetScale (the implementation of ILogCoordinates), then CenterOn, SetExtents, GetExtents,
// SetZoom, ZoomBy, ScrollBy, LineBack, LineForward, PageBack, PageForward,
// AdjustToDeviceResolution (the logical part). Only the window's thread calls any of them.
#include "condition_map/mvc/visualpart.h"
#include "platform/ui/mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mvc {

template <class Base>
class ILogCoordinatesImpl : public Base, public ILogCoordinates {
public:
    ILogCoordinatesImpl() = default;
    ~ILogCoordinatesImpl() override = default;

    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        if (id == IID_ILogCoordinates) {
            *out = static_cast<ILogCoordinates*>(this);
            return true;
        }
        return Base::QueryGuid(id, out);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // ---- ILogCoordinates
    void GetWindowOrg(POINT* origin) override
    {
        if (origin)
            *origin = m_windowOrg;
    }
    // The bounds' device size in logical units, cy times the y direction.
    void GetVisibleSize(SIZE* size) override
    {
        if (!size)
            return;
        this->GetSize(size);
        SizeDPtoLP(size);
        size->cy *= GetYDirection();
    }
    void GetDocumentOrigin(POINT* origin) override
    {
        if (origin)
            *origin = {0, 0};
    }
    void GetDocumentSize(SIZE* size) override { GetVisibleSize(size); }
    int GetMapMode() override { return m_mapMode; }
    void GetViewportExt(SIZE* extent) override
    {
        if (extent)
            *extent = m_viewportExt;
    }
    void GetWindowExt(SIZE* extent) override
    {
        if (extent)
            *extent = m_windowExt;
    }
    // -1 in the metric and English modes (2 to 5) and where the two extents' heights have
    // opposite signs; +1 otherwise (twips, 6, count as y down unless the extents say otherwise).
    int GetYDirection() override
    {
        if (m_mapMode >= MM_LOMETRIC && m_mapMode <= MM_HIENGLISH)
            return -1;
        if ((m_windowExt.cy < 0) != (m_viewportExt.cy < 0) && m_windowExt.cy != 0 && m_viewportExt.cy != 0)
            return -1;
        return 1;
    }
    void SizeLPtoDP(SIZE* size) override { scaleSize(size, true); }
    void RectLPtoDP(RECT* rect) override { mapRect(rect, &ILogCoordinatesImpl::PointsLPtoDP); }
    void PointsLPtoDP(POINT* points, int count) override { mapPoints(points, count, true); }
    void SizeDPtoLP(SIZE* size) override { scaleSize(size, false); }
    void RectDPtoLP(RECT* rect) override { mapRect(rect, &ILogCoordinatesImpl::PointsDPtoLP); }
    void PointsDPtoLP(POINT* points, int count) override { mapPoints(points, count, false); }
    // Without a device context the part converts arithmetically; a viewport overrides these.
    void SizeLPtoDPByDC(SIZE* size) override { SizeLPtoDP(size); }
    void RectLPtoDPByDC(RECT* rect) override { RectLPtoDP(rect); }
    void PointsLPtoDPByDC(POINT* points, int count) override { PointsLPtoDP(points, count); }
    void SizeDPtoLPByDC(SIZE* size) override { SizeDPtoLP(size); }
    void RectDPtoLPByDC(RECT* rect) override { RectDPtoLP(rect); }
    void PointsDPtoLPByDC(POINT* points, int count) override { PointsDPtoLP(points, count); }

    // ---- the changing operations
    virtual void SetWindowOrg(POINT* previous, int x, int y)
    {
        if (previous)
            *previous = m_windowOrg;
        m_windowOrg = {x, y};
    }
    // Sets the bounds' size to the logical size in device units.
    virtual void SetVisibleSize(SIZE* previous, int cx, int cy)
    {
        if (previous)
            GetVisibleSize(previous);
        SIZE device{cx, cy};
        SizeLPtoDP(&device);
        SIZE old{};
        this->SetSize(&old, device.cx, device.cy);
    }
    virtual void SetDocumentOrigin(int x, int y) {}
    virtual void SetDocumentSize(int cx, int cy) {}
    // Answers the previous mode; a mode outside 1..8 changes nothing.
    virtual int SetMapMode(int mode)
    {
        const int previous = m_mapMode;
        if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC)
            m_mapMode = mode;
        return previous;
    }
    // Stored only where the scale is not fixed; the old value is answered either way.
    virtual void SetViewportExt(SIZE* previous, int cx, int cy)
    {
        if (previous)
            *previous = m_viewportExt;
        if (!IsFixedScale())
            m_viewportExt = {cx, cy};
    }
    virtual void SetWindowExt(SIZE* previous, int cx, int cy)
    {
        if (previous)
            *previous = m_windowExt;
        if (!IsFixedScale())
            m_windowExt = {cx, cy};
    }
    virtual bool IsFixedScale() { return m_mapMode != MM_ISOTROPIC && m_mapMode != MM_ANISOTROPIC; }
    // Logical units per device unit: the window extent (zoomed when the object zooms) over the
    // viewport extent; 1 on an axis whose viewport extent is 0.
    virtual void GetScale(float* sx, float* sy)
    {
        SIZE windowExt = m_windowExt;
        SIZE viewportExt = m_viewportExt;
        if (IZoom* zoom = queryGuid<IZoom>(this, IID_IZoom))
            zoom->ApplyZoom(&windowExt, &viewportExt);
        if (sx)
            *sx = viewportExt.cx ? float(windowExt.cx) / float(viewportExt.cx) : 1.0f;
        if (sy)
            *sy = viewportExt.cy ? float(windowExt.cy) / float(viewportExt.cy) : 1.0f;
    }

protected:
    static LONG truncTo(double v)
    {
        const double t = std::trunc(v);
        if (t >= 2147483647.0)
            return 2147483647;
        if (t <= -2147483648.0)
            return -2147483647 - 1;
        return LONG(t);
    }

    // The two directions of the arithmetic conversion: to device units divides by the scale and
    // moves from the window origin to the bounds' corner, to logical units the reverse.
    void scaleSize(SIZE* size, bool toDevice)
    {
        if (!size)
            return;
        float sx = 1, sy = 1;
        GetScale(&sx, &sy);
        size->cx = truncTo(toDevice ? size->cx / double(sx) : size->cx * double(sx));
        size->cy = truncTo(toDevice ? size->cy / double(sy) : size->cy * double(sy));
    }
    void mapPoints(POINT* points, int count, bool toDevice)
    {
        if (!points)
            return;
        float sx = 1, sy = 1;
        GetScale(&sx, &sy);
        POINT pos{};
        this->GetOrigin(&pos);
        const POINT from = toDevice ? m_windowOrg : pos;
        const POINT to = toDevice ? pos : m_windowOrg;
        const auto scaled = [toDevice](std::int64_t v, float s) { return toDevice ? v / double(s) : v * double(s); };
        for (int i = 0; i < count; ++i) {
            points[i].x = truncTo(scaled(std::int64_t(points[i].x) - from.x, sx)) + to.x;
            points[i].y = truncTo(scaled(std::int64_t(points[i].y) - from.y, sy)) + to.y;
        }
    }
    // A rectangle converts as its two corners, through the (overridable) point conversion.
    void mapRect(RECT* rect, void (ILogCoordinatesImpl::*convert)(POINT*, int))
    {
        if (!rect)
            return;
        POINT p[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
        (this->*convert)(p, 2);
        *rect = {p[0].x, p[0].y, p[1].x, p[1].y};
    }

    int m_mapMode = MM_ANISOTROPIC;
    POINT m_windowOrg{0, 0};
    SIZE m_windowExt{1, 1};
    SIZE m_viewportExt{1, 1};
};

template <class Base>
class MvcLogicalPart : public ILogCoordinatesImpl<Base>, public IZoom {
public:
    MvcLogicalPart() = default;
    ~MvcLogicalPart() override = default;

    // IZoom and ILogCoordinates before the visual component.
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        if (id == IID_IZoom) {
            *out = static_cast<IZoom*>(this);
            return true;
        }
        return ILogCoordinatesImpl<Base>::QueryGuid(id, out);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // ---- IZoom
    // A percentage of 0 or below is refused (nothing changes): it has no factor.
    void SetZoomPercent(SIZE* visibleSize, int px, int py) override
    {
        if (px <= 0 || py <= 0) {
            if (visibleSize)
                this->GetVisibleSize(visibleSize);
            return;
        }
        SetZoom(visibleSize, 100.0f / float(px), 100.0f / float(py));
    }
    void GetZoomPercent(POINT* percent) override
    {
        if (!percent)
            return;
        const float px = 100.0f / m_zoomX;
        const float py = 100.0f / m_zoomY;
        percent->x = LONG(px);
        percent->y = LONG(py);
    }
    void ZoomInBy(SIZE* visibleSize, int dpx, int dpy) override
    {
        POINT p{};
        GetZoomPercent(&p);
        SetZoomPercent(visibleSize, p.x + dpx, p.y + dpy);
    }
    void ZoomOutBy(SIZE* visibleSize, int dpx, int dpy) override
    {
        POINT p{};
        GetZoomPercent(&p);
        SetZoomPercent(visibleSize, p.x - dpx, p.y - dpy);
    }
    void ApplyZoom(SIZE* windowExt, SIZE* viewportExt) override
    {
        if (!windowExt)
            return;
        windowExt->cx = std::max<LONG>(1, this->truncTo(double(float(windowExt->cx) * m_zoomX)));
        windowExt->cy = std::max<LONG>(1, this->truncTo(double(float(windowExt->cy) * m_zoomY)));
    }

    float GetZoomX() const { return m_zoomX; }
    float GetZoomY() const { return m_zoomY; }

    // ---- the logical part
    // Scrolls so that (x, y) is at the middle of the visible area (integer halves).
    virtual void CenterOn(int x, int y)
    {
        SIZE size{};
        this->GetVisibleSize(&size);
        RECT visible{};
        ScrollBy(&visible, x - size.cx / 2 - this->m_windowOrg.x, y - size.cy / 2 - this->m_windowOrg.y);
    }
    // Axis 0 the x pair, any other the y pair.
    virtual void SetExtents(int axis, int viewportExt, int windowExt)
    {
        if (axis == 0) {
            this->m_viewportExt.cx = viewportExt;
            this->m_windowExt.cx = windowExt;
        } else {
            this->m_viewportExt.cy = viewportExt;
            this->m_windowExt.cy = windowExt;
        }
    }
    virtual void GetExtents(int axis, int* viewportExt, int* windowExt)
    {
        if (viewportExt)
            *viewportExt = axis == 0 ? this->m_viewportExt.cx : this->m_viewportExt.cy;
        if (windowExt)
            *windowExt = axis == 0 ? this->m_windowExt.cx : this->m_windowExt.cy;
    }
    virtual void SetZoom(SIZE* visibleSize, float zoomX, float zoomY)
    {
        m_zoomX = zoomX;
        m_zoomY = zoomY;
        if (visibleSize)
            this->GetVisibleSize(visibleSize);
    }
    virtual void ZoomBy(SIZE* visibleSize, float fx, float fy) { SetZoom(visibleSize, m_zoomX * fx, m_zoomY * fy); }
    // Moves the window origin by at most (dx, dy) so that the visible rectangle stays inside the
    // document: right (bottom) edge first, then left (top), which wins for a document narrower
    // than the visible area. Answers the new visible rectangle, normalised.
    virtual void ScrollBy(RECT* visibleRect, int dx, int dy)
    {
        RECT visible = visibleRectangle();
        POINT docOrigin{};
        SIZE docSize{};
        this->GetDocumentOrigin(&docOrigin);
        this->GetDocumentSize(&docSize);
        const LONG docLeft = std::min(docOrigin.x, docOrigin.x + docSize.cx);
        const LONG docRight = std::max(docOrigin.x, docOrigin.x + docSize.cx);
        const LONG docTop = std::min(docOrigin.y, docOrigin.y + docSize.cy);
        const LONG docBottom = std::max(docOrigin.y, docOrigin.y + docSize.cy);
        if (visible.right + dx > docRight)
            dx = docRight - visible.right;
        if (visible.left + dx < docLeft)
            dx = docLeft - visible.left;
        if (visible.bottom + dy > docBottom)
            dy = docBottom - visible.bottom;
        if (visible.top + dy < docTop)
            dy = docTop - visible.top;
        if (dx != 0 || dy != 0) {
            POINT previous{};
            this->SetWindowOrg(&previous, this->m_windowOrg.x + dx, this->m_windowOrg.y + dy);
        }
        if (visibleRect)
            *visibleRect = visibleRectangle();
    }
    // A line is a 45th of the visible width or a 25th of its height; a page all of it. Axis 0
    // moves x, axis 1 y, any other nothing (ScrollBy still runs).
    virtual void LineBack(int axis) { step(axis, -1, 45, 25); }
    virtual void LineForward(int axis) { step(axis, 1, 45, 25); }
    virtual void PageBack(int axis) { step(axis, -1, 1, 1); }
    virtual void PageForward(int axis) { step(axis, 1, 1, 1); }
    // Scales `size` from the screen's resolution to that of `dc` (modes 1, 7 and 8 only);
    // true when it changed it.
    virtual bool AdjustToDeviceResolution(CDC& dc, SIZE* size)
    {
        if (!size)
            return false;
        if (this->m_mapMode != MM_TEXT && this->m_mapMode != MM_ISOTROPIC && this->m_mapMode != MM_ANISOTROPIC)
            return false;
        const CDC screen;
        const int screenX = screen.GetMapping().dpiX();
        const int screenY = screen.GetMapping().dpiY();
        const int dcX = dc.GetMapping().dpiX();
        const int dcY = dc.GetMapping().dpiY();
        if (screenX == dcX && screenY == dcY)
            return false;
        size->cx = LONG(std::int64_t(size->cx) * dcX / screenX);
        size->cy = LONG(std::int64_t(size->cy) * dcY / screenY);
        return true;
    }

    // The visible logical rectangle: the window origin extended by the visible size, normalised.
    RECT visibleRectangle()
    {
        SIZE size{};
        this->GetVisibleSize(&size);
        const POINT o = this->m_windowOrg;
        return {std::min(o.x, o.x + size.cx), std::min(o.y, o.y + size.cy), std::max(o.x, o.x + size.cx),
                std::max(o.y, o.y + size.cy)};
    }

private:
    void step(int axis, int sign, int divX, int divY)
    {
        SIZE size{};
        this->GetVisibleSize(&size);
        int dx = 0, dy = 0;
        if (axis == 0)
            dx = sign * (size.cx / divX);
        else if (axis == 1)
            dy = sign * (size.cy / divY);
        RECT visible{};
        ScrollBy(&visible, dx, dy);
    }

    float m_zoomX = 1.0f;
    float m_zoomY = 1.0f;
};

} // namespace mvc
