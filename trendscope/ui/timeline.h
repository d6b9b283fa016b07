#pragma once
// The time line under the graphs: ticks and labels at the group's label step on the local
// clock, the set's bookmarks, and the label-step control at its left end. Widget x = 18 lines up
// with column 0 of the group's graph view (the panel's first column holds the expand button).
// Dragging scrolls time (mode 7 meanwhile; follow mode comes back as standing), moving the mouse
// outside follow mode moves the marker and with it the current time, the wheel zooms within the
// scale limits, a double click sets a bookmark through the main window's action.
//
// TimelinePanel is the time line of one panel; TimelineCommon the one under all panels of a
// frame while time is fastened, which follows the model's current group. GUI thread only.
#include "trendscope/model/model.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace trendscope {

class TimeStepWidget;
struct Bookmark;

class TimelineBase : public QWidget {
    Q_OBJECT
public:
    // Column 0 of the graph view lies at this x of the time line.
    static constexpr int kAxisLeft = 18;

    explicit TimelineBase(QWidget* parent = nullptr);
    ~TimelineBase() override;

    void setGroup(Group* group);
    Group* group() const { return m_group; }
    TimeStepWidget* stepWidget() const { return m_stepWidget; }
    const Bookmark* hoveredBookmark() const { return m_hovered; }
    bool isDragging() const { return m_dragging; }

    // A tick's label: the step's format, with the date below at local midnight when the format
    // has none.
    static QString labelText(const TimeUlvo& t, qint64 step);
    // A label's box kept 5 pixels right of `left` and inside `right`, fainter the more it had to
    // move (gone at half its width).
    static QRect placeLabel(QRect box, int left, int right, double* opacity);

    // The time under widget x.
    TimeUlvo timeAt(int x) const;
    // The widget x of a time (fractional).
    double xOf(const TimeUlvo& t) const;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

protected slots:
    void modelScrolled(int dx, int dy);
    void repaint() { QWidget::update(); }
    void scaleTimeChanged();
    void spanTimeChanged();

private slots:
    void timeStepChanged(qlonglong timeStep);

private:
    Model* model() const;

    const Bookmark* m_hovered = nullptr;
    QPixmap m_markerImage;
    QPoint m_mousePoint;
    QPoint m_dragPoint;
    bool m_dragging = false;
    ModeModel m_modeBeforeDrag = Model::kStandingMode;
    TimeStepWidget* m_stepWidget = nullptr;
    QPointer<Group> m_group;
    QPointer<Model> m_model; // the group's model, to know when a new group brings another
};

class TimelineCommon : public TimelineBase {
    Q_OBJECT
public:
    explicit TimelineCommon(QWidget* parent = nullptr);
    // Binds the model (null releases it); from then on shows its current group.
    void setModel(Model* model);
    Model* boundModel() const { return m_model; }

protected slots:
    void currentGroupChanged(Group* currentGroup, Group* previousGroup);

private:
    QPointer<Model> m_model;
};

class TimelinePanel : public TimelineBase {
    Q_OBJECT
public:
    explicit TimelinePanel(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace trendscope
