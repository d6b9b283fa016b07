#pragma once
// The archive table's model: the frame's columns and three of the archive's own, events per
// record, storage duration (days) and the period after which a duplicate value is saved again
// (seconds), each shown with its unit and sorted and edited as a number. Copy, paste and paste
// from file through the record clipboard; replace writes the one clipboard archive's fields into
// the chosen editable cells (never the identifier). GUI thread only.
#include "explorer/tables/basedescribemodel.h"

class ArchiveDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnEventPerRecord = ColumnFirstOwn, ColumnDurationStore, ColumnPeriodDuplicate, ColumnCount };

    explicit ArchiveDescribeModel(QObject* parent = nullptr);

protected:
    void initializeRoot() override;
    QVariant recordData(NodeModelDescribe& node, int column, int role) const override;
    bool writeRecord(const Describe& record, int column, const QVariant& value) override;
    QVariant replaceValue(const Describe& source, int column) const override;
};
