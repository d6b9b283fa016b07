#pragma once
// Viewport wrappers: class templates that each derive from a viewport stack (an MvcViewport over
// MvcLogicalPart<MvcVisualPart<...>>, or another wrapper) and add what lies around its drawing
// area. They stack in the order the owner chooses; the condition map's view is
//   MvcScrollWrapper_T<MvcBufferedWrapper_T<CConditionViewport>>
// where CConditionViewport is an MvcRulersWrapper_T over the viewport.
//
// The window's client area then has three layers: the outer margins (the scroll bars, right and
// bottom), the inner margins (the rulers, top and left) and the bounds rectangle, where the
// content is drawn. GetBounds always answers the drawing area; SetOrigin and SetSize take the
// rectangle including the margins.
//
// Operations added after the viewport's, in this order: SetMargins (margins wrapper), then in the
// scroll wrapper CreateScrollBars, SetScrollRanges, SetScrollPage, UpdateScrollPage,
// UpdateBarsVisibility, LayoutBars, OnScrolled, NextControlId, ClampToDocument.
//
// Scroll bars are small mailbox windows (children of the view's window, class "ScrollBar") whose
// state (range, page, thumb, place, visibility) the wrapper keeps; the widget that shows the view
// draws them from GetScrollBar and sends back WM_HSCROLL / WM_VSCROLL with the bar's handle.
//
// Everything runs on the thread that owns the window.
#include "condition_map/mvc/adapters.h"
#include "condition_map/mvc/logicalpart.h"
#include "platform/winmsg/winmsg.h"
#include "tracing/mvc/surface.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <memory>

namespace mvc {

namespace detail {
inline RECT addMargins(const RECT& a, const RECT& b)
{
    return {a.left + b.left, a.top + b.top, a.right + b.right, a.bottom + b.bottom};
}
inline bool intersects(const RECT& a, const RECT& b)
{
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}
inline RECT normalised(const RECT& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}
} // namespace detail

// ---------------------------------------------------------------------------------------------
// Margins around the drawing area: four device-unit margins, 0 at the start. GetMargins answers
// this wrapper's margins plus those of the stack it wraps, so an outer wrapper answers the sum.
template <class T>
class MvcMarginsWrapper_T : public T {
public:
    void GetMargins(RECT* margins) override
    {
        if (!margins)
            return;
        RECT inner{};
        T::GetMargins(&inner);
        *margins = detail::addMargins(inner, m_margins);
    }
    const RECT& OwnMargins() const { return m_margins; }

    // (x, y) is the outer top-left corner: the drawing area starts after the margins. Answers
    // the previous outer corner.
    void SetOrigin(POINT* previous, int x, int y) override
    {
        T::SetOrigin(previous, x + m_margins.left, y + m_margins.top);
        if (previous) {
            previous->x -= m_margins.left;
            previous->y -= m_margins.top;
        }
    }
    // (cx, cy) is the outer size; answers the drawing area's previous size.
    void SetSize(SIZE* previous, int cx, int cy) override
    {
        T::SetSize(previous, cx - m_margins.left - m_margins.right, cy - m_margins.top - m_margins.bottom);
    }

    // Keeps the outer rectangle where it is and moves the drawing area's edges by the change of
    // each margin; then stores the margins.
    virtual void SetMargins(const RECT& margins)
    {
        RECT b{};
        this->GetBounds(&b);
        b.left += margins.left - m_margins.left;
        b.top += margins.top - m_margins.top;
        b.right -= margins.right - m_margins.right;
        b.bottom -= margins.bottom - m_margins.bottom;
        POINT p{};
        SIZE s{};
        MvcVisualComponent::SetOrigin(&p, b.left, b.top);
        MvcVisualComponent::SetSize(&s, b.right - b.left, b.bottom - b.top);
        m_margins = margins;
    }

    // Widens the rectangle by this wrapper's margins (in device units) before the stack inside
    // invalidates it, so a change next to an edge repaints what lies in the margins too.
    void InvalidateRect(const RECT* rect, bool erase, bool update) override
    {
        if (!rect) {
            T::InvalidateRect(rect, erase, update);
            return;
        }
        RECT r = *rect;
        this->RectLPtoDPByDC(&r);
        r = detail::normalised(r);
        r.left -= m_margins.left;
        r.top -= m_margins.top;
        r.right += m_margins.right;
        r.bottom += m_margins.bottom;
        this->RectDPtoLPByDC(&r);
        r = detail::normalised(r);
        T::InvalidateRect(&r, erase, update);
    }

protected:
    RECT m_margins{0, 0, 0, 0};
};

// ---------------------------------------------------------------------------------------------
// Rulers in the inner margins: a horizontal one over the drawing area, a vertical one left of
// it and a corner piece, each a visual component owned by the wrapper. The derived viewport makes
// the three parts and sets the thickness. Ruler must offer Draw (CDC&, const RECT*),
// DrawClipped (CDC&), GetMarkerPoint (POINT*), SetMarker (POINT) and the bounds of a visual
// component.
//
// Its mouse face moves a marker on each ruler to the mouse and never handles the event, so the
// markers follow the mouse without taking the event from the content.
template <class T, class Ruler>
class MvcRulersWrapper_T : public MvcMarginsWrapper_T<T>, public CMouseAdapter {
    using Margins = MvcMarginsWrapper_T<T>;

public:
    enum class Part { Horizontal, Vertical, Corner };

    ~MvcRulersWrapper_T() override
    {
        delete m_horz;
        delete m_vert;
        delete m_corner;
    }

    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        if (id == IID_IMouseListener) {
            *out = static_cast<IMouseListener*>(this);
            return true;
        }
        return Margins::QueryGuid(id, out);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // The inner margins become (thickness, thickness, 0, 0), the outer rectangle kept.
    int Initialize() override
    {
        Margins::SetMargins({m_thickness, m_thickness, 0, 0});
        return 1;
    }

    void SetSize(SIZE* previous, int cx, int cy) override
    {
        Margins::SetSize(previous, cx, cy);
        StretchRulers();
    }
    void SetDocumentSize(int cx, int cy) override
    {
        Margins::SetDocumentSize(cx, cy);
        StretchRulers();
    }
    // A zoom changes the visible logical size as a resize does, so the rulers follow it too
    // (otherwise a zoomed-out view shows rulers shorter than the window until the next resize).
    void SetZoom(SIZE* visibleSize, float zoomX, float zoomY) override
    {
        Margins::SetZoom(visibleSize, zoomX, zoomY);
        StretchRulers();
    }

    // The part itself: its drawing area grown by the inner margins.
    void InvalidateVisual(IVisual* visual, bool erase, bool update) override
    {
        if (visual != static_cast<IVisual*>(this)) {
            Margins::InvalidateVisual(visual, erase, update);
            return;
        }
        RECT r{};
        this->GetBounds(&r);
        r.left -= this->m_margins.left;
        r.top -= this->m_margins.top;
        r.right += this->m_margins.right;
        r.bottom += this->m_margins.bottom;
        this->RectDPtoLPByDC(&r);
        r = detail::normalised(r);
        T::InvalidateRect(&r, erase, update);
    }

    // Draws the two rulers and the corner, each in a context prepared for it.
    void Draw(CDC& dc, const RECT* clip) override { DrawRulers(dc); }
    void DrawRulers(CDC& dc)
    {
        if (m_horz) {
            PrepareRulerDC(dc, Part::Horizontal);
            m_horz->DrawClipped(dc);
        }
        if (m_vert) {
            PrepareRulerDC(dc, Part::Vertical);
            m_vert->DrawClipped(dc);
        }
        if (m_corner) {
            PrepareRulerDC(dc, Part::Corner);
            m_corner->DrawClipped(dc);
        }
    }

    // The horizontal ruler follows the content's x (window origin (windowOrg.x, 0), viewport
    // origin at the drawing area's left, a margin above its top) and the zoom's x factor; the
    // vertical one its y likewise; the corner sits at the outer top-left without zoom. y grows
    // downwards on all three.
    void PrepareRulerDC(CDC& dc, Part part)
    {
        RECT area{};
        this->GetBounds(&area);
        POINT org{};
        this->GetWindowOrg(&org);
        dc.SetMapMode(this->GetMapMode());
        switch (part) {
        case Part::Horizontal:
            dc.SetWindowOrg(org.x, 0);
            dc.SetViewportOrg(area.left, area.top - this->m_margins.top);
            break;
        case Part::Vertical:
            dc.SetWindowOrg(0, org.y);
            dc.SetViewportOrg(area.left - this->m_margins.left, area.top);
            break;
        case Part::Corner:
            dc.SetWindowOrg(0, 0);
            dc.SetViewportOrg(area.left - this->m_margins.left, area.top - this->m_margins.top);
            break;
        }
        SIZE windowExt{1, 1};
        SIZE viewportExt{1, 1};
        if (this->GetMapMode() == MM_ISOTROPIC || this->GetMapMode() == MM_ANISOTROPIC) {
            this->GetWindowExt(&windowExt);
            this->GetViewportExt(&viewportExt);
        } else {
            dc.SetMapMode(MM_ANISOTROPIC);
            dc.GetWindowExt(&windowExt);
            dc.GetViewportExt(&viewportExt);
        }
        if ((windowExt.cy < 0) != (viewportExt.cy < 0)) {
            if (windowExt.cy < 0)
                windowExt.cy = -windowExt.cy;
            else
                viewportExt.cy = -viewportExt.cy;
        }
        if (part == Part::Horizontal)
            windowExt.cx = std::max<LONG>(1, LONG(float(windowExt.cx) * this->GetZoomX()));
        else if (part == Part::Vertical)
            windowExt.cy = std::max<LONG>(1, LONG(float(windowExt.cy) * this->GetZoomY()));
        this->AdjustToDeviceResolution(dc, &viewportExt);
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(windowExt.cx, windowExt.cy);
        dc.SetViewportExt(viewportExt.cx, viewportExt.cy);
    }

    bool OnMouseMove(UINT flags, int x, int y) override
    {
        CDC main;
        this->PrepareDC(main);
        POINT p{x, y};
        main.DPtoLP(&p);
        moveMarker(main, m_horz, Part::Horizontal, p);
        moveMarker(main, m_vert, Part::Vertical, p);
        return false;
    }

    Ruler* GetRuler(Part part) const
    {
        return part == Part::Horizontal ? m_horz : part == Part::Vertical ? m_vert : m_corner;
    }
    int GetThickness() const { return m_thickness; }

protected:
    // The derived viewport makes the parts; the wrapper owns them from then on.
    void SetRulers(Ruler* horz, Ruler* vert, Ruler* corner, int thickness)
    {
        m_horz = horz;
        m_vert = vert;
        m_corner = corner;
        m_thickness = thickness;
    }

    // Each ruler is as long as the larger of the document and the visible area (logical).
    void StretchRulers()
    {
        SIZE doc{};
        SIZE visible{};
        this->GetDocumentSize(&doc);
        this->GetVisibleSize(&visible);
        SIZE prev{};
        if (m_horz)
            m_horz->SetSize(&prev, std::max(std::abs(doc.cx), std::abs(visible.cx)), m_thickness);
        if (m_vert)
            m_vert->SetSize(&prev, m_thickness, std::max(std::abs(doc.cy), std::abs(visible.cy)));
        if (m_corner)
            m_corner->SetSize(&prev, m_thickness, m_thickness);
    }

private:
    void moveMarker(CDC& main, Ruler* ruler, Part part, POINT logical)
    {
        if (!ruler)
            return;
        CDC rulerDC;
        PrepareRulerDC(rulerDC, part);
        POINT before{};
        ruler->GetMarkerPoint(&before);
        ruler->SetMarker(logical);
        POINT after{};
        ruler->GetMarkerPoint(&after);
        rulerDC.LPtoDP(&before);
        rulerDC.LPtoDP(&after);
        RECT a{before.x - 4, before.y - 4, before.x + 4, before.y + 4};
        RECT b{after.x - 4, after.y - 4, after.x + 4, after.y + 4};
        main.DPtoLP(&a);
        main.DPtoLP(&b);
        a = detail::normalised(a);
        b = detail::normalised(b);
        if (detail::intersects(a, b)) {
            RECT u{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
            T::InvalidateRect(&u, false, false);
        } else {
            T::InvalidateRect(&a, false, false);
            T::InvalidateRect(&b, false, false);
        }
    }

    int m_thickness = 0;
    Ruler* m_horz = nullptr;
    Ruler* m_vert = nullptr;
    Ruler* m_corner = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Painting through an off-screen image: the stack inside draws into the buffer, which is then
// copied to the window's context clip rectangle by clip rectangle. The buffer is 100 pixels
// larger than needed each way so that small growth of the window keeps it.
template <class T>
class MvcBufferedWrapper_T : public T {
public:
    ~MvcBufferedWrapper_T() override = default;

    // Makes sure a buffer as large as the visible area plus the inner margins exists; false
    // (and nothing painted until the next success) for an empty area.
    bool EnsureBuffer()
    {
        SIZE visible{};
        this->GetVisibleSize(&visible);
        if (visible.cx < 1 || visible.cy < 1)
            return false;
        RECT margins{};
        T::GetMargins(&margins);
        SIZE device = visible;
        this->SizeLPtoDPByDC(&device);
        device.cx = std::abs(device.cx);
        device.cy = std::abs(device.cy);
        if (m_buffer && (m_buffer->width() < device.cx + margins.left + margins.right ||
                         m_buffer->height() < device.cy + margins.top + margins.bottom))
            m_buffer.reset();
        if (!m_buffer) {
            auto image = std::make_unique<QImage>(device.cx + margins.left + margins.right + 100,
                                                  device.cy + margins.top + margins.bottom + 100,
                                                  QImage::Format_ARGB32_Premultiplied);
            if (image->isNull())
                return false;
            image->fill(Qt::white);
            m_buffer = std::move(image);
        }
        return true;
    }
    const QImage* GetBuffer() const { return m_buffer.get(); }

    void SetSize(SIZE* previous, int cx, int cy) override
    {
        T::SetSize(previous, cx, cy);
        EnsureBuffer();
    }

    void Draw(CDC& dc, const RECT* clip) override
    {
        RECT grown{};
        if (clip)
            grown = {clip->left - 1, clip->top - 1, clip->right + 1, clip->bottom + 1};
        SIZE area{};
        this->GetSize(&area);
        if (area.cx <= 0 || area.cy <= 0)
            return;
        if (!m_buffer && !EnsureBuffer())
            return;
        RECT device = grown;
        dc.LPtoDP(&device);
        device = detail::normalised(device);
        if (!clip) {
            device = {0, 0, m_buffer->width(), m_buffer->height()};
        }
        const QRect target = QRect(device.left, device.top, device.right - device.left, device.bottom - device.top)
                                 .intersected(m_buffer->rect());
        if (target.isEmpty())
            return;
        {
            QPainter painter(m_buffer.get());
            painter.setClipRect(target);
            CDC memory(&painter, dc.GetMapping().dpiX(), dc.GetMapping().dpiY());
            this->PrepareDC(memory);
            T::Draw(memory, clip ? &grown : nullptr);
        }
        QPainter* out = dc.GetPainter();
        if (!out)
            return;
        // Copied in device units, then the context's mapping is as it was.
        const int mode = dc.GetMapMode();
        POINT windowOrg{}, viewportOrg{};
        SIZE windowExt{}, viewportExt{};
        dc.GetWindowOrg(&windowOrg);
        dc.GetViewportOrg(&viewportOrg);
        dc.GetWindowExt(&windowExt);
        dc.GetViewportExt(&viewportExt);
        dc.SetMapMode(MM_TEXT);
        dc.SetWindowOrg(0, 0);
        dc.SetViewportOrg(0, 0);
        out->drawImage(target.topLeft(), *m_buffer, target);
        dc.SetMapMode(mode);
        if (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC) {
            dc.SetWindowExt(windowExt.cx, windowExt.cy);
            dc.SetViewportExt(viewportExt.cx, viewportExt.cy);
        }
        dc.SetWindowOrg(windowOrg.x, windowOrg.y);
        dc.SetViewportOrg(viewportOrg.x, viewportOrg.y);
    }

    // The stack's Update, the buffer, the drawing area's corner at the inner margins; unless the
    // scale is fixed, both extents become the document size (1 unit a pixel before zoom).
    void Update() override
    {
        T::Update();
        EnsureBuffer();
        RECT margins{};
        T::GetMargins(&margins);
        RECT b{};
        this->GetBounds(&b);
        POINT p{};
        SIZE s{};
        MvcVisualComponent::SetOrigin(&p, margins.left, margins.top);
        MvcVisualComponent::SetSize(&s, b.right - margins.left, b.bottom - margins.top);
        if (!this->IsFixedScale()) {
            SIZE doc{};
            this->GetDocumentSize(&doc);
            SIZE old{};
            this->SetWindowExt(&old, doc.cx, doc.cy);
            this->SetViewportExt(&old, doc.cx, doc.cy);
        }
    }

private:
    std::unique_ptr<QImage> m_buffer;
};

// ---------------------------------------------------------------------------------------------
// What the scroll wrapper keeps of one of its bars.
struct ScrollBarState {
    HWND hwnd = nullptr;
    RECT rect{0, 0, 0, 0}; // device units of the view's window (a packed record: kept aligned here)
    int id = 0;
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
    int trackPos = 0; // where the user drags the thumb (the widget sets it with the notification)
    bool visible = false;
};

inline constexpr UINT SB_LINEUP_CODE = 0, SB_LINEDOWN_CODE = 1, SB_PAGEUP_CODE = 2, SB_PAGEDOWN_CODE = 3,
                      SB_THUMBPOSITION_CODE = 4, SB_THUMBTRACK_CODE = 5;

namespace detail {
// Control identifiers of scroll bars: process-wide, from 2561 on.
inline std::atomic<int>& scrollBarIds()
{
    static std::atomic<int> next{2561};
    return next;
}
inline constexpr const char* ScrollBarClass = "ScrollBar";
inline bool registerScrollBarClass()
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = ScrollBarClass;
    return RegisterClassExA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
} // namespace detail

// Scroll bars in the outer margins (right and bottom) and a size box in their corner; its
// scroll face turns the bars' notifications into scrolling, and its overrides keep the bars in
// step with every change of origin, extents, size, document and zoom.
template <class T>
class MvcScrollWrapper_T : public MvcMarginsWrapper_T<T>, public CScrollAdapter {
    using Margins = MvcMarginsWrapper_T<T>;

public:
    enum Bar { SizeBox = 0, Horizontal = 1, Vertical = 2 };

    MvcScrollWrapper_T() = default;
    ~MvcScrollWrapper_T() override
    {
        for (ScrollBarState& bar : m_bars)
            if (bar.hwnd && IsWindow(bar.hwnd))
                DestroyWindow(bar.hwnd);
    }

    // The rulers' mouse face for mouse events, the scroll face for scroll events.
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        if (id == IID_IScrollListener) {
            *out = static_cast<IScrollListener*>(this);
            return true;
        }
        return Margins::QueryGuid(id, out);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // The object's own listener faces first (a scroll event lands on the scroll face, a mouse
    // event on the rulers' mouse face); then the viewport's rule.
    bool Route(IEvent* event) override
    {
        if (!event)
            return false;
        if (event->Dispatch(static_cast<IQueryGuid*>(static_cast<ILogCoordinates*>(this))))
            return true;
        return Margins::Route(event);
    }

    const ScrollBarState& GetScrollBar(Bar bar) const { return m_bars[bar]; }
    // The widget that shows a bar tells where the user drags its thumb.
    void SetTrackPos(Bar bar, int pos) { m_bars[bar].trackPos = pos; }
    bool GetShowHorz() const { return m_showHorz; }
    bool GetShowVert() const { return m_showVert; }
    // Bars as a whole may be shown (the view clears it while following the current time).
    void SetBarsAllowed(bool allowed) { m_barsAllowed = allowed; }
    bool GetBarsAllowed() const { return m_barsAllowed; }
    int GetBarWidth() const { return m_barWidth; }
    int GetBarHeight() const { return m_barHeight; }
    int GetLineStep() const { return m_lineStep; }

    // ---- slots of the scroll wrapper
    // Three child windows of the view's window, each with its own control id: the size box,
    // the horizontal bar, the vertical bar. 0 without a window.
    virtual int CreateScrollBars()
    {
        const HWND parent = hostWindow();
        if (!parent || !detail::registerScrollBarClass())
            return 0;
        for (ScrollBarState& bar : m_bars) {
            if (bar.hwnd && IsWindow(bar.hwnd))
                DestroyWindow(bar.hwnd);
            bar = ScrollBarState{};
            bar.id = NextControlId();
            bar.hwnd = CreateWindowExA(0, detail::ScrollBarClass, nullptr, WS_CHILD, 0, 0, 0, 0, parent,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(bar.id)), nullptr, nullptr);
        }
        m_bars[SizeBox].visible = m_showHorz && m_showVert;
        m_bars[Horizontal].visible = m_showHorz;
        m_bars[Vertical].visible = m_showVert;
        return 1;
    }
    // Ranges: the document on each axis (logical units).
    virtual void SetScrollRanges()
    {
        POINT origin{};
        SIZE size{};
        this->GetDocumentOrigin(&origin);
        this->GetDocumentSize(&size);
        m_bars[Horizontal].min = origin.x;
        m_bars[Horizontal].max = origin.x + size.cx;
        m_bars[Vertical].min = origin.y;
        m_bars[Vertical].max = origin.y + size.cy;
    }
    virtual void SetScrollPage(SIZE size)
    {
        m_bars[Horizontal].page = size.cx;
        m_bars[Vertical].page = std::abs(size.cy);
    }
    virtual void UpdateScrollPage()
    {
        SIZE size{};
        this->GetVisibleSize(&size);
        SetScrollPage(size);
    }
    // A bar is needed when its page is smaller than its range; true when that changed.
    virtual int UpdateBarsVisibility()
    {
        const ScrollBarState& h = m_bars[Horizontal];
        const ScrollBarState& v = m_bars[Vertical];
        return ShowBars(h.page < h.max - h.min, v.page < v.max - v.min);
    }
    // Places the bars in the outer margins around the drawing area (nothing unless all three
    // exist).
    virtual void LayoutBars()
    {
        if (!barsExist())
            return;
        RECT area{};
        this->GetBounds(&area);
        RECT all{};
        this->GetMargins(&all);
        const LONG outerLeft = area.left - all.left;
        const LONG outerTop = area.top - all.top;
        const LONG areaRight = area.right + all.right - this->m_margins.right;
        const LONG areaBottom = area.bottom + all.bottom - this->m_margins.bottom;
        m_bars[Horizontal].rect = {outerLeft, areaBottom, areaRight, areaBottom + this->m_margins.bottom};
        m_bars[Vertical].rect = {areaRight, outerTop, areaRight + this->m_margins.right, areaBottom};
        if (m_bars[Horizontal].visible && m_bars[Vertical].visible)
            m_bars[SizeBox].rect = {areaRight, areaBottom, areaRight + m_barWidth, areaBottom + m_barHeight};
        else
            m_bars[SizeBox].rect = {0, 0, 0, 0};
    }
    // The whole window painted again at once, without erasing.
    virtual void OnScrolled(int dx, int dy)
    {
        IVisualWindow* window = queryGuid<IVisualWindow>(this, IID_IVisualWindow);
        if (!window || !window->GetHwnd())
            return;
        if (IWindowSurface* surface = window->GetSurface()) {
            surface->Invalidate(window->GetHwnd(), nullptr, false);
            surface->Update(window->GetHwnd());
        }
    }
    virtual int NextControlId() { return detail::scrollBarIds().fetch_add(1); }
    // Moves the visible area back inside the document when it reaches past the right (bottom)
    // edge while the thumb stands beyond the left (top) one.
    virtual void ClampToDocument()
    {
        if (m_clamping)
            return;
        m_clamping = true;
        RECT visible = this->visibleRectangle();
        POINT origin{};
        SIZE size{};
        this->GetDocumentOrigin(&origin);
        this->GetDocumentSize(&size);
        const LONG dRight = visible.right - (origin.x + size.cx);
        const LONG dBottom = visible.bottom - (origin.y + size.cy);
        RECT out{};
        if (dRight > 0 && m_bars[Horizontal].pos > origin.x)
            this->ScrollBy(&out, std::min<LONG>(dRight, m_bars[Horizontal].pos), 0);
        if (dBottom > 0 && m_bars[Vertical].pos > origin.y)
            this->ScrollBy(&out, 0, std::min<LONG>(dBottom, m_bars[Vertical].pos));
        m_clamping = false;
    }

    // Shows or hides the bars (each also needs barsAllowed) and sets the outer margins to the
    // bars now visible; 1 when showHorz or showVert changed.
    int ShowBars(bool horz, bool vert)
    {
        const bool changed = horz != m_showHorz || vert != m_showVert;
        m_showHorz = horz;
        m_showVert = vert;
        m_bars[Horizontal].visible = horz && m_barsAllowed;
        m_bars[Vertical].visible = vert && m_barsAllowed;
        m_bars[SizeBox].visible = horz && vert && m_barsAllowed;
        const RECT before = this->m_margins;
        this->SetMargins({0, 0, m_bars[Vertical].visible ? m_barWidth : 0, m_bars[Horizontal].visible ? m_barHeight : 0});
        // A bar shown or hidden changes the visible area, so the pages follow at once.
        if (before.right != this->m_margins.right || before.bottom != this->m_margins.bottom)
            UpdateScrollPage();
        return changed ? 1 : 0;
    }
    // Thumbs at the window origin; where y grows upwards the vertical one counts from the
    // document's far edge.
    void SyncScrollPositions()
    {
        POINT org{};
        this->GetWindowOrg(&org);
        m_bars[Horizontal].pos = org.x;
        if (this->GetYDirection() > 0) {
            m_bars[Vertical].pos = org.y;
        } else {
            POINT origin{};
            SIZE size{};
            this->GetDocumentOrigin(&origin);
            this->GetDocumentSize(&size);
            m_bars[Vertical].pos = origin.y + std::abs(origin.y + size.cy - org.y);
        }
    }

    // ---- overrides that keep the bars in step
    void SetWindowOrg(POINT* previous, int x, int y) override
    {
        Margins::SetWindowOrg(previous, x, y);
        if (!barsExist())
            return;
        LayoutBars();
        ClampToDocument();
        SyncScrollPositions();
    }
    void SetViewportExt(SIZE* previous, int cx, int cy) override
    {
        Margins::SetViewportExt(previous, cx, cy);
        if (!barsExist())
            return;
        LayoutBars();
        ClampToDocument();
        UpdateScrollPage();
        UpdateBarsVisibility();
    }
    void SetWindowExt(SIZE* previous, int cx, int cy) override
    {
        Margins::SetWindowExt(previous, cx, cy);
        if (!barsExist())
            return;
        ClampToDocument();
        UpdateScrollPage();
        if (UpdateBarsVisibility())
            LayoutBars();
    }
    void SetVisibleSize(SIZE* previous, int cx, int cy) override
    {
        Margins::SetVisibleSize(previous, cx, cy);
        if (!barsExist())
            return;
        ClampToDocument();
        UpdateScrollPage();
        LayoutBars();
        if (UpdateBarsVisibility())
            LayoutBars();
        SyncScrollPositions();
    }
    void SetDocumentOrigin(int x, int y) override
    {
        Margins::SetDocumentOrigin(x, y);
        documentChanged();
    }
    void SetDocumentSize(int cx, int cy) override
    {
        Margins::SetDocumentSize(cx, cy);
        documentChanged();
    }
    void SetSize(SIZE* previous, int cx, int cy) override
    {
        Margins::SetSize(previous, cx, cy);
        if (!barsExist())
            return;
        LayoutBars();
        ClampToDocument();
        UpdateScrollPage();
        if (UpdateBarsVisibility())
            LayoutBars();
    }
    void SetOrigin(POINT* previous, int x, int y) override
    {
        Margins::SetOrigin(previous, x, y);
        if (barsExist())
            SyncScrollPositions();
    }
    void SetZoom(SIZE* visibleSize, float zoomX, float zoomY) override
    {
        Margins::SetZoom(visibleSize, zoomX, zoomY);
        if (!barsExist())
            return;
        ClampToDocument();
        SIZE size{};
        this->GetVisibleSize(&size);
        SetScrollPage(size);
        if (UpdateBarsVisibility())
            LayoutBars();
        RECT visible = this->visibleRectangle();
        this->InvalidateRect(&visible, false, true);
        if (visibleSize)
            this->GetVisibleSize(visibleSize);
    }
    void ScrollBy(RECT* visibleRect, int dx, int dy) override
    {
        const RECT before = this->visibleRectangle();
        RECT after{};
        Margins::ScrollBy(&after, dx, dy);
        if (visibleRect)
            *visibleRect = after;
        if (after.left != before.left || after.top != before.top || after.right != before.right ||
            after.bottom != before.bottom)
            OnScrolled(after.left - before.left, after.top - before.top);
    }

    // The buffered wrapper's steps, then new bars and everything about them. Run once, after
    // the window and the controller exist.
    void Update() override
    {
        Margins::Update();
        CreateScrollBars();
        SetScrollRanges();
        UpdateScrollPage();
        SyncScrollPositions();
        UpdateBarsVisibility();
        LayoutBars();
    }

    // ---- the scroll face
    bool OnHScroll(UINT code, UINT position, HWND bar) override { return scrolled(Horizontal, code, bar); }
    bool OnVScroll(UINT code, UINT position, HWND bar) override { return scrolled(Vertical, code, bar); }

private:
    bool barsExist() const
    {
        for (const ScrollBarState& bar : m_bars)
            if (!bar.hwnd)
                return false;
        return true;
    }
    HWND hostWindow()
    {
        IVisualWindow* window = queryGuid<IVisualWindow>(this, IID_IVisualWindow);
        const HWND hwnd = window ? window->GetHwnd() : nullptr;
        return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
    }
    void documentChanged()
    {
        if (!barsExist())
            return;
        SetScrollRanges();
        ClampToDocument();
        UpdateScrollPage();
        SyncScrollPositions();
        if (UpdateBarsVisibility())
            LayoutBars();
    }
    bool scrolled(Bar which, UINT code, HWND from)
    {
        ScrollBarState& bar = m_bars[which];
        if (!from || from != bar.hwnd)
            return false;
        int step = 0;
        switch (code) {
        case SB_LINEUP_CODE: step = -m_lineStep; break;
        case SB_LINEDOWN_CODE: step = m_lineStep; break;
        case SB_PAGEUP_CODE: step = -bar.page; break;
        case SB_PAGEDOWN_CODE: step = bar.page; break;
        case SB_THUMBPOSITION_CODE:
        case SB_THUMBTRACK_CODE: step = bar.trackPos - bar.pos; break;
        default: break;
        }
        if (which == Vertical && this->GetYDirection() < 0)
            step = -step;
        if (step != 0) {
            RECT out{};
            if (which == Horizontal)
                this->ScrollBy(&out, step, 0);
            else
                this->ScrollBy(&out, 0, step);
        }
        return true;
    }

    ScrollBarState m_bars[3];
    int m_lineStep = 10;
    // The system metrics of a bar (SM_CYHSCROLL, SM_CXVSCROLL).
    int m_barHeight = 17;
    int m_barWidth = 17;
    bool m_showHorz = true;
    bool m_showVert = true;
    bool m_barsAllowed = true;
    bool m_clamping = false;
};

} // namespace mvc
