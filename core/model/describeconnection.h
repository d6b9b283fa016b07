#pragma once
// The handle of a connection record (kind 104, CDescribeOfComputer of runtime/records/describe.h):
// one link of this station's data server (its listener, an outgoing link to another station's
// server, or an incoming one), with its address and port, the station it links, its list of
// clients and the traffic counters that the data server keeps (read-only here). Connections are
// reached through the connection list; there is no lookup by identifier. DescribeConnectionDummy
// (below) is the stand-alone copy of a connection record.
#include "core/model/describet.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "core/model/describedummy.h"
#endif

#include <QIcon>
#include <QList>

#include <cstdint>

class CDescribeOfComputer;

class ULVOCORE_API DescribeConnection
    : public DescribeT<DescribeConnection, CDescribeOfComputer, Describe::TypeDescribe::Connection, model::NameField> {
    Q_GADGET
    Q_PROPERTY(GID_Station gid READ gid)
    Q_PROPERTY(DescribeConnection::Type type READ type)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString ipAddress READ ipAddress)
    Q_PROPERTY(quint16 ipPort READ ipPort)
    Q_PROPERTY(uint receivedBytes READ receivedBytes)
    Q_PROPERTY(uint sentBytes READ sentBytes)
    Q_PROPERTY(uint testMessages READ testMessages)
    Q_PROPERTY(uint durationSilent READ durationSilent)
    Q_PROPERTY(QString lastError READ lastError)
    Q_PROPERTY(GID_List gidListClients READ gidListClients)
public:
    enum class Type : std::int32_t {
        Listener = 0,
        Outgoing = 1,
        Incoming = 2,
        UnknownType = -1,
    };
    Q_ENUM(Type)

    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeConnection() = default;

    // ---- fields (null handle: empty identifiers, "Describe connection is null", 0)
    // The station of the connection.
    GID_Station gid() const;
    void setGid(const GID_Station& gid);
    // From the record's connection kind: 2 Incoming, 6 Listener, 8 Outgoing, any other
    // UnknownType.
    Type type() const;
    bool isListener() const { return type() == Type::Listener; }
    bool isOutgoing() const { return type() == Type::Outgoing; }
    bool isIncoming() const { return type() == Type::Incoming; }
    QString ipAddress() const;
    void setIpAddress(const QString& address);
    // A TCP port, 0 to 65535.
    quint16 ipPort() const;
    void setIpPort(quint16 port);
    uint receivedBytes() const;
    uint sentBytes() const;
    uint testMessages() const;
    // Seconds without traffic.
    uint durationSilent() const;
    QString lastError() const;
    GID_List gidListClients() const;

    // The texts in place (the null text on a null handle).
    const char* rawIpAddress() const;
    const char* rawLastError() const;

    static int lenIpAddress() { return 30; }
    static int lenLastError() { return 80; }
    static int lenName() { return 80; }

    // ---- type texts
    static QIcon typeIcon(const Type& type);
    QIcon typeIcon() const { return typeIcon(type()); }
    static QString typeString(const Type& type);
    QString typeString() const { return typeString(type()); }
    static QString typeStringTr(const Type& type);
    QString typeStringTr() const { return typeStringTr(type()); }
    // Listener, Outgoing, Incoming.
    static const QList<Type>& types();
    static QStringList typesString();
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeConnection, CDescribeOfComputer, Describe::TypeDescribe::Connection,
                                model::NameField>;
#endif

Q_DECLARE_METATYPE(DescribeConnection)

#ifndef Q_MOC_RUN
// The stand-alone copy of a connection record (describedummy.h): a new one is an outgoing
// connection of the connection list with empty texts and no identifier.
class DescribeConnectionDummy : public DescribeDummyT<DescribeConnection, CDescribeOfComputer> {
public:
    using DescribeDummyT::DescribeDummyT;
    DescribeConnectionDummy() = default;
    DescribeConnectionDummy(const DescribeConnectionDummy&) = default;
    DescribeConnectionDummy& operator=(const DescribeConnectionDummy&) = default;

    operator const CDescribeOfComputer&() const { return obj(); }
};
#endif
