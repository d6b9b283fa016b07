#pragma once
// The device context of the view framework: the mapping between logical and device units that
// a viewport prepares (platform/ui/mapping.h), and, while a window paints, the QPainter the
// drawing goes to. A context without a painter converts coordinates and draws nothing, which is
// what conversions outside painting and every test without a display use.
//
// An HDC carried by a framework event (paint, erase background) is the address of a CDC that
// lives for the duration of that message; it never leaves the process.
#include "platform/ui/mapping.h"
#include "platform/win/wintypes.h"

#include <QPainter>
#include <QTransform>

namespace mvc {

class CDC {
public:
    // `painter` (may be null) keeps its current transform as the device transform; the mapping
    // is applied on top of it whenever it changes.
    explicit CDC(QPainter* painter = nullptr, int dpiX = 96, int dpiY = 96)
        : m_painter(painter), m_mapping(dpiX, dpiY), m_device(painter ? painter->worldTransform() : QTransform())
    {
        apply();
    }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetHandle() const { return reinterpret_cast<HDC>(const_cast<CDC*>(this)); }
    // The context of a handle made by GetHandle (null for null).
    static CDC* FromHandle(HDC dc) { return reinterpret_cast<CDC*>(dc); }

    // Null when the context only converts coordinates.
    QPainter* GetPainter() const { return m_painter; }
    const win::DcMapping& GetMapping() const { return m_mapping; }

    int GetMapMode() const { return m_mapping.mapMode(); }
    // Answers the previous mode, 0 for an unknown mode.
    int SetMapMode(int mode) { return changed(m_mapping.setMapMode(mode)); }

    BOOL GetWindowOrg(LPPOINT point) const { return get(point, m_mapping.windowOrg()); }
    BOOL GetViewportOrg(LPPOINT point) const { return get(point, m_mapping.viewportOrg()); }
    BOOL GetWindowExt(SIZE* size) const { return get(size, m_mapping.windowExt()); }
    BOOL GetViewportExt(SIZE* size) const { return get(size, m_mapping.viewportExt()); }

    BOOL SetWindowOrg(int x, int y, LPPOINT previous = nullptr)
    {
        const POINT p = m_mapping.setWindowOrg(x, y);
        if (previous)
            *previous = p;
        return changed(TRUE);
    }
    BOOL SetViewportOrg(int x, int y, LPPOINT previous = nullptr)
    {
        const POINT p = m_mapping.setViewportOrg(x, y);
        if (previous)
            *previous = p;
        return changed(TRUE);
    }
    BOOL SetWindowExt(int cx, int cy, SIZE* previous = nullptr)
    {
        return changed(m_mapping.setWindowExt(cx, cy, previous) ? TRUE : FALSE);
    }
    BOOL SetViewportExt(int cx, int cy, SIZE* previous = nullptr)
    {
        return changed(m_mapping.setViewportExt(cx, cy, previous) ? TRUE : FALSE);
    }

    BOOL LPtoDP(LPPOINT points, int count = 1) const { return m_mapping.lpToDp(points, count) ? TRUE : FALSE; }
    BOOL DPtoLP(LPPOINT points, int count = 1) const { return m_mapping.dpToLp(points, count) ? TRUE : FALSE; }
    // The bounds of the area being painted, in logical units; FALSE without a painter or clip.
    BOOL GetClipBox(LPRECT rect) const
    {
        if (!rect || !m_painter || !m_painter->hasClipping())
            return FALSE;
        const QRect r = m_painter->clipBoundingRect().toAlignedRect();
        *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        return TRUE;
    }

    // A rectangle converts as its two corners.
    BOOL LPtoDP(LPRECT rect) const { return corners(rect, true); }
    BOOL DPtoLP(LPRECT rect) const { return corners(rect, false); }

private:
    BOOL corners(LPRECT rect, bool toDevice) const
    {
        if (!rect)
            return FALSE;
        POINT p[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
        if (!(toDevice ? m_mapping.lpToDp(p, 2) : m_mapping.dpToLp(p, 2)))
            return FALSE;
        *rect = {p[0].x, p[0].y, p[1].x, p[1].y};
        return TRUE;
    }
    template <class T>
    static BOOL get(T* out, const T& value)
    {
        if (!out)
            return FALSE;
        *out = value;
        return TRUE;
    }
    template <class T>
    T changed(T result)
    {
        apply();
        return result;
    }
    void apply()
    {
        if (m_painter)
            m_painter->setWorldTransform(m_mapping.transform() * m_device);
    }

    QPainter* m_painter;
    win::DcMapping m_mapping;
    QTransform m_device;
};

} // namespace mvc
