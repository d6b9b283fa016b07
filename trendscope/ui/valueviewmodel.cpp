/*
 * Presents a Model's graphs as table rows, one ValueItem per graph, with later graphs appended at
 * the end. Signals of the Model, its groups and the items arrive here and become row insertions,
 * removals and dataChanged for the columns concerned; changes of the current time are gathered by
 * a timer first. Requests from the view for the current graph, the selection or visibility are
 * handed to the Model. setModel() swaps all rows in one reset and then announces the current
 * graph. The proxy at the end decides the sort order from roles that data() answers.
 */
#include "trendscope/ui/valueviewmodel.h"

#include "runtime/events/stateobject.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/valueitem.h"
#include "widgets/naturalorder.h"

#include <QGuiApplication>
#include <QTimer>

namespace trendscope {

namespace {

constexpr int kUpdateDelayMs = 200;
constexpr int kAlignLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kAlignRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr int kAlignCentre = Qt::AlignHCenter | Qt::AlignVCenter;

// The state's front colour washed into white: a tenth of the colour over white.
QColor stateTint(const CValueEvent& event)
{
    const CStateObject state(static_cast<std::uint8_t>(event.m_State));
    const std::uint32_t front = state.Property().m_FrontColor; // 0x00BBGGRR
    const QColor f(front & 0xFF, (front >> 8) & 0xFF, (front >> 16) & 0xFF, 255);
    // Moves a channel a tenth of the way from white towards the colour: 0 becomes 0.9 and 1 stays
    // 1. A front colour of 0x000000FF is pure red and gives (1.0, 0.9, 0.9); the alpha of 255
    // stays opaque.
    auto mix = [](double colour) { return 1.0 + (colour - 1.0) * 0.1; };
    QColor tint;
    tint.setRgbF(mix(f.redF()), mix(f.greenF()), mix(f.blueF()), mix(f.alphaF()));
    return tint;
}

QString markerTimeText(const Group* group, int marker)
{
    if (!group)
        return QString();
    return group->markerTime(marker).toString(timeFormatForScale(group->scaleTime()));
}

qint64 markerTicks(const Group* group, int marker) { return group ? group->markerTime(marker).value() : 0; }

} // namespace

ValueViewModel::ValueViewModel(QObject* parent) : QAbstractTableModel(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kUpdateDelayMs);
    connect(m_timer, &QTimer::timeout, this, &ValueViewModel::updateValues);
}

ValueViewModel::~ValueViewModel()
{
    if (m_model)
        m_model->disconnect(this);
    qDeleteAll(m_items);
    m_items.clear();
}

Model* ValueViewModel::model() const { return m_model.data(); }

bool ValueViewModel::isUpdatePending() const { return m_timer->isActive(); }

int ValueViewModel::rowOf(const Component* component) const
{
    for (int row = 0; row < m_items.size(); ++row)
        if (m_items.at(row)->component() == component)
            return row;
    return -1;
}

QModelIndex ValueViewModel::indexOf(const Component* component) const
{
    // rowOf(nullptr) would match a row whose graph has been deleted, since component() is null
    // there, so null is turned away first.
    if (!component)
        return QModelIndex();
    const int row = rowOf(component);
    return row < 0 ? QModelIndex() : index(row, 0);
}

void ValueViewModel::setModel(Model* model)
{
    // A model deleted while bound leaves rows behind: they go with the next binding.
    if (model != m_model.data() || (!m_model && !m_items.isEmpty())) {
        // The indexes handed out hold item pointers. The reset spans both the deletion and the
        // refill, so views and the proxy discard their old indexes instead of following pointers
        // to deleted items.
        beginResetModel();
        if (m_model) {
            m_model->disconnect(this);
            // The groups were connected one by one in groupCreated(), so letting go of the Model
            // alone would still bring marker signals from the old groups.
            for (Group* group : m_model->groupList())
                group->disconnect(this);
        }
        qDeleteAll(m_items);
        m_items.clear();
        // A refresh still waiting was meant for the old Model's rows.
        m_timer->stop();
        m_model = model;
        if (m_model) {
            for (const ComponentPtr& c : m_model->components())
                appendItem(c.get());
            for (Group* group : m_model->groupList())
                groupCreated(group);
            connect(m_model, &Model::groupCreated, this, &ValueViewModel::groupCreated);
            connect(m_model, &Model::groupToBeRemoved, this, &ValueViewModel::groupToBeRemoved);
            connect(m_model, &Model::compCreated, this, &ValueViewModel::compCreated);
            connect(m_model, &Model::compToBeRemoved, this, &ValueViewModel::compToBeRemoved);
            connect(m_model, &Model::currentComponentChanged, this, &ValueViewModel::modelCurrentComponentChanged);
            connect(m_model, &Model::currentTimeChanged, this, &ValueViewModel::modelCurrentTimeChanged);
        }
        endResetModel();
    }
    // Sent after the reset has ended, because a reset clears the view's current row and the proxy
    // can map the index only once it knows the new rows. It is also sent when the same Model is
    // set again; without a Model nothing is sent.
    if (m_model)
        emit currentChanged(indexOf(m_model->currentComponent()), QModelIndex());
}

void ValueViewModel::appendItem(Component* component)
{
    auto* item = new ValueItem(component, this);
    connect(item, &ValueItem::changed, this, &ValueViewModel::itemChanged);
    connect(item, &ValueItem::valueChanged, this, &ValueViewModel::itemValueChanged);
    m_items.append(item);
}

void ValueViewModel::groupCreated(Group* group)
{
    // The unique connection keeps a group that is announced twice from being connected twice,
    // which would update its rows two times for one marker move.
    if (group)
        connect(group, &Group::markerChanged, this, &ValueViewModel::markerChanged, Qt::UniqueConnection);
}

void ValueViewModel::groupToBeRemoved(Group* group)
{
    if (group)
        group->disconnect(this);
}

void ValueViewModel::compCreated(Component* comp)
{
    // A graph brought back by an undo may still have its row.
    if (!comp || rowOf(comp) >= 0)
        return;
    // New rows go to the end: with three rows present, row 3 is announced as both first and last.
    // The place the user sees is chosen by the proxy.
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size());
    appendItem(comp);
    endInsertRows();
}

void ValueViewModel::compToBeRemoved(Component* comp)
{
    const int row = rowOf(comp);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    delete m_items.takeAt(row);
    endRemoveRows();
}

void ValueViewModel::modelCurrentTimeChanged()
{
    // A running timer is not restarted. While the time moves continuously, the first change starts
    // the 200 ms and the later ones join it; a restart on each change would put the refresh off
    // until the movement stopped.
    if (!m_timer->isActive())
        m_timer->start();
}

void ValueViewModel::updateValues()
{
    // The timer may fire after the Model is gone or the last row was removed. With no rows, last
    // would be -1 and the ranges below invalid.
    if (m_items.isEmpty() || !m_model)
        return;
    // Read once, so that the rows show their values at the same moment.
    const TimeUlvo now = m_model->currentTime();
    for (ValueItem* item : m_items) {
        item->updateCurrentValue(now);
        item->updateMarkerValues(-1);
    }
    const int last = m_items.size() - 1;
    // Only the value column and the marker columns 2 to 7 are reported; name, visibility and units
    // are not recalculated here.
    emit dataChanged(index(0, 8), index(last, 8));
    emit dataChanged(index(0, 2), index(last, 7));
}

void ValueViewModel::markerChanged(int marker)
{
    // sender() is the group whose marker changed, so this slot works only when called by a signal.
    // Only that group's graphs are recalculated.
    auto* group = qobject_cast<Group*>(sender());
    if (!group)
        return;
    for (const ComponentPtr& c : group->components()) {
        const int row = rowOf(c.get());
        if (row < 0)
            continue;
        m_items.at(row)->updateMarkerValues(marker);
        // The full range is reported even when one marker moved, because both difference columns
        // depend on either marker.
        reportColumns(row, 2, 7);
    }
}

void ValueViewModel::reportColumns(int row, int first, int last) { emit dataChanged(index(row, first), index(row, last)); }

void ValueViewModel::itemChanged()
{
    const int row = m_items.indexOf(static_cast<ValueItem*>(sender()));
    if (row >= 0)
        reportColumns(row, 0, kColumnCount - 1);
}

void ValueViewModel::itemValueChanged()
{
    const int row = m_items.indexOf(static_cast<ValueItem*>(sender()));
    if (row >= 0)
        reportColumns(row, 8, 8);
}

void ValueViewModel::modelCurrentComponentChanged(Component* current, Component* previous)
{
    // Either index may be invalid, for a null graph or one without a row.
    emit currentChanged(indexOf(current), indexOf(previous));
}

ComponentVector ValueViewModel::selectedComponents() const { return m_model ? m_model->selectedComponents() : ComponentVector(); }

void ValueViewModel::setCurrentComponent(ValueItem* item)
{
    if (m_model)
        m_model->setCurrentComponent(item ? item->component() : nullptr);
}

void ValueViewModel::setSelection(const ComponentVector& v)
{
    if (m_model)
        m_model->setSelection(v);
}

void ValueViewModel::setComponentVisible(ValueItem* item, bool visible)
{
    if (m_model && item)
        m_model->changeComponentVisible(item->component(), visible);
}

QModelIndex ValueViewModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_items.size() || column < 0 || column >= kColumnCount)
        return QModelIndex();
    // The item pointer travels in the index, which lets ValuesContent get from a source index to
    // its graph without a row lookup. It is valid only as long as the row exists.
    return createIndex(row, column, m_items.at(row));
}

int ValueViewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_items.size(); }
int ValueViewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ValueViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::DisplayRole) {
        switch (section) {
        case 0: return tr("Show");
        case 1: return tr("Name");
        case 2: return tr("T1");
        case 3: return tr("T2");
        case 4: return tr("T2 - T1");
        case 5: return tr("V1");
        case 6: return tr("V2");
        case 7: return tr("V2 - V1");
        case 8: return tr("Value");
        case 9: return tr("Units");
        default: return QVariant();
        }
    }
    if (role == Qt::TextAlignmentRole)
        return (section == 4 || section == 7) ? kAlignCentre : kAlignLeft;
    return QVariant();
}

Qt::ItemFlags ValueViewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// progress is a fraction of 1 and is shown with one decimal: 0.256 gives 25.6%.
QString ValueViewModel::downloadText(double progress) { return QStringLiteral("%1%").arg(progress * 100.0, 0, 'f', 1); }

QVariant ValueViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= kColumnCount || index.row() >= m_items.size())
        return QVariant();
    ValueItem* item = m_items.at(index.row());
    // The graph can be deleted while its row remains, so both c and group may be null in the cases
    // below.
    Component* c = item->component();
    Group* group = c ? c->group() : nullptr;
    const int column = index.column();

    switch (role) {
    case Qt::ToolTipRole:
        if (column == 0)
            return item->isVisible() ? QStringLiteral("Спрятать график. С <b>&lt;Ctrl&gt;</b> - спрятать все графики")
                                     : QStringLiteral("Показать график. С <b>&lt;Ctrl&gt;</b> - показать все графики");
        return c ? c->toolTip(true) : QString();
    case Qt::ForegroundRole: return item->color();
    case DownloadingRole: return item->isDownloading();
    case DownloadProgressRole: return item->downloadProgress();
    case AnalogRole: return item->isAnalog() ? 1 : 0;
    case GroupCaptionRole: return group ? group->caption() : QString();
    case HighlightColorRole: {
        if (!item->isHighlighted())
            return QVariant();
        QColor wash = item->color();
        wash.setAlphaF(0.2);
        return wash;
    }
    default: break;
    }

    switch (column) {
    case 0:
        if (role == SortKeyRole)
            return item->isVisible();
        if (role == Qt::CheckStateRole)
            return item->isVisible() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case 1:
        if (role == Qt::DisplayRole)
            return item->caption();
        // The cell paints the share loaded beside the name (see the delegate); assistive tools read
        // it here, as they cannot read the painting.
        if (role == Qt::AccessibleTextRole && item->isDownloading())
            return item->caption() + QLatin1Char(' ') + downloadText(item->downloadProgress());
        if (role == SortKeyRole) {
            // The key joins group position, gid and caption with colons, using -1 for a graph
            // without a group. gid and caption are filled in by one arg() call, so a percent sign
            // followed by a digit in the gid is not taken for a placeholder.
            const int groupIndex = m_model && group ? m_model->groupList().indexOf(group) : -1;
            return QStringLiteral("%1:%2:%3").arg(groupIndex).arg(c ? c->gid().toString() : QString(), item->caption());
        }
        if (role == Qt::DecorationRole)
            return item->parameterIcon();
        return QVariant();
    case 2:
    case 3:
        if (role == Qt::DisplayRole)
            return markerTimeText(group, column - 2);
        if (role == SortKeyRole)
            return markerTicks(group, column - 2);
        return QVariant();
    case 4:
        // Negative when the second marker lies before the first: ticks 800 and 500 give -300.
        // Without a group both markers count as 0, and so does the difference.
        if (role == Qt::DisplayRole)
            return TimeUlvoSpan(markerTicks(group, 1) - markerTicks(group, 0)).toStringShort();
        if (role == SortKeyRole)
            return markerTicks(group, 1) - markerTicks(group, 0);
        if (role == Qt::TextAlignmentRole)
            return kAlignCentre;
        return QVariant();
    case 5:
    case 6: {
        const bool first = column == 5;
        if (role == Qt::DisplayRole || role == SortKeyRole)
            return first ? item->t1Text() : item->t2Text();
        if (role == Qt::DecorationRole)
            return first ? item->t1StateIcon() : item->t2StateIcon();
        if (role == Qt::TextAlignmentRole)
            return kAlignRight;
        if (role == Qt::BackgroundRole)
            return stateTint(first ? item->t1Event() : item->t2Event());
        return QVariant();
    }
    case 7:
        if (role == Qt::DisplayRole || role == SortKeyRole)
            return item->differenceText();
        if (role == Qt::TextAlignmentRole)
            return kAlignCentre;
        return QVariant();
    case 8:
        if (role == Qt::DisplayRole || role == SortKeyRole)
            return item->valueText();
        if (role == Qt::DecorationRole)
            return item->stateIcon();
        if (role == Qt::TextAlignmentRole)
            return kAlignRight;
        if (role == Qt::BackgroundRole)
            return stateTint(item->currentEvent());
        return QVariant();
    case 9:
        if (role == Qt::DisplayRole || role == SortKeyRole)
            return item->units();
        return QVariant();
    default: return QVariant();
    }
}

bool ValueViewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= m_items.size() || !m_model)
        return false;
    const bool visible = value.toInt() == Qt::Checked;
    // With Ctrl held the clicked state applies to all rows. Graphs already in that state are left
    // out, as are rows whose graph is deleted, and the rest go to the Model in a single call. With
    // ten graphs, four of them visible, hiding passes on four.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        ComponentVector v;
        for (ValueItem* item : m_items)
            if (item->component() && item->component()->isVisible() != visible)
                v.append(ComponentPtr(item->component()));
        m_model->changeComponentsVisible(v, visible);
    } else {
        m_model->changeComponentVisible(m_items.at(index.row())->component(), visible);
    }
    return true;
}

void ValueSortProxyModel::sort(int column, Qt::SortOrder order) { QSortFilterProxyModel::sort(column, order); }

bool ValueSortProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!left.isValid() || !right.isValid())
        return false;
    const QAbstractItemModel* m = left.model();
    switch (left.column()) {
    case 0:
        // Unchecked is 0 and Checked is 2, so hidden graphs come first in ascending order.
        return m->data(left, Qt::CheckStateRole).toUInt() < m->data(right, Qt::CheckStateRole).toUInt();
    case 1: {
        const int leftAnalog = m->data(left, ValueViewModel::AnalogRole).toInt();
        const int rightAnalog = m->data(right, ValueViewModel::AnalogRole).toInt();
        // Analog graphs come before the others in ascending order, whatever their names; a
        // descending sort turns this around too, since the proxy then swaps the two sides.
        if (leftAnalog != rightAnalog)
            return leftAnalog != 0;
        int order = alphaNumCompareString(m->data(left, Qt::DisplayRole).toString(), m->data(right, Qt::DisplayRole).toString());
        // Equal names are told apart by the caption of their group. If that is equal too, neither
        // row is less than the other, as a sort predicate requires.
        if (order == 0)
            order = alphaNumCompareString(m->data(left, ValueViewModel::GroupCaptionRole).toString(),
                                          m->data(right, ValueViewModel::GroupCaptionRole).toString());
        return order < 0;
    }
    default:
        return alphaNumCompareString(m->data(left, Qt::DisplayRole).toString(), m->data(right, Qt::DisplayRole).toString()) < 0;
    }
}

} // namespace trendscope
