#pragma once
// The station table's model: the frame's columns and the station's address (with its alias),
// port, reachability, type, role, user group, refusals, options and description. Every station's
// effective address is pinged in cycles of 5004 ms (a long fixed wait: it follows the process's
// time scale), one cycle at a time, one echo per distinct valid address on the global pool;
// text that is no address is never pinged. Copy, paste and replace through the record clipboard
// (paste only on the configuration server, station 1). GUI thread only; the destructor waits for
// a running cycle.
#include "explorer/tables/basedescribemodel.h"

#include "explorer/dialogs/pingstatus.h"

#include <QFutureWatcher>
#include <QHash>

class QTimer;

class StationDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    static constexpr int kPingPeriodMs = 5004;

    explicit StationDescribeModel(QObject* parent = nullptr);
    ~StationDescribeModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool isCopyAvailable() const override { return true; }
    bool isPasteAvailable() const override;
    bool isReplaceAvailable() const override;
    bool isPasteFromFileAvailable() const override;
    bool pasteFromClipboard() override;
    bool pasteFromFile() override;
    bool replaceFromClipboard(const QModelIndexList& indexes) override;

    int pingCycles() const { return m_pingCycles; }
    bool isPinging() const { return m_pingWatcher.isRunning(); }
    // The addresses the last cycle pinged, in the order they were handed to the pool.
    const QStringList& lastPinged() const { return m_lastPinged; }

public slots:
    void pollingPingTimeout();

protected:
    void initializeRoot() override;

private slots:
    void pingFinished();

private:
    int stateOf(const QString& address) const { return m_pingStates.value(address, PingStatus::None); }

    QTimer* m_pingTimer;
    QFutureWatcher<QList<PingHostStatus>> m_pingWatcher;
    QHash<QString, int> m_pingStates;
    int m_pingCycles = 0;
    QStringList m_lastPinged;
};
