#pragma once
// PingPoll: the reachability poll of a table model whose rows carry an IPv4 address (stations,
// connections). Every 5004 ms (a long fixed wait: it follows the process's time scale) and once
// the model has filled, one cycle: the rows' addresses are read, text that is no dotted IPv4
// address is marked "not available" and never pinged, every distinct valid address gets one
// echo on the global pool (the map step pingHostStatus), and the reduce step appendPingStatus
// gathers the pairs on the GUI thread once the cycle has finished (Qt's reduce kernel reads its
// queue's size without its lock, which ThreadSanitizer reports). One cycle at a time: a cycle due while one runs is skipped with a warning. The
// destructor cancels and waits for a running cycle.
//
// The model's cell of `column` is cell(address, role); its header is header().
#include "explorer/dialogs/pingstatus.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>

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
    // The reachability cell of a row with `address`: the state's word (also its sort key), icon,
    // tool tip and background; invalid for other roles.
    QVariant cell(const QString& address, int role) const;
    // "Ping (n)", n the cycles run so far.
    QString header() const;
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
    QFutureWatcher<PingHostStatus> m_watcher;
    QHash<QString, int> m_states;
    int m_cycles = 0;
    QStringList m_lastPinged;
};
