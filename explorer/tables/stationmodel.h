#pragma once
// The station table's model: the frame's columns and the station's address (with its alias),
// port, reachability, type, role, user group, refusals, options and description. Every station's
// effective address is pinged in cycles of 5004 ms (a long fixed wait: it follows the process's
// time scale), one cycle at a time, one echo per distinct valid address on the global pool;
// text that is no address is never pinged. Copy, paste and replace through the record clipboard
// (paste only on the configuration server, station 1). GUI thread only; the destructor waits for
// a running cycle.
#include "explorer/tables/basedescribemodel.h"

class PingPoll;

class StationDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnAddress = ColumnFirstOwn, ColumnPort, ColumnPing, ColumnType, ColumnRole, ColumnGroup,
                  ColumnRefusals, ColumnOptions, ColumnNote, ColumnCount };

    explicit StationDescribeModel(QObject* parent = nullptr);
    ~StationDescribeModel() override;

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Pastes only on the configuration server (station 1).
    bool isPasteAvailable() const override;
    bool isPasteFromFileAvailable() const override;

    PingPoll* ping() const { return m_ping; }

protected:
    void initializeRoot() override;
    QVariant recordData(NodeModelDescribe& node, int column, int role) const override;
    bool writeRecord(const Describe& record, int column, const QVariant& value) override;
    QVariant replaceValue(const Describe& source, int column) const override;
    Qt::ItemFlags recordFlags(const Describe& record, int column, Qt::ItemFlags frame) const override;

private:
    PingPoll* m_ping;
};
