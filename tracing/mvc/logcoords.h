#pragma once
// Interfaces of the framework's extensions that the core asks a viewport for and uses when the
// viewport offers them: logical coordinates and zoom. The extension templates that implement
// them live with the views that need them (condition_map/mvc/logicalpart.h); the core works
// without them.
//
// Both are faces with a fixed slot order after QueryGuid (their IRefCount face follows); the
// order below is the one peers of the framework rely on, so new operations go to the end of an
// implementation, never in between.
#include "tracing/mvc/queryguid.h"

namespace mvc {

inline constexpr GUID IID_ILogCoordinates = com::guid("{9EBF6B30-E26A-4CEA-BA7F-2C7E8220AA58}");
inline constexpr GUID IID_IZoom = com::guid("{8407B2B4-4B5E-11D3-AF1B-006008AFE059}");

// Logical coordinates of a viewport: the reading and converting operations. None fails.
//
// The arithmetic conversions (Size/Rect/Points, without "ByDC") use the stored state alone and
// serve layout and scrolling; the "ByDC" ones go through a device context of the viewport's
// window prepared exactly as for painting, so they agree with what is drawn. A part that has no
// window answers the arithmetic ones for the "ByDC" ones; a viewport overrides them.
class ILogCoordinates : public IQueryGuid, public IRefCount {
public:
    static constexpr const GUID& Iid = IID_ILogCoordinates;
    // 1: the logical point shown at the part's top-left corner.
    virtual void GetWindowOrg(POINT* origin) = 0;
    // 2: the logical size of the part's bounds; cy is negative where y grows upwards.
    virtual void GetVisibleSize(SIZE* size) = 0;
    // 3, 4: the document the part shows, in logical units.
    virtual void GetDocumentOrigin(POINT* origin) = 0;
    virtual void GetDocumentSize(SIZE* size) = 0;
    // 5: the mapping mode (MM_ constants of platform/ui/mapping.h).
    virtual int GetMapMode() = 0;
    // 6, 7
    virtual void GetViewportExt(SIZE* extent) = 0;
    virtual void GetWindowExt(SIZE* extent) = 0;
    // 8: +1 where y grows downwards, -1 where it grows upwards.
    virtual int GetYDirection() = 0;
    // 9-14: arithmetic conversions (truncating toward zero).
    virtual void SizeLPtoDP(SIZE* size) = 0;
    virtual void RectLPtoDP(RECT* rect) = 0;
    virtual void PointsLPtoDP(POINT* points, int count) = 0;
    virtual void SizeDPtoLP(SIZE* size) = 0;
    virtual void RectDPtoLP(RECT* rect) = 0;
    virtual void PointsDPtoLP(POINT* points, int count) = 0;
    // 15-20: conversions through a prepared device context (sizes by MulDiv of the extents).
    virtual void SizeLPtoDPByDC(SIZE* size) = 0;
    virtual void RectLPtoDPByDC(RECT* rect) = 0;
    virtual void PointsLPtoDPByDC(POINT* points, int count) = 0;
    virtual void SizeDPtoLPByDC(SIZE* size) = 0;
    virtual void RectDPtoLPByDC(RECT* rect) = 0;
    virtual void PointsDPtoLPByDC(POINT* points, int count) = 0;

protected:
    ~ILogCoordinates() = default;
};

// Zoom of a viewport. The factors are single-precision floats, each 100 / percent, multiplying
// the window extent (a larger factor shows more logical units per pixel). Percentages read back
// truncated, so 90 % reads back as 89 (the factor 1.1111112 turns into 89.99999).
class IZoom : public IQueryGuid, public IRefCount {
public:
    static constexpr const GUID& Iid = IID_IZoom;
    // 1: factors 100 / px and 100 / py; `visibleSize` (may be null) receives the new visible
    // logical size.
    virtual void SetZoomPercent(SIZE* visibleSize, int px, int py) = 0;
    // 2: (100 / zoomX, 100 / zoomY) truncated.
    virtual void GetZoomPercent(POINT* percent) = 0;
    // 3, 4: the current percentage plus (minus) the steps.
    virtual void ZoomInBy(SIZE* visibleSize, int dpx, int dpy) = 0;
    virtual void ZoomOutBy(SIZE* visibleSize, int dpx, int dpy) = 0;
    // 5: multiplies the window extent by the factors (each result at least 1); the viewport
    // extent is left as it is.
    virtual void ApplyZoom(SIZE* windowExt, SIZE* viewportExt) = 0;

protected:
    ~IZoom() = default;
};

} // namespace mvc
