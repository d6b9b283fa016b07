#pragma once
// A set shown as a column of panels, one per group of the model, top to bottom in the model's
// order. GraphicsPanelManager is the scroll area that keeps the column in step with the groups
// (a group created gets a panel at the end; a group about to go loses its panel first);
// GraphicsPanel is one panel: the expand button over its caption strip, the graph view, the
// panel's time line (hidden while time is fastened) and the handle that sets its height (hidden
// on the last panel). One panel alone cannot be closed from its view. GUI thread only.
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

class QSpacerItem;
class QToolButton;
class QVBoxLayout;

namespace trendscope {

class Group;
class Model;
class GraphicsView;
class TimelinePanel;
class GraphicsPanel;

class GraphicsPanelManager : public QScrollArea {
    Q_OBJECT
public:
    explicit GraphicsPanelManager(QWidget* parent = nullptr);
    ~GraphicsPanelManager() override;

    void setModel(Model* model);
    Model* model() const { return m_model; }
    const QList<GraphicsPanel*>& panels() const { return m_panels; }
    GraphicsPanel* panelOf(const Group* group) const;

public slots:
    void updatePanelsUI();

protected slots:
    void createPanel(Group* group);
    void destroyPanel(Group* group);
    void currentGroupChanged(Group* current, Group* previous);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();

    QPointer<Model> m_model;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QList<GraphicsPanel*> m_panels;
    QSpacerItem* m_spacer = nullptr;
};

// The caption strip left of the view; it shows the current group's colour through its style sheet.
class CaptionWidget : public QFrame {
    Q_OBJECT
public:
    explicit CaptionWidget(QWidget* parent = nullptr);
};

// The handle under a panel: dragging sets the panel's height, a double click gives it back the
// height its graphs need.
class HandlerWidget : public QWidget {
    Q_OBJECT
public:
    explicit HandlerWidget(GraphicsPanel* panel);
    QSize sizeHint() const override;
    bool isHovered() const { return m_state & kHovered; }
    bool isPressed() const { return m_state & kPressed; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kHovered = 0x2;
    static constexpr int kPressed = 0x4;
    static constexpr int kDoubleClicked = 0x8;

    GraphicsPanel* m_panel;
    int m_pressY = 0;
    int m_state = 0;
};

class GraphicsPanel : public QWidget {
    Q_OBJECT
public:
    GraphicsPanel(Group* group, GraphicsPanelManager* manager, QWidget* parent);
    ~GraphicsPanel() override;

    Group* group() const { return m_group; }
    GraphicsView* view() const { return m_view; }
    TimelinePanel* timeline() const { return m_timeline; }
    HandlerWidget* handle() const { return m_handle; }
    CaptionWidget* caption() const { return m_caption; }
    QToolButton* expandButton() const { return m_expand; }

    void setCloseButtonEnabled(bool on);
    // The height its graphs need, at least 100 pixels.
    void resetHeight();
    // The panel's height above its handle becomes y (the time line's height taken off).
    void resizeTo(int y);
    // "rgba(r,g,b,a)" with a in [0, 1] while the colour is translucent, else "rgb(r,g,b)".
    static QString colorText(const QColor& color);

public slots:
    void updateWidgetVisible();

protected slots:
    void buttonExpandClicked();
    void expandedPanelChanged(bool expanded);
    void enterDragParameter();
    void leaveDragParameter();
    void updateFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<Group> m_group;
    QToolButton* m_expand = nullptr;
    CaptionWidget* m_caption = nullptr;
    GraphicsView* m_view = nullptr;
    TimelinePanel* m_timeline = nullptr;
    HandlerWidget* m_handle = nullptr;
    GraphicsPanelManager* m_manager = nullptr;
};

} // namespace trendscope
