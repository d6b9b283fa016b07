#pragma once
// The visible side of a framework window. A framework window is a mailbox; what the user sees
// is a Qt widget in the GUI thread. The surface is what ties the two: it takes the window's
// invalidations, paints it (a WM_PAINT carrying a device context with a QPainter) and moves the
// keyboard focus. A window without a surface works as before; it just shows nothing.
//
// All calls come from the thread that owns the window.
#include "platform/winmsg/winmsg.h"
#include "tracing/mvc/dc.h"
#include "tracing/traceulvo_api.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <memory>

namespace mvc {

class IWindowSurface {
public:
    // Marks `rect` of the window (device units; null for all of it) to be painted again;
    // `erase` asks for the background to be erased before.
    virtual void Invalidate(HWND hwnd, const RECT* rect, bool erase) = 0;
    // Paints the invalid part of the window now; nothing when no part is invalid.
    virtual void Update(HWND hwnd) = 0;
    // Gives the window the keyboard focus.
    virtual void SetFocus(HWND hwnd) = 0;
    // Starts painting the invalid part: answers the context to draw with and, in `painted`, the
    // part being painted (device units), after the background was erased when that was asked;
    // null when nothing is invalid. Every context answered goes back through EndPaint.
    virtual CDC* BeginPaint(HWND hwnd, RECT* painted) = 0;
    virtual void EndPaint(HWND hwnd, CDC* dc) = 0;

protected:
    ~IWindowSurface() = default;
};

// A surface that paints into an image on the window's thread and hands every painted image to
// `present` (typically a queued call that gives a copy to the widget in the GUI thread).
// Invalidation posts one WM_PAINT to the window until it is painted; an erase that no listener
// handles fills with the background colour. `focus` is called when the window takes the focus.
class TRACEULVO_API CImageSurface : public IWindowSurface {
public:
    using Present = std::function<void(const QImage& image, const RECT& painted)>;
    using Focus = std::function<void(HWND hwnd)>;

    explicit CImageSurface(Present present = {}, Focus focus = {}, QColor background = Qt::white);
    virtual ~CImageSurface();
    CImageSurface(const CImageSurface&) = delete;
    CImageSurface& operator=(const CImageSurface&) = delete;

    // Gives the image a new size (the part that still fits is kept, the rest filled with the
    // background) and nothing is invalid; the owner invalidates what must be painted.
    void SetSize(int width, int height);
    const QImage& GetImage() const { return m_image; }
    // The part waiting to be painted; empty when none.
    RECT GetInvalidRect() const;

    void Invalidate(HWND hwnd, const RECT* rect, bool erase) override;
    void Update(HWND hwnd) override;
    void SetFocus(HWND hwnd) override;
    CDC* BeginPaint(HWND hwnd, RECT* painted) override;
    void EndPaint(HWND hwnd, CDC* dc) override;

private:
    struct Painting;

    Present m_present;
    Focus m_focus;
    QColor m_background;
    QImage m_image;
    QRect m_invalid;
    bool m_erase = false;
    bool m_posted = false;
    std::unique_ptr<Painting> m_painting;
};

} // namespace mvc
