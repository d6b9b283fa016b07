/*
 * Paints the rulers along the map: a face, a scale line with ticks and numbers, a caption and a
 * round marker. DrawClipped limits the work to the visible part of the ruler and hands it to Draw,
 * and both directions share drawScale, which swaps the axes for the vertical one. Lines follow the
 * context's mapping, while labels and marker are only positioned by it and drawn with the mapping
 * taken out, so they keep their size at each zoom.
 */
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
    // The family is built at run time, not a QStringLiteral: the fonts cache keys the font by
    // it for as long as the application lives, and a literal's text stays in this library,
    // which a host may unload first (the cache then read it unmapped as the application ended).
    QFont font(QString::fromLatin1("Tahoma"));
    // Set in pixels, not points, so the text height does not depend on the screen's resolution.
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
    // Without a clip box the whole ruler is drawn.
    if (!dc.GetClipBox(&clip))
        clip = bounds;
    // A mapping that flips an axis can give top 50 and bottom 10; the edges are ordered first,
    // because the intersection below would otherwise come out empty.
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
    // Qt applies the left factor first, so the inverse mapping cancels the mapping inside the
    // saved transform. If that doubles and then shifts by 10, x becomes 2 * (x / 2) + 10 = x + 10:
    // only the device's shift remains.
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

// Upright text starts at the point and stands above it. Rotated text reads upwards, ends at the
// point and lies to its left.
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

void CRuler::drawScale(mvc::CDC& dc, const RECT* rect, bool vertical)
{
    if (!rect)
        return;
    fillFace(dc, *rect);
    QPainter* p = dc.GetPainter();
    if (!p)
        return;
    RECT b{};
    GetBounds(&b);
    // `along` runs with the scale, `across` from the face's far edge inwards.
    const auto at = [vertical](int along, int across) {
        return vertical ? POINT{across, along} : POINT{along, across};
    };
    const auto pt = [&at](int along, int across) {
        const POINT q = at(along, across);
        return QPointF(q.x, q.y);
    };
    // The scale line runs 4 units inside the right or bottom edge; the GetMarkerPoint overrides
    // use the same 4 to put the marker on it.
    const int c0 = vertical ? b.right - 4 : b.bottom - 4;
    const int L = std::min<int>(m_length, vertical ? b.bottom - b.top : b.right - b.left);
    const int first = vertical ? rect->top : rect->left;
    const int last = vertical ? rect->bottom : rect->right;
    p->save();
    // Width 0 is a cosmetic pen: one pixel wide under whatever scaling.
    p->setPen(QPen(Qt::black, 0));
    if (first < L && m_divisions > 0 && m_major > 0) {
        p->drawLine(pt(first, c0), pt(last, c0));
        // With length 600, 12 divisions and a major of 2 the step is 50: long ticks at 0, 100,
        // 200, labelled 00, 02, 04, and short ones between. More divisions than units give step 0,
        // and the test below then avoids dividing by it.
        const int step = L / m_divisions;
        if (step > 0) {
            const int end = std::min<int>(L, last);
            // Starts at the last tick not after the drawn part: first 130 with step 50 begins at
            // 100.
            for (int k = first / step; k * step <= end; ++k)
                p->drawLine(pt(k * step, c0), pt(k * step, c0 - (k % m_major == 0 ? 6 : 4)));
            const int labelStep = step * m_major;
            // Stops short of the end, unlike the ticks, leaving that place to the caption.
            for (int j = first / labelStep; j * labelStep < end; ++j)
                drawLabel(dc, at(j * labelStep, c0 - 2), QString::asprintf("%02d", j * m_major), vertical);
        }
    }
    p->restore();
    drawLabel(dc, at(m_length, c0 - 2), unicode(m_caption), vertical);
    // Drawn last, so the marker lies over ticks and labels.
    drawMarker(dc);
}

CRulerHorz::CRulerHorz(int length) : CRuler(length) { m_font = rulerFont(); }

// Only x comes from the stored marker; y is fixed to the scale line, so a bottom of 24 gives 20.
void CRulerHorz::GetMarkerPoint(POINT* point)
{
    RECT b{};
    GetBounds(&b);
    if (point)
        *point = {m_marker.x, b.bottom - 4};
}

void CRulerHorz::Draw(mvc::CDC& dc, const RECT* rect) { drawScale(dc, rect, false); }

CRulerVert::CRulerVert(int length) : CRuler(length) { m_font = rulerFont(); }

// The same with the axes swapped: y is the stored one and x lies on the scale line.
void CRulerVert::GetMarkerPoint(POINT* point)
{
    RECT b{};
    GetBounds(&b);
    if (point)
        *point = {b.right - 4, m_marker.y};
}

void CRulerVert::Draw(mvc::CDC& dc, const RECT* rect) { drawScale(dc, rect, true); }

} // namespace cmap
