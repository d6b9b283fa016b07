#include "trendscope/ui/graphicspanel.h"

#include "trendscope/model/group.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/graphicsview.h"
#include "trendscope/ui/timeline.h"
#include "trendscope/ui/uiresources.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace trendscope {

namespace {

// Takes every item out of the layout. The items made for the panels are the layout's own and are
// freed here (the panels themselves stay); the spacer belongs to the manager and is kept.
void emptyLayout(QLayout* layout, QLayoutItem* spacer)
{
    while (QLayoutItem* item = layout->takeAt(0))
        if (item != spacer)
            delete item;
}

} // namespace

// ---- the manager ---------------------------------------------------------------------------

GraphicsPanelManager::GraphicsPanelManager(QWidget* parent) : QScrollArea(parent)
{
    initUiResources();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(1);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("widgetContent"));
    m_content->setStyleSheet(QStringLiteral("QWidget#widgetContent { background-color: rgb(192, 192, 192) }"));
    m_layout = new QVBoxLayout(m_content);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_layout->addItem(m_spacer);
    setWidget(m_content);
    verticalScrollBar()->installEventFilter(this);
    setVisible(false);
}

GraphicsPanelManager::~GraphicsPanelManager()
{
    // The spacer is the layout's only while it sits in it: take it out so that it is freed once.
    m_layout->removeItem(m_spacer);
    delete m_spacer;
}

GraphicsPanel* GraphicsPanelManager::panelOf(const Group* group) const
{
    for (GraphicsPanel* p : m_panels)
        if (p->group() == group)
            return p;
    return nullptr;
}

void GraphicsPanelManager::setModel(Model* model)
{
    if (model == m_model.data() && (model || m_panels.isEmpty()))
        return;
    m_layout->setEnabled(false);
    emptyLayout(m_layout, m_spacer);
    qDeleteAll(m_panels);
    m_panels.clear();
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    setVisible(model != nullptr);
    if (model) {
        for (Group* g : model->groupList())
            m_panels.append(new GraphicsPanel(g, this, m_content));
        connect(model, &Model::groupCreated, this, &GraphicsPanelManager::createPanel);
        connect(model, &Model::groupToBeRemoved, this, &GraphicsPanelManager::destroyPanel);
        connect(model, &Model::currentGroupChanged, this, &GraphicsPanelManager::currentGroupChanged);
    }
    relayout();
    updatePanelsUI();
}

void GraphicsPanelManager::relayout()
{
    m_layout->setEnabled(false);
    emptyLayout(m_layout, m_spacer);
    for (GraphicsPanel* p : m_panels)
        m_layout->addWidget(p);
    m_layout->addItem(m_spacer);
    m_layout->setEnabled(true);
}

void GraphicsPanelManager::createPanel(Group* group)
{
    m_panels.append(new GraphicsPanel(group, this, m_content));
    relayout();
    updatePanelsUI();
}

void GraphicsPanelManager::destroyPanel(Group* group)
{
    GraphicsPanel* panel = panelOf(group);
    if (!panel) {
        qCritical("destroy group without panel");
        return;
    }
    m_panels.removeAll(panel);
    delete panel;
    if (m_panels.size() == 1) {
        m_panels.first()->resetHeight();
        m_panels.first()->updateWidgetVisible();
    }
    relayout();
    updatePanelsUI();
}

void GraphicsPanelManager::currentGroupChanged(Group* current, Group*)
{
    if (GraphicsPanel* panel = current ? panelOf(current) : nullptr)
        ensureWidgetVisible(panel, 50, 50);
}

void GraphicsPanelManager::updatePanelsUI()
{
    const bool multiple = m_panels.size() > 1;
    for (GraphicsPanel* p : m_panels) {
        p->setCloseButtonEnabled(multiple);
        p->updateWidgetVisible();
    }
}

bool GraphicsPanelManager::eventFilter(QObject* watched, QEvent* event)
{
    // The follow indent keeps the marker clear of the scroll bar while it shows; it changes only
    // when the bar shows or hides (every other event of the bar would put it back to 10).
    if (watched == verticalScrollBar() && m_model) {
        if (event->type() == QEvent::Show)
            m_model->setFollowIndent(style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 10);
        else if (event->type() == QEvent::Hide)
            m_model->setFollowIndent(10);
    }
    return QScrollArea::eventFilter(watched, event);
}

// ---- caption and handle --------------------------------------------------------------------

CaptionWidget::CaptionWidget(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

HandlerWidget::HandlerWidget(GraphicsPanel* panel) : QWidget(panel), m_panel(panel)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumSize(0, 3);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::SplitVCursor);
}

QSize HandlerWidget::sizeHint() const
{
    QStyleOption option;
    option.initFrom(m_panel);
    return m_panel->style()->sizeFromContents(QStyle::CT_Splitter, &option, QSize(3, 3), m_panel).expandedTo(QApplication::globalStrut());
}

bool HandlerWidget::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter) {
        m_state |= kHovered;
        update();
    } else if (event->type() == QEvent::HoverLeave) {
        m_state &= ~kHovered;
        update();
    }
    return QWidget::event(event);
}

void HandlerWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressY = event->pos().y();
        m_state &= ~kDoubleClicked;
        m_state |= kPressed;
        update();
    }
}

void HandlerWidget::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && (m_state & kPressed))
        m_panel->resizeTo(m_panel->mapFromGlobal(event->globalPos()).y() - m_pressY);
}

void HandlerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if ((m_state & kPressed) && !(m_state & kDoubleClicked))
        m_panel->resizeTo(m_panel->mapFromGlobal(event->globalPos()).y() - m_pressY);
    m_state &= ~kPressed;
    update();
}

void HandlerWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    m_state |= kDoubleClicked;
    m_panel->resetHeight();
}

void HandlerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.rect = contentsRect();
    option.palette = palette();
    option.state = QStyle::State_None;
    if (m_state & kHovered)
        option.state |= QStyle::State_MouseOver;
    if (m_state & kPressed)
        option.state |= QStyle::State_Sunken;
    if (isEnabled())
        option.state |= QStyle::State_Enabled;
    m_panel->style()->drawControl(QStyle::CE_Splitter, &option, &painter, m_panel);
    painter.fillRect(contentsRect(), (m_state & kHovered) ? QColor(153, 212, 212) : QColor(212, 212, 212));
}

// ---- a panel -------------------------------------------------------------------------------

GraphicsPanel::GraphicsPanel(Group* group, GraphicsPanelManager* manager, QWidget* parent)
    : QWidget(parent), m_group(group), m_manager(manager)
{
    setObjectName(QStringLiteral("graphicsPanel"));
    m_expand = new QToolButton(this);
    m_expand->setObjectName(QStringLiteral("buttonExpand"));
    m_caption = new CaptionWidget(this);
    m_caption->setObjectName(QStringLiteral("panelCaption"));
    m_view = new GraphicsView(this);
    m_view->setObjectName(QStringLiteral("viewGraphics"));
    m_timeline = new TimelinePanel(this);
    m_timeline->setObjectName(QStringLiteral("viewTimeline"));
    m_handle = new HandlerWidget(this);
    m_handle->setObjectName(QStringLiteral("panelHandler"));

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAutoFillBackground(true);
    m_view->setGroup(group);
    m_timeline->setGroup(group);
    Model* model = group ? group->model() : nullptr;
    m_timeline->setVisible(model && !model->fastenTime());

    m_expand->setAutoRaise(true);
    m_expand->setToolTip(tr("Collapse graphics panel"));
    m_expand->setFixedSize(18, 18);

    auto* box = new QVBoxLayout;
    box->setSpacing(0);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_expand);
    box->addWidget(m_caption);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(box, 0, 0);
    grid->addWidget(m_view, 0, 1);
    grid->addItem(new QSpacerItem(0, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    grid->addWidget(m_timeline, 1, 0, 1, 3);
    grid->addWidget(m_handle, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    m_handle->installEventFilter(this);
    m_caption->installEventFilter(this);

    connect(m_expand, &QToolButton::clicked, this, &GraphicsPanel::buttonExpandClicked);
    connect(m_view, &GraphicsView::enterDragParameter, this, &GraphicsPanel::enterDragParameter);
    connect(m_view, &GraphicsView::leaveDragParameter, this, &GraphicsPanel::leaveDragParameter);
    if (model) {
        connect(model, &Model::currentGroupChanged, this, &GraphicsPanel::updateFocus);
        connect(model, &Model::fastenTimeChanged, this, &GraphicsPanel::updateWidgetVisible);
    }
    if (group)
        connect(group, &Group::expandedPanelChanged, this, &GraphicsPanel::expandedPanelChanged);
    expandedPanelChanged(group ? group->expandedPanel() : true);
    updateFocus();
}

GraphicsPanel::~GraphicsPanel() = default;

void GraphicsPanel::setCloseButtonEnabled(bool on) { m_view->setCloseButtonEnabled(on); }

void GraphicsPanel::buttonExpandClicked()
{
    if (m_group)
        m_group->setExpandedPanel(!m_group->expandedPanel());
}

void GraphicsPanel::expandedPanelChanged(bool expanded)
{
    m_expand->setIcon(QIcon(expanded ? QStringLiteral(":/Resources/bullet_arrow_down.png") : QStringLiteral(":/Resources/bullet_arrow_right.png")));
    updateWidgetVisible();
    QSizePolicy policy = sizePolicy();
    policy.setVerticalStretch(expanded ? 1 : 0);
    setSizePolicy(policy);
}

void GraphicsPanel::updateWidgetVisible()
{
    const bool expanded = !m_group || m_group->expandedPanel();
    Model* model = m_group ? m_group->model() : nullptr;
    m_caption->setVisible(expanded);
    m_view->setVisible(expanded);
    m_timeline->setVisible(expanded && model && !model->fastenTime());
    const bool last = m_manager && !m_manager->panels().isEmpty() && m_manager->panels().last() == this;
    m_handle->setVisible(expanded && !last);
}

void GraphicsPanel::updateFocus()
{
    if (m_group && m_group->isCurrent()) {
        const QString colour = colorText(QColor(210, 233, 255));
        m_expand->setStyleSheet(QStringLiteral("QToolButton {background-color: %1;}").arg(colour));
        m_caption->setStyleSheet(QStringLiteral("CaptionWidget {background-color: %1;}").arg(colour));
    } else {
        m_expand->setStyleSheet(QString());
        m_caption->setStyleSheet(QString());
    }
}

QString GraphicsPanel::colorText(const QColor& color)
{
    if (color.alphaF() < 1.0)
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'g', -1);
    return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

void GraphicsPanel::enterDragParameter() { qDebug("GraphicsPanel::enterDragParameter()"); }
void GraphicsPanel::leaveDragParameter() { qDebug("GraphicsPanel::leaveDragParameter()"); }

void GraphicsPanel::resetHeight()
{
    QSizePolicy policy = sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    setSizePolicy(policy);
    if (m_group)
        m_group->setHeightPanel(100);
    adjustSize();
    m_view->setPanelHeight(m_view->sizeHint().height());
}

void GraphicsPanel::resizeTo(int y)
{
    QSizePolicy policy = sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    setSizePolicy(policy);
    if (m_timeline->isVisible())
        y -= m_timeline->height();
    m_view->setPanelHeight(y);
}

bool GraphicsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_handle || watched == m_caption) && event->type() == QEvent::MouseButtonPress && m_group && m_group->model())
        m_group->model()->setCurrentGroup(m_group);
    return QWidget::eventFilter(watched, event);
}

} // namespace trendscope
