#pragma once
// The reachability check of a station: the state of a host ping with its icon and text, carried
// with the host's address as a pair. pingHostStatus and appendPingStatus are the map and reduce
// steps of a mapped-reduce task on the global thread pool (one echo of at most 100 ms per host,
// never on the GUI thread); the station dialog and the station and connection tables run them.
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

class PingStatus {
public:
    enum Value { None = 0, NotAvailable = 1, InProgress = 2, Pinged = 3, NotPinged = 4 };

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

// Map step: pings the address (on a pool thread) and answers it with Pinged or NotPinged. Text
// that is no dotted IPv4 address is never pinged (NotPinged); callers leave it out beforehand.
PingHostStatus pingHostStatus(QString address);
// Reduce step: appends one pair to the result.
void appendPingStatus(QList<PingHostStatus>& result, const PingHostStatus& status);

Q_DECLARE_METATYPE(PingStatus)
