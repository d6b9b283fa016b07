/*
 * Presents the live parent and child lists of a space to Qt's item views without keeping a copy or
 * a row table. An index carries a model pointer, and its row is found again by searching the
 * sibling list that listOf picks, so lookups follow the tree as it stands at that moment.
 * Insertions and removals come as signal pairs: the first half opens the Qt row operation before
 * the list changes, the second closes it, and a flag joins the two. Edits in a view go through
 * setData, which filters the name and then runs a rename command.
 */
#include "modelspace/phspacemodel.h"

#include "modelspace/phcmd.h"
#include "modelspace/phnamerules.h"
#include "modelspace/phspace.h"
#include "widgets/warningstyles.h"

#include <QColor>
#include <QIcon>
#include <QTimer>

#include <utility>

namespace phm {
inline namespace PHM_GENERATION {

SpaceModel::SpaceModel(Space* space, QObject* parent) : QAbstractItemModel(parent) { setSpace(space); }

SpaceModel::~SpaceModel() = default;

void SpaceModel::setSpace(Space* space)
{
    // Setting the same space again must not reach the connects below, or each signal would be
    // handled twice.
    if (space == m_space)
        return;
    beginResetModel();
    // Drops every connection from the old space to this object, so that it cannot go on reporting
    // rows of a tree no longer shown.
    if (m_space)
        disconnect(m_space, nullptr, this, nullptr);
    m_space = space;
    if (m_space) {
        connect(m_space, &Space::modelToBeCreated, this, &SpaceModel::modelToBeCreated);
        connect(m_space, &Space::modelCreated, this, &SpaceModel::modelCreated);
        connect(m_space, &Space::modelToBeDeleted, this, &SpaceModel::modelToBeDeleted);
        connect(m_space, &Space::modelDeleted, this, &SpaceModel::modelDeleted);
        connect(m_space, &Space::currentModelChanged, this, &SpaceModel::currentModelChanged);
        connect(m_space, &Space::modelOrderChanged, this, &SpaceModel::modelOrderChanged);
        // Waits for the event loop: by then the reset has ended and whoever built the model has
        // had the chance to connect to selectItem. The space is read afresh inside, as it may have
        // been replaced or set to null meanwhile.
        QTimer::singleShot(0, this, [this] {
            if (m_space)
                currentModelChanged(m_space->currentModel(), nullptr);
        });
    }
    endResetModel();
}

const ModelVector* SpaceModel::listOf(const Model* model) const
{
    if (!model || !m_space)
        return nullptr;
    // A model without a parent is a root model, and its siblings are held by the space itself.
    return model->parent() ? &model->parent()->children() : &m_space->children();
}

int SpaceModel::rowOf(const Model* model) const
{
    const ModelVector* list = listOf(model);
    if (!list)
        return -1;
    // Compares pointers, not names; -1 means that the model is not in its list.
    for (int i = 0; i < list->size(); ++i)
        if (list->at(i).get() == model)
            return i;
    return -1;
}

QModelIndex SpaceModel::indexOf(Model* model, int column) const
{
    const int row = rowOf(model);
    return row < 0 ? QModelIndex() : createIndex(row, column, model);
}

QModelIndex SpaceModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex checks row and column against rowCount and columnCount, which keeps at(row) below
    // within the list.
    if (!m_space || !hasIndex(row, column, parent))
        return QModelIndex();
    const ModelVector& list =
        parent.isValid() ? static_cast<Model*>(parent.internalPointer())->children() : m_space->children();
    Model* model = list.at(row).get();
    return model ? createIndex(row, column, model) : QModelIndex();
}

QModelIndex SpaceModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !m_space)
        return QModelIndex();
    const Model* model = static_cast<Model*>(child.internalPointer());
    Model* parentModel = model ? model->parent().get() : nullptr;
    if (!parentModel)
        return QModelIndex();
    // The row wanted is the parent's place among its own siblings. For the third child of the
    // second root model the result is row 1, column 0; a root model has already returned the
    // invalid index above.
    const int row = rowOf(parentModel);
    return row < 0 ? QModelIndex() : createIndex(row, 0, parentModel);
}

int SpaceModel::rowCount(const QModelIndex& parent) const
{
    // Children hang below column 0 only, as Qt's tree views expect.
    if (parent.column() > 0 || !m_space)
        return 0;
    if (!parent.isValid())
        return m_space->children().size();
    return static_cast<Model*>(parent.internalPointer())->children().size();
}

int SpaceModel::columnCount(const QModelIndex&) const { return 1; }

QVariant SpaceModel::data(const QModelIndex& index, int role) const
{
    const Model* model = index.isValid() ? static_cast<Model*>(index.internalPointer()) : nullptr;
    if (!model)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::UserRole:
        return model->name();
    case Qt::DecorationRole:
        return QIcon(QStringLiteral(":/Resources/folder.png"));
    // Names already in the tree may hold characters that setData would refuse; they are shown in
    // red.
    case Qt::ForegroundRole:
        return containsForbiddenCharacters(model->name()) ? QVariant(QColor(Qt::red)) : QVariant();
    default:
        return QVariant();
    }
}

bool SpaceModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Model* model = index.isValid() ? static_cast<Model*>(index.internalPointer()) : nullptr;
    if (!model || role != Qt::EditRole || !m_space)
        return false;
    const QString name = value.toString();
    if (name.isEmpty() || containsForbiddenCharacters(name) || name == model->name())
        return false;
    // Only siblings are searched, so the same name under another parent is no obstacle; case makes
    // no difference.
    const ModelVector* list = listOf(model);
    if (list && list->findByName(name, Qt::CaseInsensitive))
        return false;
    // Executed once, on no undo stack.
    CmdModelNameChange rename(ModelPtr(model), name);
    rename.Execute();
    return true;
}

QVariant SpaceModel::headerData(int, Qt::Orientation, int) const { return QVariant(); }

Qt::ItemFlags SpaceModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (m_space && m_space->isLevelAdvancedUser())
        f |= Qt::ItemIsEditable;
    return f;
}

void SpaceModel::modelToBeCreated(phm::Model* pModel)
{
    // The space appends the model to its siblings next: its row is their count.
    const ModelVector* list = listOf(pModel);
    if (!list)
        return;
    // Must be taken before the list grows: with three siblings present the new row is 3. The
    // model's parent has to be set by now, since it decides the list and the parent index.
    const int row = list->size();
    Model* parentModel = pModel->parent().get();
    beginInsertRows(parentModel ? indexOf(parentModel) : QModelIndex(), row, row);
    m_inserting = true;
}

void SpaceModel::modelCreated(phm::Model*)
{
    // Reads and clears the flag in one step; without a begun insertion endInsertRows must not be
    // called.
    if (std::exchange(m_inserting, false))
        endInsertRows();
}

void SpaceModel::modelToBeDeleted(phm::Model* pModel)
{
    // The row can be found only while the model is still in its list, hence in the signal before
    // the deletion.
    const int row = rowOf(pModel);
    if (row < 0)
        return;
    beginRemoveRows(parent(createIndex(row, 0, pModel)), row, row);
    m_removing = true;
}

void SpaceModel::modelDeleted(phm::Model*)
{
    if (std::exchange(m_removing, false))
        endRemoveRows();
}

void SpaceModel::modelOrderChanged(phm::Model* model)
{
    // The move has happened already; the persistent indexes (found by the model each carries) are
    // put on their new rows so that views keep their selection on the right models.
    emit layoutAboutToBeChanged();
    const QModelIndexList stale = persistentIndexList();
    for (const QModelIndex& old : stale) {
        Model* m = static_cast<Model*>(old.internalPointer());
        const int row = rowOf(m);
        // If C moves to the front of A, B, C, the index on C goes from row 2 to 0, A from 0 to 1
        // and B from 1 to 2. A model no longer found gets an invalid index.
        changePersistentIndex(old, row < 0 ? QModelIndex() : createIndex(row, old.column(), m));
    }
    emit layoutChanged();
    emit selectItem(indexOf(model));
}

void SpaceModel::currentModelChanged(phm::Model* currentModel, phm::Model* prevModel)
{
    const int last = columnCount(QModelIndex()) - 1;
    // The old row is released before the new one is selected. A model that is in no list yields an
    // invalid index, which is emitted all the same, so receivers must accept one.
    if (prevModel)
        emit unselectItem(indexOf(prevModel, last));
    if (currentModel)
        emit selectItem(indexOf(currentModel, last));
}

} // namespace PHM_GENERATION
} // namespace phm
