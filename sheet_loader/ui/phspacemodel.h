#pragma once
// The item model of the download sets: the space's model with a mark column in front of the name.
// A set is marked when its model carries the dynamic property "checked" set to true; the space
// stores dynamic properties with the model, so marks survive saving and loading the space.
// Ticking a mark with the control key alone held gives every root set of the space that mark.
#include "modelspace/phspacemodel.h"

namespace sheetloader {

class PhSpaceModel : public phm::SpaceModel {
    Q_OBJECT
public:
    PhSpaceModel(phm::Space* space, QObject* parent);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static bool isChecked(const phm::Model* set);
    // Marks or unmarks a root set (its mark cell is announced as changed).
    void setChecked(phm::Model* set, bool checked);
    // Over all root sets: unchecked with none, partially checked with some marked and some not.
    Qt::CheckState commonCheckState() const;
};

} // namespace sheetloader
