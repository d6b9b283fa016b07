#pragma once
// The input table's model: the inputs of one module with their type, access, controller address
// and data type, live value (online mode), deadband, generation period, receiving parameter and
// options. Binding a receiver re-links the parameters on both sides. Live values through the
// shared live-value table, only while online mode is on. Copy, paste and replace through the
// record clipboard into the module's list. GUI thread only.
#include "explorer/tables/basedescribemodel.h"

#include "explorer/shell/configiodriver.h"

#include <memory>

class LiveValues;

class InputDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnType = ColumnFirstOwn, ColumnAccess, ColumnAddress, ColumnDataType, ColumnOnline,
                  ColumnDeadband, ColumnPeriod, ColumnReceiver, ColumnOptions, ColumnCount };

    InputDescribeModel(const DescribeModule& module, QObject* parent = nullptr);
    ~InputDescribeModel() override;
    const DescribeModule& module() const { return m_module; }
    const ConfigIoDriver& config() const { return *m_config; }

    void setOnlineMode(bool on);
    bool isOnlineMode() const { return m_online; }
    int liveSourceCount() const;

protected:
    void initializeRoot() override;
    QVariant recordData(NodeModelDescribe& node, int column, int role) const override;
    bool writeRecord(const Describe& record, int column, const QVariant& value) override;
    QVariant replaceValue(const Describe& source, int column) const override;
    Qt::ItemFlags recordFlags(const Describe& record, int column, Qt::ItemFlags frame) const override;

private:
    QVariant onlineCell(NodeModelDescribe& node, int role) const;

    DescribeModule m_module;
    std::unique_ptr<ConfigIoDriver> m_config;
    bool m_online = false;
    LiveValues* m_live;
};
