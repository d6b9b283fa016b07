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

    // Whether the text may name a component: not empty, no path separator, no "..", no control
    // character.
    static bool isPlainLibraryName(const QString& name);

protected:
    void initializeRoot() override;
    QVariant recordData(NodeModelDescribe& node, int column, int role) const override;
    bool writeRecord(const Describe& record, int column, const QVariant& value) override;
    QVariant replaceValue(const Describe& source, int column) const override;
    Qt::ItemFlags recordFlags(const Describe& record, int column, Qt::ItemFlags frame) const override;

private:
    AbstractFilterDescibeList* m_filter;
};
