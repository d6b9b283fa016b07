/*
 * Builds the value table and keeps it in step with a bound Model in both directions. The view
 * shows a ValueSortProxyModel over a ValueViewModel, so an index from the view is a proxy index
 * and goes through mapToSource() before its graph is looked up. A click or key press moves the
 * view's current row, which is passed to the Model; the answer comes back through
 * ValueViewModel::currentChanged and sets the row and scroll position. Marker and colour changes
 * from the context menu run as command batches on the Model. The delegate at the end adds download
 * progress and the highlight to the standard cells.
 */
#include "trendscope/ui/valuescontent.h"

#include "platform/winreg/regsettings.h"
#include "trendscope/model/commands.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/colorpicker.h"
#include "trendscope/ui/valueitem.h"
#include "trendscope/ui/valueviewmodel.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QTimer>
#include <QToolTip>

namespace trendscope {

namespace {

// The pointer is the one ValueViewModel::index() stores in its indexes. A proxy index carries a
// different internal pointer, so only an index already mapped to the source may come here; an
// invalid one gives null.
ValueItem* itemOf(const QModelIndex& sourceIndex) { return sourceIndex.isValid() ? static_cast<ValueItem*>(sourceIndex.internalPointer()) : nullptr; }

// Null for an invalid index and also for a row whose graph has been deleted, so callers test the
// graph and not the index.
Component* graphOf(const QModelIndex& sourceIndex)
{
    ValueItem* item = itemOf(sourceIndex);
    return item ? item->component() : nullptr;
}

// Runs a batch through the model as one undo step; an empty one is dropped.
void runBatch(Model* model, phm::CmdBatch* batch)
{
    // This reference keeps the batch alive across execute(). Release() gives it back, so the
    // caller must not touch the batch afterwards.
    batch->AddRef();
    if (!batch->empty())
        model->execute(batch);
    batch->Release();
}

} // namespace

ValuesContent::ValuesContent(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ValuesContent"));
    resize(634, 300);
    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_gridLayout->setSpacing(6);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSortingEnabled(true);
    m_view->setCornerButtonEnabled(false);
    m_view->horizontalHeader()->setProperty("showSortIndicator", true);
    m_view->verticalHeader()->setVisible(false);
    m_view->verticalHeader()->setDefaultSectionSize(20);
    m_view->verticalHeader()->setMinimumSectionSize(20);
    m_view->verticalHeader()->setProperty("showSortIndicator", false);
    m_gridLayout->addWidget(m_view, 0, 0);
    setWindowTitle(tr("ValuesContent"));

    m_valueModel = new ValueViewModel(this);
    m_sortModel = new ValueSortProxyModel(this);
    m_sortModel->setSourceModel(m_valueModel);
    m_sortModel->setSortRole(ValueViewModel::SortKeyRole);
    m_sortModel->setDynamicSortFilter(false);
    // setModel() gives the view a new selection model. The connections to m_view->selectionModel()
    // further down must stay after this line, or they would miss the one in use.
    m_view->setModel(m_sortModel);
    m_view->setItemDelegate(new ValueItemDelegate(this));

    m_view->setStyleSheet(QStringLiteral("QTableView {selection-color:black; selection-background-color: rgba(30, 144, 255, 20%);} "
                                         "QTableWidget::item::hover{color: rgb(202, 202, 255);border-color: transparent;}"));
    m_view->setFrameStyle(0);
    m_view->sortByColumn(1, Qt::AscendingOrder);
    // The rows stay where they are while their values change (no dynamic sort), but a graph added
    // to the set takes its place in the chosen order, as it does when the set is opened again.
    connect(m_valueModel, &QAbstractItemModel::rowsInserted, this, [this] {
        // The proxy connected to the same signal earlier, in setSourceModel(), and slots run in
        // order of connection, so the new row is already mapped when this sort runs.
        m_sortModel->sort(m_sortModel->sortColumn(), m_sortModel->sortOrder());
    });
    m_view->setAttribute(Qt::WA_AlwaysShowToolTips);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_actionShowDataMarker = new QAction(tr("Show data marker"), this);
    m_actionShowDataMarker->setCheckable(true);
    connect(m_actionShowDataMarker, &QAction::triggered, this, &ValuesContent::actionShowDataMarker);
    m_actionRemoveLabels = new QAction(tr("Delete labels"), this);
    connect(m_actionRemoveLabels, &QAction::triggered, this, &ValuesContent::actionRemoveLabels);
    m_actionColor = new ColorAction(QStringLiteral(":/Resources/pen_color.png"), this);
    m_actionColor->setText(tr("Change color"));
    connect(m_actionColor, &ColorAction::colorChanged, this, &ValuesContent::actionColorChanged);

    connect(m_view, &QWidget::customContextMenuRequested, this, &ValuesContent::showContextMenu);
    connect(m_view, &QAbstractItemView::pressed, this, &ValuesContent::itemPressed);
    connect(m_view, &QAbstractItemView::clicked, this, &ValuesContent::itemClicked);
    connect(m_view, &QAbstractItemView::doubleClicked, this, &ValuesContent::itemDoubleClicked);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &ValuesContent::currentChanged);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ValuesContent::selectionChanged);
    connect(m_valueModel, &ValueViewModel::currentChanged, this, &ValuesContent::currentItemChanged);
}

ValuesContent::~ValuesContent()
{
    if (m_model)
        m_model->disconnect(this);
}

Model* ValuesContent::model() const { return m_model.data(); }

void ValuesContent::saveColumns() const
{
    ValuesWindow* window = findMainWindow();
    if (!window)
        return;
    const auto settings = win::openRegistrySettings(window->regEntry());
    settings->setValue(QString::fromLatin1(settingsKey()), m_view->horizontalHeader()->saveState());
}

void ValuesContent::restoreColumns()
{
    ValuesWindow* window = findMainWindow();
    if (!window)
        return;
    const auto settings = win::openRegistrySettings(window->regEntry());
    const QVariant state = settings->value(QString::fromLatin1(settingsKey()));
    if (state.isValid())
        m_view->horizontalHeader()->restoreState(state.toByteArray());
}

void ValuesContent::setModel(Model* model)
{
    if (model == m_model.data())
        return;
    // The rows are exchanged first, because showMarkersChange() below measures the cells of the
    // new model to size the columns.
    m_valueModel->setModel(model);
    if (m_model) {
        m_model->disconnect(this);
        saveColumns();
    }
    m_model = model;
    if (m_model) {
        connect(m_model, &Model::showMarkersChanged, this, &ValuesContent::showMarkersChange);
        restoreColumns();
        // The restored header state also carries hidden flags and resize modes, so the marker
        // columns are set from the model's own setting after it.
        showMarkersChange(m_model->showMarkers());
    }
}

void ValuesContent::showMarkersChange(bool show)
{
    for (int column = 2; column <= 7; ++column)
        m_view->setColumnHidden(column, !show);
    QHeaderView* header = m_view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column <= 9; ++column)
        m_view->resizeColumnToContents(column);
    // Sized to their contents once; the user resizes them from then on.
    QTimer::singleShot(0, header, [header] { header->setSectionResizeMode(QHeaderView::Interactive); });
}

void ValuesContent::currentChanged(const QModelIndex& current, const QModelIndex&)
{
    const QModelIndex source = m_sortModel->mapToSource(current);
    m_valueModel->setCurrentComponent(itemOf(source));
}

void ValuesContent::currentItemChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // itemClicked() ends the highlight only when the button is released over the pressed cell. If
    // the press moved on to another row, the graph left behind is cleared here.
    if (Component* before = graphOf(previous))
        before->setHighlight(false);
    if (current.isValid()) {
        const QModelIndex shown = m_sortModel->mapFromSource(current);
        // When the change began in the view, this row is already current and setCurrentIndex()
        // emits no second currentChanged, so the round trip through the Model ends here.
        m_view->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::Current);
        if (m_addingToSelection)
            m_view->selectionModel()->select(shown, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        else
            m_view->selectRow(shown.row());
        m_view->scrollTo(shown, QAbstractItemView::EnsureVisible);
    } else {
        m_view->clearSelection();
    }
}

// The view reports only what changed, so the result is built from the Model's present selection:
// newly selected graphs are added, deselected ones taken out. With A and B selected, a change that
// adds C and drops A yields B and C.
void ValuesContent::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    const QItemSelection in = m_sortModel->mapSelectionToSource(selected);
    const QItemSelection out = m_sortModel->mapSelectionToSource(deselected);
    ComponentVector v = m_valueModel->selectedComponents();
    // A selected row arrives as one index per column, so the same graph turns up repeatedly; the
    // contains check keeps it in the list once.
    for (const QModelIndex& index : in.indexes())
        if (Component* c = graphOf(index); c && !v.containsComponent(c))
            v.append(ComponentPtr(c));
    for (const QModelIndex& index : out.indexes())
        if (Component* c = graphOf(index)) {
            const int at = v.indexOfComponent(c);
            if (at >= 0)
                v.removeAt(at);
        }
    m_valueModel->setSelection(v);
}

void ValuesContent::itemPressed(const QModelIndex& index)
{
    if (Component* c = graphOf(m_sortModel->mapToSource(index)))
        c->setHighlight(true);
}

void ValuesContent::itemClicked(const QModelIndex& index)
{
    if (Component* c = graphOf(m_sortModel->mapToSource(index)))
        c->setHighlight(false);
}

void ValuesContent::itemDoubleClicked(const QModelIndex& index)
{
    ValueItem* item = itemOf(m_sortModel->mapToSource(index));
    if (item)
        m_valueModel->setComponentVisible(item, !item->isVisible());
}

void ValuesContent::showContextMenu(const QPoint& pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid()) {
        m_view->clearSelection();
        return;
    }
    // The flag matters only for calls nested in setCurrentIndex(): the new current row travels to
    // the Model and back to currentItemChanged(), which then extends the selection. It is cleared
    // at once, so later changes of the current row select that row alone.
    m_addingToSelection = true;
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_addingToSelection = false;
    // The right-button press has already lit the graph in itemPressed(), and Qt sends clicked for
    // the left button only, so the highlight is ended here.
    if (Component* c = graphOf(m_sortModel->mapToSource(index)))
        c->setHighlight(false);
    updateActions();
    ValuesWindow* window = findMainWindow();
    if (!window)
        return;
    QMenu menu;
    addWindowActions(&menu, window, {"actionCopy", "actionCut", "actionPaste", "actionDelete", ""});
    menu.addAction(m_actionRemoveLabels);
    menu.addAction(m_actionColor);
    menu.addAction(m_actionShowDataMarker);
    menu.addSeparator();
    addWindowActions(&menu, window, {"actionPropertyParameter", "actionProperty"});
    // pos is in viewport coordinates, so it is the viewport and not the view that converts it to
    // the screen.
    menu.exec(m_view->viewport()->mapToGlobal(pos));
}

void ValuesContent::updateActions()
{
    const ComponentVector selected = m_valueModel->selectedComponents();
    bool labels = false;
    for (const ComponentPtr& c : selected)
        labels = labels || (c && !c->hotLabels().isEmpty());
    m_actionRemoveLabels->setEnabled(labels);
    m_actionShowDataMarker->setEnabled(!selected.isEmpty());
    m_actionShowDataMarker->setChecked(!selected.isEmpty() && selected.first()->showVertex());
    m_actionColor->setEnabled(!selected.isEmpty());
    if (!selected.isEmpty()) {
        // With signals blocked, showing the graph's colour cannot reach actionColorChanged() and
        // recolour the whole selection. The earlier blocking state is put back, not simply
        // switched off.
        const bool blocked = m_actionColor->blockSignals(true);
        m_actionColor->setColor(selected.first()->color());
        m_actionColor->blockSignals(blocked);
    }
}

void ValuesContent::actionShowDataMarker()
{
    if (!m_model)
        return;
    const ComponentVector selected = m_valueModel->selectedComponents();
    auto* batch = new phm::CmdBatch(selected.size());
    for (const ComponentPtr& c : selected)
        batch->Push(new CmdChangePropertyComp(c.get(), QStringLiteral("showVertex"), !c->showVertex()));
    runBatch(m_model, batch);
}

void ValuesContent::actionColorChanged(const QColor& color)
{
    if (!m_model)
        return;
    const ComponentVector selected = m_valueModel->selectedComponents();
    auto* batch = new phm::CmdBatch(selected.size());
    // Graphs that already have the colour are left out. If that applies to all of them, the batch
    // stays empty and runBatch() executes nothing.
    for (const ComponentPtr& c : selected)
        if (c->color() != color)
            batch->Push(new CmdChangePropertyComp(c.get(), QStringLiteral("color"), color));
    runBatch(m_model, batch);
}

void ValuesContent::actionRemoveLabels()
{
    // Without a model the selection is empty and the loop does nothing.
    for (const ComponentPtr& c : m_valueModel->selectedComponents())
        c->hotLabels().clear();
}

// ---------------------------------------------------------------------------------------------
void ValueItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    const QVariant fg = index.data(Qt::ForegroundRole);
    const QColor foreground = fg.canConvert<QColor>() ? fg.value<QColor>() : QColor();
    copy.palette.setColor(QPalette::HighlightedText, foreground);

    if (index.column() == 1 && index.data(ValueViewModel::DownloadingRole).toBool()) {
        const double p = index.data(ValueViewModel::DownloadProgressRole).toDouble();
        const QString text = ValueViewModel::downloadText(p);
        painter->save();
        painter->setPen(foreground);
        // The share goes on the right of the full cell first. The standard painting then gets a
        // rectangle shortened by the text's width, so neither the name nor its background covers
        // the share.
        painter->drawText(option.rect, Qt::AlignRight | Qt::AlignVCenter, text);
        painter->restore();
        const int textWidth = QFontMetrics(option.font).size(Qt::TextSingleLine, text).width();
        QStyleOptionViewItem shortened(copy);
        shortened.rect.setRight(option.rect.right() - textWidth);
        QStyledItemDelegate::paint(painter, shortened, index);
        // A bar two pixels high along the bottom edge, as long as the loaded fraction of the cell:
        // at p = 0.25 a cell 200 pixels wide gets 50.
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom() - 1, static_cast<int>(option.rect.width() * p), 2), foreground);
    } else {
        QStyledItemDelegate::paint(painter, copy, index);
    }

    // Painted last, over text and icon, which stay readable because the model supplies a colour
    // with an alpha of 0.2. An invalid value means that the graph is not highlighted.
    const QVariant wash = index.data(ValueViewModel::HighlightColorRole);
    if (wash.isValid())
        painter->fillRect(option.rect, wash.value<QColor>());
}

QSize ValueItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The marker columns get ten extra pixels, which count when showMarkersChange() fits them to
    // their contents.
    if (index.column() >= 2 && index.column() <= 7)
        size.rwidth() += 10;
    return size;
}

bool ValueItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || !view)
        return false;
    if (event->type() == QEvent::ToolTip) {
        const QVariant tip = index.data(Qt::ToolTipRole);
        if (!tip.canConvert<QString>())
            return false;
        // An empty text, which the model returns outside the first column for a deleted graph,
        // makes QToolTip hide a tip that is still open.
        QToolTip::showText(event->globalPos(), tip.toString(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace trendscope
