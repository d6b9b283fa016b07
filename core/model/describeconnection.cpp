// The connection handle.
#include "core/model/describeconnection.h"
#include "runtime/records/describe.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"

#include <QFile>
#include <QMetaEnum>
#include <QObject>

using model::fields::readText;
using model::fields::writeText;

namespace {
constexpr const char* kNull = "Describe connection is null";

QIcon resourceIcon(const char* path)
{
    const QString file = QString::fromLatin1(path);
    return QFile::exists(file) ? QIcon(file) : QIcon();
}
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

template <>
struct model::KindTexts<DescribeConnection> {
    static constexpr const char* null = kNull;
    static constexpr const char* file = __FILE__;
    static constexpr int line = __LINE__;
};
template class DescribeT<DescribeConnection, CDescribeOfComputer, Describe::TypeDescribe::Connection, model::NameField>;

GID_Station DescribeConnection::gid() const
{
    const auto* r = RECORD("DescribeConnection::gid");
    return r ? GID_Station(r->gid) : GID_Station();
}

void DescribeConnection::setGid(const GID_Station& gid)
{
    if (auto* r = RECORD("DescribeConnection::setGid"))
        r->gid = gid.toUINT();
}

DescribeConnection::Type DescribeConnection::type() const
{
    const auto* r = RECORD("DescribeConnection::type");
    if (!r)
        return Type::UnknownType;
    switch (r->type) {
    case CDescribeOfComputer::KindIncoming: return Type::Incoming;
    case CDescribeOfComputer::KindListener: return Type::Listener;
    case CDescribeOfComputer::KindOutgoing: return Type::Outgoing;
    default: return Type::UnknownType;
    }
}

QString DescribeConnection::ipAddress() const
{
    const auto* r = RECORD("DescribeConnection::ipAddress");
    return r ? readText(r->ipAddress) : QString::fromLatin1(kNull);
}

void DescribeConnection::setIpAddress(const QString& address)
{
    if (auto* r = RECORD("DescribeConnection::setIpAddress"))
        writeText(r->ipAddress, address);
}

quint16 DescribeConnection::ipPort() const
{
    const auto* r = RECORD("DescribeConnection::ipPort");
    return r ? static_cast<quint16>(r->ipPort & 0xFFFF) : 0;
}

void DescribeConnection::setIpPort(quint16 port)
{
    // The 16-bit port widened with its sign, as the data server writes it.
    if (auto* r = RECORD("DescribeConnection::setIpPort"))
        r->ipPort = static_cast<std::int16_t>(port);
}

uint DescribeConnection::receivedBytes() const
{
    const auto* r = RECORD("DescribeConnection::receivedBytes");
    return r ? r->receivedBytes : 0;
}

uint DescribeConnection::sentBytes() const
{
    const auto* r = RECORD("DescribeConnection::sentBytes");
    return r ? r->sentBytes : 0;
}

uint DescribeConnection::testMessages() const
{
    const auto* r = RECORD("DescribeConnection::testMessages");
    return r ? r->testMessages : 0;
}

uint DescribeConnection::durationSilent() const
{
    const auto* r = RECORD("DescribeConnection::durationSilent");
    return r ? r->durationSilent : 0;
}

QString DescribeConnection::lastError() const
{
    const auto* r = RECORD("DescribeConnection::lastError");
    return r ? readText(r->lastError) : QString::fromLatin1(kNull);
}

GID_List DescribeConnection::gidListClients() const
{
    const auto* r = RECORD("DescribeConnection::gidListClients");
    return r ? GID_List(r->gidListClients) : GID_List();
}

const char* DescribeConnection::rawIpAddress() const
{
    const auto* r = RECORD("DescribeConnection::rawIpAddress");
    return r ? r->ipAddress : kNull;
}

const char* DescribeConnection::rawLastError() const
{
    const auto* r = RECORD("DescribeConnection::rawLastError");
    return r ? r->lastError : kNull;
}

// ---- type texts

QIcon DescribeConnection::typeIcon(const Type& type)
{
    switch (type) {
    case Type::Listener: return resourceIcon(":/Resources/database_connect.png");
    case Type::Outgoing: return resourceIcon(":/Resources/plug.png");
    case Type::Incoming: return resourceIcon(":/Resources/connect.png");
    default: return QIcon();
    }
}

QString DescribeConnection::typeString(const Type& type)
{
    return QString::fromLatin1(QMetaEnum::fromType<Type>().valueToKey(static_cast<int>(type)));
}

QString DescribeConnection::typeStringTr(const Type& type)
{
    switch (type) {
    case Type::Listener: return QObject::tr("Listener", "DescribeConnection");
    case Type::Outgoing: return QObject::tr("Outgoing", "DescribeConnection");
    case Type::Incoming: return QObject::tr("Incoming", "DescribeConnection");
    default: return QObject::tr("Unknown type", "DescribeConnection");
    }
}

const QList<DescribeConnection::Type>& DescribeConnection::types()
{
    static const QList<Type> list{Type::Listener, Type::Outgoing, Type::Incoming};
    return list;
}

QStringList DescribeConnection::typesString()
{
    QStringList out;
    for (const Type type : types())
        out << typeString(type);
    return out;
}
