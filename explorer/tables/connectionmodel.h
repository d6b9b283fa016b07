#pragma once
// The connection table's model: the data server's connections to other stations (or the
// clients of one connection) with their type, address, port, reachability, traffic counters,
// test messages, silence and last error. The poll of the addresses is PingPoll's (the destructor
// waits for a running cycle). No copy, paste or replace. GUI thread only.
#include "explorer/tables/basedescribemodel.h"

class PingPoll;

class ConnectionDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnType = ColumnFirstOwn, ColumnAddress, ColumnPort, ColumnPing, ColumnReceived, ColumnSent,
                  ColumnTest, ColumnSilent, ColumnLastError, ColumnCount };

    explicit ConnectionDescribeModel(const GID_List& list, QObject* parent = nullptr);
    ~ConnectionDescribeModel() override;

    // Below 1048576 bytes "%1 KB" with whole kilobytes, else "%1 MB" with three significant
    // digits.
    static QString formatBytes(unsigned int bytes);

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    PingPoll* ping() const { return m_ping; }

protected:
    void initializeRoot() override;
    QVariant recordData(NodeModelDescribe& node, int column, int role) const override;
    bool writeRecord(const Describe& record, int column, const QVariant& value) override;

private:
    GID_List m_list;
    PingPoll* m_ping;
};
