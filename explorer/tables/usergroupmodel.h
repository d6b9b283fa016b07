#pragma once
// The user-group table's model: the frame's three columns over the data server's user-group
// list; column 0 the group's number (sorted as a number), column 1 the editable name. No
// clipboard or file transfer. GUI thread only.
#include "explorer/tables/basedescribemodel.h"

class UserGroupDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    explicit UserGroupDescribeModel(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;


protected:
    void initializeRoot() override;
};
