#pragma once
// Rulers of the condition map: the minute scale along the top of the grid, the hour scale down
// its left and the plain corner where they meet, each with a small red marker at the mouse.
//
// A ruler is a visual component whose bounds give its place; the rulers wrapper
// (condition_map/mvc/wrappers.h) places it in the view's margins and prepares each ruler's
// context so that its axis along the scale is the grid's logical axis (ticks follow scrolling and
// zoom) and the other axis the ruler's own. Labels and markers are drawn in device pixels.
#include "platform/mfc/cstring.h"
#include "tracing/mvc/dc.h"
#include "tracing/mvc/visual.h"

#include <QFont>

namespace cmap {

class CRuler : public mvc::MvcVisualComponent {
public:
    explicit CRuler(int length = 0);
    ~CRuler() override;

    // The corner: only the button-face fill.
    void Draw(mvc::CDC& dc, const RECT* rect) override;
    // The marker's point in the ruler's logical units.
    virtual void GetMarkerPoint(POINT* point);
    // The clip box of the context intersected with the bounds, then Draw.
    void DrawClipped(mvc::CDC& dc);
    // The rulers wrapper stores the mouse position (logical units of the grid) here.
    void SetMarker(POINT point) { m_marker = point; }

    int m_length;
    int m_divisions = 0;
    int m_major = 0;
    CString m_caption;
    QFont m_font;
    POINT m_marker{0, 0};

protected:
    void fillFace(mvc::CDC& dc, const RECT& rect);
    // The red dot of the marker at the marker point, in device pixels.
    void drawMarker(mvc::CDC& dc);
    // Text whose bottom-left (or, rotated, bottom-right) is at a logical point of the context.
    void drawLabel(mvc::CDC& dc, POINT logical, const QString& text, bool rotated);
    // The face, the scale line with its ticks and labels, the caption and the marker, along x or,
    // `vertical`, along y (the labels then turned).
    void drawScale(mvc::CDC& dc, const RECT* rect, bool vertical);
};

// The minute scale: ticks every length / divisions units, long ones and "%02d" labels every
// `major` ticks, the caption after the scale's end.
class CRulerHorz : public CRuler {
public:
    explicit CRulerHorz(int length);
    void Draw(mvc::CDC& dc, const RECT* rect) override;
    void GetMarkerPoint(POINT* point) override;
};

// The hour scale, the same with the axes exchanged and the labels turned a quarter turn.
class CRulerVert : public CRuler {
public:
    explicit CRulerVert(int length);
    void Draw(mvc::CDC& dc, const RECT* rect) override;
    void GetMarkerPoint(POINT* point) override;
};

} // namespace cmap
