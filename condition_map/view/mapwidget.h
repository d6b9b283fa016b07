#pragma once
// What the operator sees of a condition map view: a widget in the GUI thread that shows the
// pictures the view paints on its device thread, and sends the view the mouse (posted window
// messages), drags (the drop target of droptarget.h) and the answers of the popup. The tooltip
// of a cell is asked of the view (a sent message) and shown as rich text with the state images;
// the event popup is a menu whose lines the view rewrites while it is open.
//
// GUI thread only; the view is reached by its window handle alone.
#include "condition_map/mvc/wrappers.h"
#include "condition_map/view/droptarget.h"
#include "condition_map/view/eventpopup.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>

class QStyleOptionSlider;

namespace cmap {

// Sent to the view: fills the request with the tooltip of the cell under the client point.
inline constexpr UINT UM_MAP_GET_TIP = 0x0400 + 473;

struct TipRequest {
    POINT client{0, 0};
    bool show = false;
    QString richText;
};

// The tooltip window: rich text with the state images "state:n", a 3-pixel border.
class MapTipWindow : public QWidget {
public:
    MapTipWindow();
    void setRichText(const QString& html);
    QSize textSize() const;
    const QString& richText() const { return m_html; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_html;
};

class ConditionMapWidget : public QWidget {
public:
    explicit ConditionMapWidget(HWND view, QWidget* parent = nullptr);
    ~ConditionMapWidget() override;

    // A picture of the view (the surface's present callback hands it over, queued).
    void showImage(const QImage& image);
    const QImage& image() const { return m_image; }

    // The popup of a cell: its lines at a client point; the chosen line's id (0 for none) goes
    // back to the view.
    void showPopup(const std::vector<PopupLine>& lines, POINT client);
    void updatePopupLine(UINT id, const CString& text);
    QMenu* popup() const { return m_popup; }
    MapTipWindow* tipWindow() const { return m_tip.get(); }

    // The view's scroll bars (0 horizontal, 1 vertical) as the view keeps them: drawn over the
    // picture where the view placed them; a click or a drag on one goes back as WM_HSCROLL /
    // WM_VSCROLL with the bar's handle.
    void showScrollBars(const mvc::ScrollBarState& horizontal, const mvc::ScrollBarState& vertical);
    const mvc::ScrollBarState& scrollBar(int which) const { return m_bars[which == 1 ? 1 : 0]; }
    // The place of a bar's part in widget pixels (QStyle's sub-controls), empty when the bar is
    // not shown.
    QRect scrollBarPart(int which, int subControl) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void post(UINT msg, QMouseEvent* event);
    void showTip(const QPoint& local);
    void scrollOption(int which, QStyleOptionSlider& option) const;
    int barAt(const QPoint& p) const;
    void postScroll(int which, UINT code, int position = 0);

    HWND m_view;
    QImage m_image;
    WindowDropHolder m_holder;
    DescribeDropTarget m_drop;
    std::unique_ptr<MapTipWindow> m_tip;
    QPointer<QMenu> m_popup;
    bool m_popupAnswered = false;
    mvc::ScrollBarState m_bars[2];
    // A thumb being dragged: its bar (-1 none), the position and the pointer where it began.
    int m_dragBar = -1;
    int m_dragStart = 0;
    QPoint m_dragFrom;
};

// The state images of the tooltip and the popup: a square in the state's front colour.
QImage StateImage(int code);

} // namespace cmap
