/*
 * Keeps a window's picture in an image and repaints the parts that went stale. Invalidate merges
 * rectangles into one bounding area and posts WM_PAINT, while Update sends that message at once.
 * BeginPaint takes the area over and opens a painter on the image; EndPaint closes it and passes
 * the image to m_present. While m_painting is set, SetSize, Update and a nested BeginPaint do
 * nothing.
 */
#include "tracing/mvc/surface.h"

#include <algorithm>

namespace mvc {

// The order of the members matters: dc points at painter, so it is declared later and destroyed
// first.
struct CImageSurface::Painting {
    explicit Painting(QImage& image) : painter(&image) {}
    QPainter painter;
    std::unique_ptr<CDC> dc;
    RECT painted{};
};

namespace {
// QRect::right() is left + width - 1, so the exclusive RECT edge is computed from the width: left
// 10 and width 5 give right 15, not 14.
RECT toRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
} // namespace

CImageSurface::CImageSurface(Present present, Focus focus, QColor background)
    : m_present(std::move(present)), m_focus(std::move(focus)), m_background(background)
{
}

CImageSurface::~CImageSurface() = default;

void CImageSurface::SetSize(int width, int height)
{
    if (m_painting)
        return; // never under a running painter
    QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
    image.fill(m_background);
    if (!m_image.isNull() && !image.isNull()) {
        QPainter p(&image);
        p.drawImage(0, 0, m_image);
    }
    m_image = std::move(image);
    m_invalid = QRect();
    m_erase = false;
}

RECT CImageSurface::GetInvalidRect() const { return m_invalid.isEmpty() ? RECT{} : toRect(m_invalid); }

void CImageSurface::Invalidate(HWND hwnd, const RECT* rect, bool erase)
{
    QRect r = m_image.rect();
    if (rect) {
        // Either corner order: a rectangle converted from logical units may come upside down.
        const auto clampX = [&](LONG v) { return std::clamp<LONG>(v, 0, m_image.width()); };
        const auto clampY = [&](LONG v) { return std::clamp<LONG>(v, 0, m_image.height()); };
        // With an image 100 wide, left 120 and right 80 become 80 and 100.
        const LONG left = clampX(std::min(rect->left, rect->right));
        const LONG right = clampX(std::max(rect->left, rect->right));
        const LONG top = clampY(std::min(rect->top, rect->bottom));
        const LONG bottom = clampY(std::max(rect->top, rect->bottom));
        r = QRect(left, top, right - left, bottom - top);
    }
    if (r.isEmpty())
        return;
    m_invalid |= r;
    m_erase = m_erase || erase;
    // A failed post leaves m_posted false, so the next invalidation tries again.
    if (!m_posted && hwnd)
        m_posted = PostMessageA(hwnd, WM_PAINT, 0, 0) != FALSE;
}

void CImageSurface::Update(HWND hwnd)
{
    if (!m_invalid.isEmpty() && !m_painting)
        SendMessageA(hwnd, WM_PAINT, 0, 0);
}

void CImageSurface::SetFocus(HWND hwnd)
{
    if (m_focus)
        m_focus(hwnd);
}

CDC* CImageSurface::BeginPaint(HWND hwnd, RECT* painted)
{
    // Cleared even when nothing gets painted, or later invalidations would post no message.
    m_posted = false;
    if (m_painting || m_invalid.isEmpty())
        return nullptr;
    const QRect area = m_invalid;
    const bool erase = m_erase;
    // Emptied before drawing starts, so an invalidation made meanwhile is kept for the next round.
    m_invalid = QRect();
    m_erase = false;

    m_painting = std::make_unique<Painting>(m_image);
    m_painting->painter.setClipRect(area);
    m_painting->painted = toRect(area);
    m_painting->dc = std::make_unique<CDC>(&m_painting->painter);
    if (erase) {
        const WPARAM dc = reinterpret_cast<WPARAM>(m_painting->dc->GetHandle());
        if (!SendMessageA(hwnd, WM_ERASEBKGND, dc, 0)) {
            m_painting->painter.save();
            // The area is in image pixels, so any mapping set on the painter must not shift the
            // fill.
            m_painting->painter.resetTransform();
            m_painting->painter.fillRect(area, m_background);
            m_painting->painter.restore();
        }
    }
    if (painted)
        *painted = m_painting->painted;
    return m_painting->dc.get();
}

void CImageSurface::EndPaint(HWND hwnd, CDC* dc)
{
    if (!m_painting || dc != m_painting->dc.get())
        return;
    const RECT painted = m_painting->painted;
    m_painting.reset(); // ends the painter before the image is handed on
    if (m_present)
        m_present(m_image, painted);
}

} // namespace mvc
