#pragma once
// PingPoll: the reachability poll of a table model whose rows carry an IPv4 address (stations,
// connections). Every 5004 ms (a long fixed wait: it follows the process's time scale) and once
// the model has filled, one cycle: the rows' addresses are read, text that is no dotted IPv4
// address is marked "not available" and never pinged, every distinct valid address gets one
// echo on the global pool (pingHostStatus, appendPingStatus), and the states come back on the
// GUI thread. One cycle at a time: a cycle due while one runs is skipped with a warning. The
// destructor cancels and waits for a running cycle.
//
// The model's cell of `column` reads state(address); its header shows cycles().
#include "explorer/dialogs/pingstatus.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class AbstractDescribeModel;
class Describe;
class QTimer;

class PingPoll : public QObject {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 5004;

    // `address` gives a row record's address.
    PingPoll(AbstractDescribeModel* model, int column, std::function<QString(const Describe&)> address);
    ~PingPoll() override;

    int state(const QString& address) const { return m_states.value(address, PingStatus::None); }
    // Forgets an address's state (its row's address changed): no state until the next cycle.
    void forget(const QString& address) { m_states.remove(address); }
    void reset(const QString& address) { m_states.insert(address, PingStatus::None); }
    int cycles() const { return m_cycles; }
    bool isRunning() const { return m_watcher.isRunning(); }
    // The addresses the last cycle pinged, in the order they were handed to the pool.
    const QStringList& lastPinged() const { return m_lastPinged; }

public slots:
    void poll();

private slots:
    void finished();

private:
    AbstractDescribeModel* m_model;
    int m_column;
    std::function<QString(const Describe&)> m_address;
    QTimer* m_timer;
    QFutureWatcher<QList<PingHostStatus>> m_watcher;
    QHash<QString, int> m_states;
    int m_cycles = 0;
    QStringList m_lastPinged;
};
