// The connection handle.
#include "core/model/describeconnection.h"
#include "runtime/records/describe.h"
#include "core/model/describet_p.h"
#include "core/model/modeltext_p.h"
#include "core/model/handlefields_p.h"

#include <QFile>
#include <QObject>

namespace {
// Presents a connection record as typed values and supplies icons and texts for its type. Most
// fields pass straight through the DescribeT accessors, while the type and the port need a
// conversion between their stored and their public form. The type texts and icons are static
// functions of the type alone, so they can be used without a record, for instance to fill a choice
// from types().
constexpr const char* kNull = "Describe connection is null";

QIcon resourceIcon(const char* path)
{
    const QString file = QString::fromLatin1(path);
    // The existence test yields a null icon for a missing picture. QIcon built from a missing path
    // need not report itself as null.
    return QFile::exists(file) ? QIcon(file) : QIcon();
}
} // namespace

using Record = CDescribeOfComputer;

template <>
const model::KindTexts model::kindTexts<DescribeConnection>{kNull, __FILE__, __LINE__};
template class DescribeT<DescribeConnection, CDescribeOfComputer, Describe::TypeDescribe::Connection, model::NameField>;

GID_Station DescribeConnection::gid() const { return value<GID_Station, &Record::gid>("gid"); }

void DescribeConnection::setGid(const GID_Station& gid) { setValue<&Record::gid>("setGid", gid.toUINT()); }

DescribeConnection::Type DescribeConnection::type() const
{
    // The record is fetched once and tested before its kind is read; a null handle counts as an
    // unknown type.
    const auto* r = record("type");
    if (!r)
        return Type::UnknownType;
    // The stored kinds are not the values of Type, so a cast would be wrong: a stored 6 becomes
    // Listener, whose value is 0.
    switch (r->type) {
    case CDescribeOfComputer::KindIncoming: return Type::Incoming;
    case CDescribeOfComputer::KindListener: return Type::Listener;
    case CDescribeOfComputer::KindOutgoing: return Type::Outgoing;
    default: return Type::UnknownType;
    }
}

QString DescribeConnection::ipAddress() const { return text<&Record::ipAddress>("ipAddress"); }

void DescribeConnection::setIpAddress(const QString& address) { setText<&Record::ipAddress>("setIpAddress", address); }

quint16 DescribeConnection::ipPort() const
{
    const auto* r = record("ipPort");
    // The mask removes the sign extension made by setIpPort. Port 50000 is stored as -15536, and
    // its low 16 bits give 50000 again.
    return r ? static_cast<quint16>(r->ipPort & 0xFFFF) : 0;
}

// Ports up to 32767 are stored unchanged and higher ones as negative numbers, so code that reads
// the field directly must mask it as ipPort() does.
void DescribeConnection::setIpPort(quint16 port)
{
    // The 16-bit port widened with its sign, as the data server writes it.
    if (auto* r = record("setIpPort"))
        r->ipPort = static_cast<std::int16_t>(port);
}

uint DescribeConnection::receivedBytes() const { return value<uint, &Record::receivedBytes>("receivedBytes"); }

uint DescribeConnection::sentBytes() const { return value<uint, &Record::sentBytes>("sentBytes"); }

uint DescribeConnection::testMessages() const { return value<uint, &Record::testMessages>("testMessages"); }

uint DescribeConnection::durationSilent() const { return value<uint, &Record::durationSilent>("durationSilent"); }

QString DescribeConnection::lastError() const { return text<&Record::lastError>("lastError"); }

GID_List DescribeConnection::gidListClients() const
{
    return value<GID_List, &Record::gidListClients>("gidListClients");
}

// The pointer leads into the record's own text, so it must not be kept longer than the record.
const char* DescribeConnection::rawIpAddress() const { return raw<&Record::ipAddress>("rawIpAddress"); }

const char* DescribeConnection::rawLastError() const { return raw<&Record::lastError>("rawLastError"); }

// ---- type texts

QIcon DescribeConnection::typeIcon(const Type& type)
{
    // UnknownType gets a null icon through the default branch, as does a value outside the
    // enumeration.
    switch (type) {
    case Type::Listener: return resourceIcon(":/Resources/database_connect.png");
    case Type::Outgoing: return resourceIcon(":/Resources/plug.png");
    case Type::Incoming: return resourceIcon(":/Resources/connect.png");
    default: return QIcon();
    }
}

QString DescribeConnection::typeString(const Type& type) { return model::detail::enumKey(type); }

QString DescribeConnection::typeStringTr(const Type& type)
{
    // The second argument is part of the key under which Qt finds a translation. Changing it here
    // without the translation files would bring back the English text.
    switch (type) {
    case Type::Listener: return QObject::tr("Listener", "DescribeConnection");
    case Type::Outgoing: return QObject::tr("Outgoing", "DescribeConnection");
    case Type::Incoming: return QObject::tr("Incoming", "DescribeConnection");
    default: return QObject::tr("Unknown type", "DescribeConnection");
    }
}

const QList<DescribeConnection::Type>& DescribeConnection::types()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid. UnknownType is left out because it is no real choice.
    static const QList<Type> list{Type::Listener, Type::Outgoing, Type::Incoming};
    return list;
}

QStringList DescribeConnection::typesString() { return model::detail::enumKeys(types()); }
