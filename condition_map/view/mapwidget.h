#pragma once
// What the operator sees of a condition map view: a widget in the GUI thread that shows the
// pictures the view paints on its device thread, and sends the view the mouse (posted window
// messages), drags (the drop target of droptarget.h) and the answers of the popup. The tooltip
// of a cell is asked of the view (a sent message) and shown as rich text with the state images;
// the event popup is a menu whose lines the view rewrites while it is open.
//
// GUI thread only; the view is reached by its window handle alone.
#include "condition_map/view/droptarget.h"
#include "condition_map/view/eventpopup.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>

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

    HWND m_view;
    QImage m_image;
    WindowDropHolder m_holder;
    DescribeDropTarget m_drop;
    std::unique_ptr<MapTipWindow> m_tip;
    QPointer<QMenu> m_popup;
    bool m_popupAnswered = false;
};

// The state images of the tooltip and the popup: a square in the state's front colour.
QImage StateImage(int code);

} // namespace cmap
