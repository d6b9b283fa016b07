/*
 * Paints the day grid of the condition map and keeps the geometry of its document. DrawMap works
 * from the back to the front inside a clip: window background, past and future colours, grid
 * lines, then the cells through PaintCells. Update sets up mapping, document size and zoom,
 * connects the model's components and announces the mode, and Shutdown disconnects them again.
 * Drawing, rulers and scrolling share m_document, the document's rectangle in logical units.
 */
#include "condition_map/view/conditionviewport.h"

#include "condition_map/model/conditioncomp.h"
#include "condition_map/view/cellpaint.h"

#include <QPainter>

#include <algorithm>

namespace cmap {

namespace {

// Ticks of 100 nanoseconds in 24 hours; a 64-bit type is needed, as 90 days come to
// 77,760,000,000,000.
constexpr qint64 kDayTicks = 864000000000LL;

RECT intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that are apart or only touch give the all-zero rectangle, which isEmpty
    // recognises and fill skips.
    if (r.left >= r.right || r.top >= r.bottom)
        return RECT{0, 0, 0, 0};
    return r;
}
bool isEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

void fill(QPainter* p, const RECT& r, COLORREF color)
{
    if (!isEmpty(r))
        p->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), colorOf(color));
}

QFont mapFont()
{
    // The family is built at run time, not a QStringLiteral: the fonts cache keys the font by
    // it for as long as the application lives, and a literal's text stays in this library,
    // which a host may unload first (the cache then read it unmapped as the application ended).
    QFont font(QString::fromLatin1("Tahoma"));
    // The size is in the painter's units, so the numbers grow and shrink with the zoom.
    font.setPixelSize(20);
    font.setWeight(QFont::Thin); // the weight 12 of the design: thinner than normal
    return font;
}

} // namespace

CConditionViewport::CConditionViewport() : m_mapFont(mapFont())
{
    // The rulers divide the document as the cells do, 60 minutes across and 24 hours down, so
    // their extents must stay those of the document.
    auto* horz = new CRulerHorz(kDocWidth);
    horz->m_divisions = 60;
    horz->m_major = 5;
    horz->m_caption = "\xCC\xE8\xED."; // "Мин."
    auto* vert = new CRulerVert(kDocHeight);
    vert->m_divisions = 24;
    vert->m_major = 3;
    vert->m_caption = "\xD7\xE0\xF1."; // "Час."
    auto* corner = new CRuler(0);
    SIZE old{};
    horz->SetSize(&old, kDocWidth, kRulerThickness);
    vert->SetSize(&old, kRulerThickness, kDocHeight);
    corner->SetSize(&old, kRulerThickness, kRulerThickness);
    SetRulers(horz, vert, corner, kRulerThickness);
}

CConditionViewport::~CConditionViewport() = default;

void CConditionViewport::Draw(mvc::CDC& dc, const RECT* clip)
{
    // The rulers come second, so they lie over whatever the map painted.
    DrawMap(dc, clip);
    DrawRulers(dc);
}

void CConditionViewport::DrawMap(mvc::CDC& dc, const RECT* clip)
{
    QPainter* p = dc.GetPainter();
    CConditionModel* model = GetModel();
    if (!p || !model)
        return;
    // The mapping must be in place before the clip and the fills, whose rectangles are logical.
    PrepareDC(dc);
    const RECT R = clip ? *clip : visibleRectangle();
    if (isEmpty(R))
        return;
    const CustomView& view = model->View();
    p->save();
    p->setClipRect(QRect(R.left, R.top, R.right - R.left, R.bottom - R.top), Qt::IntersectClip);
    fill(p, R, view.backColor);
    const RECT D = intersect(R, m_document);
    if (!isEmpty(D)) {
        const TimeUlvo now = Now();
        const TimeUlvoRange& day = model->Day();
        // A day with a zero start or reversed ends is not compared with the clock; it is painted
        // in the future colour throughout.
        const bool valid = day.start().value() != 0 && day.start() <= day.stop();
        if (valid && now >= day.start() && now <= day.stop()) {
            fill(p, D, view.futureColor);
            // The past is two rectangles over the future colour: the full rows above the current
            // one, and the current row up to and including the current cell. In cell 190, row 3
            // and column 10, that is rows 0 to 2 and columns 0 to 10 of row 3.
            const RECT c = CConditionModel::CellRect(model->CellOfTime(now));
            fill(p, intersect({m_document.left, m_document.top, m_document.right, c.top}, D), view.pastColor);
            fill(p, intersect({m_document.left, c.top, c.right, c.bottom}, D), view.pastColor);
        } else if (valid && now > day.stop()) {
            fill(p, D, view.pastColor);
        } else {
            fill(p, D, view.futureColor);
        }
        p->setPen(QPen(colorOf(view.gridColor), 0));
        // The division rounds down to a grid line at or before the edge: with cells 16 wide, a
        // left edge of 50 starts at 48. The clip cuts off what lies outside.
        for (LONG x = (D.left / kCellWidth) * kCellWidth; x <= (D.right / kCellWidth) * kCellWidth; x += kCellWidth)
            p->drawLine(QPointF(x, D.top), QPointF(x, D.bottom));
        for (LONG y = (D.top / kCellHeight) * kCellHeight; y <= (D.bottom / kCellHeight) * kCellHeight; y += kCellHeight)
            p->drawLine(QPointF(D.left, y), QPointF(D.right, y));
        // PaintCells takes its font, text colour and background mode from the context, so they are
        // set just before it.
        p->setFont(m_mapFont);
        p->setPen(colorOf(view.textColor));
        p->setBackgroundMode(Qt::TransparentMode);
        PaintCells(*model, dc, D);
    }
    p->restore();
}

void CConditionViewport::Update()
{
    ConditionViewportBase::Update();
    // The map mode comes first, since the extents take effect only in a scalable mode. Equal
    // window and viewport extents mean a scale of one to one until the zoom is set below.
    SetMapMode(MM_ANISOTROPIC);
    POINT previous{};
    SetOrigin(&previous, 0, 0);
    const int w = m_document.right - m_document.left;
    const int h = m_document.bottom - m_document.top;
    SIZE old{};
    SetViewportExt(&old, w, h);
    SetWindowExt(&old, w, h);
    SetDocumentSize(w, h);
    SetDocumentOrigin(0, 0);
    CConditionModel* model = GetModel();
    if (!model)
        return;
    // Restores the zoom stored in the model's settings by ApplyZoomPercent.
    SetZoomPercent(nullptr, model->View().zoomX, model->View().zoomY);
    for (const auto& comp : model->Components())
        if (comp)
            comp->Connect();
    // A day more than 90 days back is left for today; otherwise every observer hears the mode
    // once more.
    if (model->Day().start().value() < Now().value() - 90 * kDayTicks)
        model->SetMode(ModeFollow);
    else
        model->SetMode(model->GetMode());
    model->UpdateCaption();
}

void CConditionViewport::Shutdown()
{
    // The counterpart of the Connect calls in Update; without a model there is nothing to
    // disconnect.
    if (CConditionModel* model = GetModel())
        for (const auto& comp : model->Components())
            if (comp)
                comp->Disconnect();
}

void CConditionViewport::GetDocumentOrigin(POINT* origin)
{
    if (origin)
        *origin = {m_document.left, m_document.top};
}

void CConditionViewport::GetDocumentSize(SIZE* size)
{
    if (size)
        *size = {m_document.right - m_document.left, m_document.bottom - m_document.top};
}

void CConditionViewport::SetDocumentOrigin(int x, int y)
{
    // The size is taken before the rectangle is overwritten, so the document moves without being
    // resized: 0, 0, 960, 576 moved to 10, 20 becomes 10, 20, 970, 596.
    const SIZE size{m_document.right - m_document.left, m_document.bottom - m_document.top};
    m_document = {x, y, x + size.cx, y + size.cy};
}

void CConditionViewport::SetDocumentSize(int cx, int cy)
{
    m_document.right = m_document.left + cx;
    m_document.bottom = m_document.top + cy;
    // A new size must reach the rulers too, or their divisions would no longer meet the grid
    // lines.
    StretchRulers();
}

} // namespace cmap
