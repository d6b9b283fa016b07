#include "condition_map/view/rulers.h"

#include "condition_map/view/cellpaint.h"
#include "core/types/stringconvert.h"
#include "platform/ui/syscolors.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace cmap {

namespace {

const QColor kLabelColor(0, 0, 128);
const QColor kMarkerColor(192, 0, 0);

QFont rulerFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    font.setWeight(QFont::Thin); // the weight 12 of the design: thinner than normal
    return font;
}

QString unicode(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), -1); }

} // namespace

CRuler::CRuler(int length) : m_length(length) {}
CRuler::~CRuler() = default;

void CRuler::fillFace(mvc::CDC& dc, const RECT& r)
{
    if (QPainter* p = dc.GetPainter())
        p->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), colorOf(win::GetSysColor(win::COLOR_BTNFACE)));
}

void CRuler::Draw(mvc::CDC& dc, const RECT* rect)
{
    if (rect)
        fillFace(dc, *rect);
}

void CRuler::GetMarkerPoint(POINT* point)
{
    if (point)
        *point = m_marker;
}

void CRuler::DrawClipped(mvc::CDC& dc)
{
    RECT bounds{};
    GetBounds(&bounds);
    RECT clip{};
    if (!dc.GetClipBox(&clip))
        clip = bounds;
    clip = {std::min(clip.left, clip.right), std::min(clip.top, clip.bottom), std::max(clip.left, clip.right),
            std::max(clip.top, clip.bottom)};
    const RECT r{std::max(clip.left, bounds.left), std::max(clip.top, bounds.top), std::min(clip.right, bounds.right),
                 std::min(clip.bottom, bounds.bottom)};
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    Draw(dc, &r);
}

void CRuler::drawMarker(mvc::CDC& dc)
{
    QPainter* p = dc.GetPainter();
    if (!p)
        return;
    POINT m{};
    GetMarkerPoint(&m);
    dc.LPtoDP(&m);
    const QTransform saved = p->worldTransform();
    p->save();
    p->resetTransform();
    // The context's device transform (the widget's or the buffer's) stays: only the mapping
    // is left out.
    p->setWorldTransform(dc.GetMapping().transform().inverted() * saved);
    p->setPen(QPen(kMarkerColor, 0));
    p->setBrush(kMarkerColor);
    p->drawEllipse(QRect(m.x - 4, m.y - 4, 8, 8));
    p->restore();
}

void CRuler::drawLabel(mvc::CDC& dc, POINT logical, const QString& text, bool rotated)
{
    QPainter* p = dc.GetPainter();
    if (!p)
        return;
    POINT d = logical;
    dc.LPtoDP(&d);
    const QTransform saved = p->worldTransform();
    p->save();
    p->setWorldTransform(dc.GetMapping().transform().inverted() * saved);
    p->setFont(m_font);
    p->setPen(kLabelColor);
    const QFontMetrics metrics(m_font);
    const int w = metrics.horizontalAdvance(text);
    const int h = metrics.height();
    p->translate(d.x, d.y);
    if (rotated) {
        p->rotate(-90);
        p->drawText(QRect(-w, -h, w, h), Qt::AlignRight | Qt::AlignBottom, text);
    } else {
        p->drawText(QRect(0, -h, w, h), Qt::AlignLeft | Qt::AlignBottom, text);
    }
    p->restore();
}

CRulerHorz::CRulerHorz(int length) : CRuler(length) { m_font = rulerFont(); }

void CRulerHorz::GetMarkerPoint(POINT* point)
{
    RECT b{};
    GetBounds(&b);
    if (point)
        *point = {m_marker.x, b.bottom - 4};
}

void CRulerHorz::Draw(mvc::CDC& dc, const RECT* rect)
{
    if (!rect)
        return;
    fillFace(dc, *rect);
    QPainter* p = dc.GetPainter();
    if (!p)
        return;
    RECT b{};
    GetBounds(&b);
    const int y0 = b.bottom - 4;
    const int L = std::min<int>(m_length, b.right - b.left);
    p->save();
    p->setPen(QPen(Qt::black, 0));
    if (rect->left < L && m_divisions > 0 && m_major > 0) {
        p->drawLine(QPointF(rect->left, y0), QPointF(rect->right, y0));
        const int step = L / m_divisions;
        if (step > 0) {
            const int end = std::min<int>(L, rect->right);
            for (int k = rect->left / step; k * step <= end; ++k)
                p->drawLine(QPointF(k * step, y0), QPointF(k * step, y0 - (k % m_major == 0 ? 6 : 4)));
            const int labelStep = step * m_major;
            for (int j = rect->left / labelStep; j * labelStep < end; ++j)
                drawLabel(dc, {j * labelStep, y0 - 2}, QString::asprintf("%02d", j * m_major), false);
        }
    }
    p->restore();
    drawLabel(dc, {m_length, y0 - 2}, unicode(m_caption), false);
    drawMarker(dc);
}

CRulerVert::CRulerVert(int length) : CRuler(length) { m_font = rulerFont(); }

void CRulerVert::GetMarkerPoint(POINT* point)
{
    RECT b{};
    GetBounds(&b);
    if (point)
        *point = {b.right - 4, m_marker.y};
}

void CRulerVert::Draw(mvc::CDC& dc, const RECT* rect)
{
    if (!rect)
        return;
    fillFace(dc, *rect);
    QPainter* p = dc.GetPainter();
    if (!p)
        return;
    RECT b{};
    GetBounds(&b);
    const int x0 = b.right - 4;
    const int L = std::min<int>(m_length, b.bottom - b.top);
    p->save();
    p->setPen(QPen(Qt::black, 0));
    if (rect->top < L && m_divisions > 0 && m_major > 0) {
        p->drawLine(QPointF(x0, rect->top), QPointF(x0, rect->bottom));
        const int step = L / m_divisions;
        if (step > 0) {
            const int end = std::min<int>(L, rect->bottom);
            for (int k = rect->top / step; k * step <= end; ++k)
                p->drawLine(QPointF(x0, k * step), QPointF(x0 - (k % m_major == 0 ? 6 : 4), k * step));
            const int labelStep = step * m_major;
            for (int j = rect->top / labelStep; j * labelStep < end; ++j)
                drawLabel(dc, {x0 - 2, j * labelStep}, QString::asprintf("%02d", j * m_major), true);
        }
    }
    p->restore();
    drawLabel(dc, {x0 - 2, m_length}, unicode(m_caption), true);
    drawMarker(dc);
}

} // namespace cmap
