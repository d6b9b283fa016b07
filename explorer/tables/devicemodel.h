#pragma once
// The device table's model: the frame's columns and the device's library (marked when its file
// is missing), type, access level, permission, run flag and queue, autorun, exit delay (user
// tools and services only), diagnostic parameter and its two option strings (compared as option
// sets, written in normal form). A library name that is no plain component name (a path
// separator, "..", a control character) is refused with a warning. Copy, paste and replace
// through the record clipboard. The model holds a reference on its filter. GUI thread only.
#include "explorer/tables/basedescribemodel.h"

class AbstractFilterDescibeList;

class DeviceDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnLibrary = ColumnFirstOwn, ColumnType, ColumnAccessLevel, ColumnPermission, ColumnRun,
                  ColumnDeque, ColumnAutoRun, ColumnDelayExit, ColumnDiagParameter, ColumnGlobalOptions,
                  ColumnLocalOptions, ColumnCount };

    explicit DeviceDescribeModel(AbstractFilterDescibeList* filter, QObject* parent = nullptr);
    ~DeviceDescribeModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool replaceFromClipboard(const QModelIndexList& indexes) override;

    // Whether the text may name a component: not empty, no path separator, no "..", no control
    // character.
    static bool isPlainLibraryName(const QString& name);

protected:
    void initializeRoot() override;

private:
    AbstractFilterDescibeList* m_filter;
};
