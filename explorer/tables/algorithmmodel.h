#pragma once
// The algorithm table's model: the frame's columns and the algorithm's script file, receiver
// parameter, option string (compared as option sets, written in normal form) and note. Copy,
// paste and paste from file through the record clipboard; replace writes the one clipboard
// algorithm's fields into the chosen editable cells (never the identifier). GUI thread only.
#include "explorer/tables/basedescribemodel.h"

class AlgorithmDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnScriptFile = ColumnFirstOwn, ColumnReceiver, ColumnOptions, ColumnNote, ColumnCount };

    explicit AlgorithmDescribeModel(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool replaceFromClipboard(const QModelIndexList& indexes) override;

protected:
    void initializeRoot() override;
};
