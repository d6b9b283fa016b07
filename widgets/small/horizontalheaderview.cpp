#include "widgets/small/horizontalheaderview.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

HorizontalHeaderView::HorizontalHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(true);
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &HorizontalHeaderView::showContextMenu);
}

HorizontalHeaderView::~HorizontalHeaderView() { qDeleteAll(m_sectionMenus); }

void HorizontalHeaderView::setModel(QAbstractItemModel* model) { QHeaderView::setModel(model); }

QSet<int> HorizontalHeaderView::hiddenSection() const
{
    QSet<int> hidden;
    for (int i = 0; i < count(); ++i)
        if (isSectionHidden(i))
            hidden.insert(i);
    return hidden;
}

int HorizontalHeaderView::visibleCount() const
{
    const int columns = model() ? model()->columnCount(rootIndex()) : 0;
    return columns - hiddenSection().size();
}

void HorizontalHeaderView::setSectionContextMenu(int section, QMenu* menu)
{
    if (QMenu* old = m_sectionMenus.take(section); old && old != menu)
        old->deleteLater();
    if (menu)
        m_sectionMenus.insert(section, menu);
}

void HorizontalHeaderView::setSectionsVisibleContextMenu(bool visible) { m_sectionsVisibleMenu = visible; }

void HorizontalHeaderView::initContextMenu(QMenu*) {}

QRect HorizontalHeaderView::sectionRect(int logicalIndex) const
{
    return QRect(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), viewport()->height());
}

QRect HorizontalHeaderView::buttonMenuRect(int logicalIndex) const
{
    const QRect section = sectionRect(logicalIndex);
    return QRect(section.right() + 1 - MenuButtonWidth, section.top(), MenuButtonWidth, section.height());
}

QSize HorizontalHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    size.setWidth(size.width() + MenuButtonWidth);
    return size;
}

void HorizontalHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const QPoint mouse = viewport()->mapFromGlobal(QCursor::pos());
    if (!sectionRect(logicalIndex).contains(mouse))
        return;
    const bool active = buttonMenuRect(logicalIndex).contains(mouse) && cursor().shape() != Qt::SplitHCursor;
    drawMenuButton(painter, logicalIndex, active);
}

void HorizontalHeaderView::drawMenuButton(QPainter* painter, int logicalIndex, bool active) const
{
    const QRect button = buttonMenuRect(logicalIndex);
    const int l = button.left();
    const int r = button.right();
    const int cy = button.center().y();
    painter->save();
    painter->setPen(QColor(active ? 186 : 223, active ? 186 : 223, active ? 186 : 223));
    painter->drawLine(l - 1, button.top(), l - 1, button.bottom());
    const int grey = active ? 71 : 193;
    painter->setPen(QColor(grey, grey, grey));
    painter->drawLine(l + 3, cy - 2, r - 3, cy - 2);
    painter->drawLine(l + 4, cy - 1, r - 4, cy - 1);
    painter->drawLine(l + 5, cy, r - 5, cy);
    painter->drawPoint(l + 6, cy + 1);
    painter->restore();
}

void HorizontalHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    QHeaderView::mouseMoveEvent(event);
    const int section = logicalIndexAt(event->pos());
    if (section >= 0)
        viewport()->update();
}

void HorizontalHeaderView::mousePressEvent(QMouseEvent* event)
{
    QHeaderView::mousePressEvent(event);
    if (cursor().shape() == Qt::SplitHCursor)
        return;
    const int section = logicalIndexAt(event->pos());
    if (section < 0)
        return;
    if (buttonMenuRect(section).adjusted(0, 0, MenuButtonSlack, 0).contains(event->pos())) {
        emit sectionClicked(section);
        showSectionMenu(section, event->pos());
    }
}

void HorizontalHeaderView::mouseDoubleClickEvent(QMouseEvent* event) { QHeaderView::mouseDoubleClickEvent(event); }

void HorizontalHeaderView::showContextMenu(const QPoint& pos)
{
    const int section = logicalIndexAt(pos);
    if (section >= 0)
        showSectionMenu(section, pos);
}

void HorizontalHeaderView::showSectionMenu(int section, const QPoint& pos)
{
    QMenu menu(this);
    if (QMenu* own = m_sectionMenus.value(section)) {
        const auto actions = own->actions();
        menu.addActions(actions);
        if (!actions.isEmpty())
            menu.addSeparator();
    }
    initContextMenu(&menu);
    QAction* ascending = menu.addAction(QIcon(QStringLiteral(":/Resources/sort_ascending.png")), tr("Sort ascending"));
    ascending->setVisible(sortIndicatorOrder() != Qt::AscendingOrder);
    QAction* descending =
        menu.addAction(QIcon(QStringLiteral(":/Resources/sort_descending.png")), tr("Sort descending"));
    descending->setVisible(sortIndicatorOrder() != Qt::DescendingOrder);
    QAction* adjust = menu.addAction(tr("Adjust width"));

    if (m_sectionsVisibleMenu && model()) {
        const int columns = model()->columnCount(rootIndex());
        const int visible = visibleCount();
        if (columns > 0) {
            auto* container = new QWidget(&menu);
            auto* layout = new QVBoxLayout(container);
            for (int i = 0; i < columns; ++i) {
                auto* box = new QCheckBox(model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), container);
                box->setChecked(!isSectionHidden(i));
                box->setEnabled(isSectionHidden(i) || visible > 1);
                box->setProperty("section", i);
                connect(box, &QCheckBox::toggled, this, &HorizontalHeaderView::actionShowSection);
                layout->addWidget(box);
                m_checkBoxes << box;
            }
            auto* action = new QWidgetAction(&menu);
            action->setDefaultWidget(container);
            menu.addSeparator();
            QMenu* columnsMenu = menu.addMenu(tr("Columns"));
            columnsMenu->addAction(action);
        }
    }
    emit sectionMenuShown(&menu, section);
    QAction* chosen = menu.exec(viewport()->mapToGlobal(pos));
    if (chosen == ascending || chosen == descending) {
        const Qt::SortOrder order = chosen == ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
        if (model())
            model()->sort(section, order);
        setSortIndicator(section, order);
    } else if (chosen == adjust) {
        emit sectionHandleDoubleClicked(section);
    }
    m_checkBoxes.clear();
}

void HorizontalHeaderView::actionShowSection(bool checked)
{
    if (!model())
        return;
    if (!checked && visibleCount() < 2) {
        updateCheckBoxs();
        return;
    }
    const int section = sender()->property("section").toInt();
    setSectionHidden(section, !checked);
    emit sectionVisibleChanged(section);
    updateCheckBoxs();
}

void HorizontalHeaderView::updateCheckBoxs()
{
    const int visible = visibleCount();
    for (QCheckBox* box : qAsConst(m_checkBoxes)) {
        const int section = box->property("section").toInt();
        const QSignalBlocker block(box);
        box->setChecked(!isSectionHidden(section));
        box->setEnabled(!(box->isChecked() && visible <= 1));
    }
}
