#include "condition_map/view/mapwindow.h"

#include "condition_map/model/mapcontext.h"
#include "condition_map/view/mapwidget.h"
#include "runtime/aids/guicall_p.h"

#include <QCloseEvent>
#include <QResizeEvent>

#include <map>

namespace cmap {

namespace {

// The windows by frame (GUI thread only).
std::map<HWND, QPointer<ConditionMapWindow>>& windows()
{
    static std::map<HWND, QPointer<ConditionMapWindow>> all;
    return all;
}

ConditionMapWindow* windowShowing(HWND part)
{
    for (auto& [frame, window] : windows())
        if (window && window->Shows(part))
            return window;
    return nullptr;
}

ConditionMapWindow* windowFor(HWND frame)
{
    QPointer<ConditionMapWindow>& window = windows()[frame];
    if (!window) {
        window = new ConditionMapWindow(frame);
        window->resize(1000, 700);
    }
    return window;
}

// The frame a part of the calling device thread belongs to (the canvas without a map host).
HWND frameOf(HWND canvas)
{
    IMapHost* host = CurrentHost();
    HWND frame = host ? host->FrameWindow() : nullptr;
    return frame ? frame : canvas;
}

void onGui(std::function<void()> work)
{
    if (deviceaids::detail::hasWidgetApplication())
        deviceaids::detail::postToGui(std::move(work));
}

} // namespace

ConditionMapWindow::ConditionMapWindow(HWND frame) : QWidget(nullptr), m_frame(frame)
{
    setObjectName(QStringLiteral("conditionMapWindow"));
    setWindowTitle(QStringLiteral("Карта нештатных ситуаций"));
    setAttribute(Qt::WA_DeleteOnClose, false);
}

ConditionMapWindow::~ConditionMapWindow() = default;

ConditionMapWidget* ConditionMapWindow::Part(CanvasPartKind kind) const { return shown(kind).widget.data(); }

void ConditionMapWindow::place(CanvasPartKind kind, HWND canvas, HWND window, const QRect& rect)
{
    Shown& part = shown(kind);
    if (part.window != window || !part.widget) {
        delete part.widget.data();
        part.window = window;
        part.widget = new ConditionMapWidget(window, this);
        part.widget->setObjectName(kind == CanvasPartKind::MapView ? QStringLiteral("conditionMapView")
                                                                   : QStringLiteral("conditionValuePane"));
    }
    part.widget->setGeometry(rect);
    part.widget->setVisible(!rect.isEmpty());
    if (canvas != m_canvas) {
        // A new canvas (another map shown): it lays out for this window's size.
        m_canvas = canvas;
        tellSize();
    }
    if (!isVisible())
        show();
}

void ConditionMapWindow::present(CanvasPartKind kind, HWND window, const QImage& image)
{
    Shown& part = shown(kind);
    if (part.window == window && part.widget)
        part.widget->showImage(image);
}

void ConditionMapWindow::gone(CanvasPartKind kind, HWND window)
{
    Shown& part = shown(kind);
    if (part.window != window)
        return;
    delete part.widget.data();
    part.widget = nullptr;
    part.window = nullptr;
}

void ConditionMapWindow::tellSize()
{
    if (m_canvas)
        PostMessageA(m_canvas, WM_SIZE, 0, MAKELPARAM(WORD(width()), WORD(height())));
}

void ConditionMapWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    tellSize();
}

void ConditionMapWindow::closeEvent(QCloseEvent* event)
{
    // The owner decides: the frame reports the wish and goes only when the device is closed.
    event->ignore();
    PostMessageA(m_frame, WM_CLOSE, 0, 0);
}

PartShow MapWindowShow()
{
    PartShow show;
    show.place = [](CanvasPartKind kind, HWND canvas, HWND window, const RECT& rect) {
        const HWND frame = frameOf(canvas);
        const QRect r(rect.left, rect.top, std::max<int>(0, rect.right - rect.left), std::max<int>(0, rect.bottom - rect.top));
        onGui([frame, kind, canvas, window, r] {
            // A place that comes after its frame went opens no window again.
            if (IsWindow(frame))
                windowFor(frame)->place(kind, canvas, window, r);
        });
    };
    show.present = [](CanvasPartKind kind, HWND window, const QImage& image) {
        onGui([kind, window, image] {
            if (ConditionMapWindow* w = windowShowing(window))
                w->present(kind, window, image);
        });
    };
    show.popup = [](HWND view, const std::vector<PopupLine>& lines, POINT client) {
        onGui([view, lines, client] {
            if (ConditionMapWindow* w = windowShowing(view))
                if (ConditionMapWidget* widget = w->Part(CanvasPartKind::MapView)) {
                    widget->showPopup(lines, client);
                    return;
                }
            // Nothing shows the popup: it closes without a choice.
            PostMessageA(view, UM_POPUP_DONE, 0, 0);
        });
    };
    show.line = [](HWND view, UINT id, const CString& text) {
        onGui([view, id, text] {
            if (ConditionMapWindow* w = windowShowing(view))
                if (ConditionMapWidget* widget = w->Part(CanvasPartKind::MapView))
                    widget->updatePopupLine(id, text);
        });
    };
    show.gone = [](CanvasPartKind kind, HWND window) {
        onGui([kind, window] {
            if (ConditionMapWindow* w = windowShowing(window))
                w->gone(kind, window);
        });
    };
    return show;
}

ConditionMapWindow* MapWindowOf(HWND frame)
{
    auto it = windows().find(frame);
    return it == windows().end() ? nullptr : it->second.data();
}

void CloseMapWindow(HWND frame)
{
    onGui([frame] {
        auto it = windows().find(frame);
        if (it == windows().end())
            return;
        delete it->second.data();
        windows().erase(it);
    });
}

} // namespace cmap
