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

protected:
    void initializeRoot() override;
    QVariant recordData(NodeModelDescribe& node, int column, int role) const override;
    bool writeRecord(const Describe& record, int column, const QVariant& value) override;
    QVariant replaceValue(const Describe& source, int column) const override;
};
