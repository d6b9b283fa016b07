#pragma once
// phm::SpaceModel: one space as a tree for Qt item views. The space's root models are the
// top-level rows, every model's children the rows below it; one column. Each index carries its
// phm::Model* (owned by the space's tree). The model follows the space's signals, renames in
// place from the level of an advanced user on (rules N1-N3), and tells the viewer which row to
// select or unselect when the current model changes or a model moves. Viewers derive from it.
// GUI thread only.
#include "modelspace/phmodel.h"
#include "modelspace/schemespace_api.h"

#include <QAbstractItemModel>

namespace phm {
inline namespace PHM_GENERATION {

class Space;

class SCHEMESPACE_API SpaceModel : public QAbstractItemModel {
    Q_OBJECT
public:
    SpaceModel(Space* space, QObject* parent);
    ~SpaceModel() override;

    void setSpace(Space* space);
    Space* space() const { return m_space; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The index of a model of the space (column 0), invalid for null.
    QModelIndex indexOf(Model* model, int column = 0) const;

signals:
    void selectItem(const QModelIndex&);
    void unselectItem(const QModelIndex&);

protected slots:
    void modelToBeCreated(phm::Model* pModel);
    void modelCreated(phm::Model* pModel);
    void modelToBeDeleted(phm::Model* pModel);
    void modelDeleted(phm::Model* pModel);
    void modelOrderChanged(phm::Model* model);
    void currentModelChanged(phm::Model* currentModel, phm::Model* prevModel);

private:
    const ModelVector* listOf(const Model* model) const;
    int rowOf(const Model* model) const;

    Space* m_space = nullptr;
    bool m_inserting = false; // between modelToBeCreated and modelCreated
    bool m_removing = false;  // between modelToBeDeleted and modelDeleted
};

} // namespace PHM_GENERATION
} // namespace phm
