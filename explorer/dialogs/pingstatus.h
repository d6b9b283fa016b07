#pragma once
// The state of a host ping in the station dialogs' reachability check, carried with the host's
// address as a pair. The map and reduce steps run the pings on the pool threads.
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

class PingStatus {
public:
    enum Value { None = 0, NotAvailable = 1, InProgress = 2, Pinged = 3, DoesNotPing = 4 };

    PingStatus(int value = None) : m_value(value) {}
    int value() const { return m_value; }
    operator int() const { return m_value; }

    // The translated text of a state; empty for any value outside 1..4.
    static QString toString(int value);
    // The state's icon; an empty icon for any value outside 1..4.
    static QIcon icon(int value);

private:
    int m_value;
};

using PingHostStatus = QPair<QString, PingStatus>;

// Map step: pings the address (on a pool thread) and answers it with Pinged or DoesNotPing.
PingHostStatus pingHostStatus(const QString& address);
// Reduce step: appends one pair to the result.
void collectPingStatus(QList<PingHostStatus>& result, const PingHostStatus& status);

Q_DECLARE_METATYPE(PingStatus)
