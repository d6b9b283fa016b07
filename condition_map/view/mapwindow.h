#pragma once
// The condition map's window in the GUI thread: the canvas of the present-space frame as the
// operator sees it. Each part of the canvas (the map view, the value pane) is a ConditionMapWidget
// placed where the canvas laid the part out, showing the pictures the part paints on the device
// thread; the view's event popup is shown by its widget. The window's client size goes back to
// the canvas as WM_SIZE, so the canvas lays out for the size the operator gave the window; closing
// the window asks the frame to close (WM_CLOSE: the owner decides).
//
// MapWindowShow() gives the hooks of the view half's parts (canvasparts.h) that feed these
// windows from the device thread: one window per main frame (the calling thread's map host),
// shown when its first part is placed. CloseMapWindow ends the window of a frame (any thread).
// Without a QApplication nothing is shown and the hooks do nothing.
#include "condition_map/view/canvasparts.h"

#include <QPointer>
#include <QWidget>

namespace cmap {

class ConditionMapWidget;

class ConditionMapWindow : public QWidget {
public:
    explicit ConditionMapWindow(HWND frame);
    ~ConditionMapWindow() override;

    HWND Frame() const { return m_frame; }
    // The widget of a part, null while the part has none.
    ConditionMapWidget* Part(CanvasPartKind kind) const;
    // Whether a part's window is shown here.
    bool Shows(HWND window) const { return window && (m_parts[0].window == window || m_parts[1].window == window); }

    // GUI thread: what the hooks of the device thread hand over.
    void place(CanvasPartKind kind, HWND canvas, HWND window, const QRect& rect);
    void present(CanvasPartKind kind, HWND window, const QImage& image);
    void gone(CanvasPartKind kind, HWND window);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Shown {
        HWND window = nullptr;
        QPointer<ConditionMapWidget> widget;
    };
    Shown& shown(CanvasPartKind kind) { return m_parts[kind == CanvasPartKind::MapView ? 0 : 1]; }
    const Shown& shown(CanvasPartKind kind) const { return m_parts[kind == CanvasPartKind::MapView ? 0 : 1]; }
    void tellSize();

    HWND m_frame;
    HWND m_canvas = nullptr;
    Shown m_parts[2];
};

// The hooks for RegisterViewParts (device thread).
PartShow MapWindowShow();
// GUI thread: the window of a frame, null when it has none.
ConditionMapWindow* MapWindowOf(HWND frame);
// Any thread: the frame's window goes (queued to the GUI thread).
void CloseMapWindow(HWND frame);

} // namespace cmap
