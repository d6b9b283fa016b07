// The station handle.
#include "core/model/describestation.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"

#include "core/types/corelog.h"
#include "core/types/options.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/records/describe.h"

#include <QFile>
#include <QMetaEnum>
#include <QObject>

using model::fields::readText;
using model::fields::writeText;

namespace {
constexpr const char* kNull = "Describe station is null";

QIcon resourceIcon(const char* path)
{
    // QIcon would hold a path that names no image as an icon that is not null.
    const QString file = QString::fromLatin1(path);
    return QFile::exists(file) ? QIcon(file) : QIcon();
}
} // namespace

// The record after the null-handle check of the accessor `function`.
#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

template <>
struct model::KindTexts<DescribeStation> {
    static constexpr const char* null = kNull;
    static constexpr const char* file = __FILE__;
    static constexpr int line = __LINE__;
};
template class DescribeT<DescribeStation, CDescribeOfStation, Describe::TypeDescribe::Station,
                         model::NameField | model::OptionsField>;

DescribeStation::DescribeStation(unsigned gid) : DescribeT(find(GID_Station(gid)).ptr()) {}

DescribeStation DescribeStation::find(const GID_Station& gid)
{
    return DescribeStation(model::fields::findRecord(gid.toUINT(), UlvoGidStation, IDI_EDescribeOfStation));
}

DescribeStation DescribeStation::thisDescribeStation()
{
    const DescribeStation station = find(GID_Station::gidThisStation());
    if (station.isNull())
        ulvoCritical("DescribeStation::thisDescribeStation") << "This describe station is null";
    return station;
}

QString DescribeStation::location()
{
    const DescribeStation station = find(GID_Station(1));
    if (station.isNull())
        return QString();
    const Options options(station.options());
    return options.hasOption(QStringLiteral("location")) ? options.option(QStringLiteral("location")) : QString();
}

// ---- fields

GID_Station DescribeStation::gid() const
{
    const auto* r = RECORD("DescribeStation::gid");
    return r ? GID_Station(r->gid) : GID_Station();
}

void DescribeStation::setGid(const GID_Station& gid)
{
    if (auto* r = RECORD("DescribeStation::setGid"))
        r->gid = gid.toUINT();
}

DescribeStation::Type DescribeStation::type() const
{
    const auto* r = RECORD("DescribeStation::type");
    if (!r)
        return Type::UnknownType;
    return r->type != 0 ? Type::Server : Type::Client;
}

void DescribeStation::setType(const Type& type)
{
    if (auto* r = RECORD("DescribeStation::setType"))
        r->type = type == Type::Server ? 1 : 0;
}

bool DescribeStation::isClient() const
{
    const auto* r = RECORD("DescribeStation::isClient");
    return r && r->type == 0;
}

bool DescribeStation::isServer() const
{
    const auto* r = RECORD("DescribeStation::isServer");
    return r && r->type != 0;
}

QString DescribeStation::note() const
{
    const auto* r = RECORD("DescribeStation::note");
    return r ? readText(r->note) : QString::fromLatin1(kNull);
}

void DescribeStation::setNote(const QString& note)
{
    if (auto* r = RECORD("DescribeStation::setNote"))
        writeText(r->note, note);
}

QString DescribeStation::ipAddress() const
{
    const auto* r = RECORD("DescribeStation::ipAddress");
    return r ? readText(r->ipAddress) : QString::fromLatin1(kNull);
}

void DescribeStation::setIpAddress(const QString& address)
{
    if (auto* r = RECORD("DescribeStation::setIpAddress"))
        writeText(r->ipAddress, address);
}

QString DescribeStation::realIpAddress() const
{
    const auto* r = RECORD("DescribeStation::realIpAddress");
    if (!r)
        return QString::fromLatin1(kNull);
    return TextCodecWindows1251::instance()->toUnicode(r->GetRealIPAddress().GetString(), -1);
}

quint16 DescribeStation::ipPort() const
{
    const auto* r = RECORD("DescribeStation::ipPort");
    return r ? static_cast<quint16>(r->ipPort & 0xFFFF) : 0;
}

void DescribeStation::setIpPort(quint16 port)
{
    // The word keeps the form the data server and older tools write: the 16-bit port widened
    // with its sign. Only its low 16 bits are the port.
    if (auto* r = RECORD("DescribeStation::setIpPort"))
        r->ipPort = static_cast<std::int16_t>(port);
}

bool DescribeStation::isShowRefusal() const
{
    const auto* r = RECORD("DescribeStation::isShowRefusal");
    return r && r->isShowRefusal == 0;
}

void DescribeStation::setShowRefusal(bool show)
{
    if (auto* r = RECORD("DescribeStation::setShowRefusal"))
        r->isShowRefusal = show ? 0 : 1;
}

LevelAccess DescribeStation::levelAccess() const
{
    const auto* r = RECORD("DescribeStation::levelAccess");
    return r ? LevelAccess(r->levelAccess) : LevelAccess();
}

void DescribeStation::setLevelAccess(const LevelAccess& level)
{
    if (auto* r = RECORD("DescribeStation::setLevelAccess"))
        r->levelAccess = static_cast<ERTLevelAccess>(level);
}

GID_UserGroup DescribeStation::gidUserGroup() const
{
    const auto* r = RECORD("DescribeStation::gidUserGroup");
    return r ? GID_UserGroup(r->gidUserGroup) : GID_UserGroup();
}

void DescribeStation::setGidUserGroup(const GID_UserGroup& group)
{
    if (auto* r = RECORD("DescribeStation::setGidUserGroup"))
        r->gidUserGroup = group.toUINT();
}

const char* DescribeStation::rawNote() const
{
    const auto* r = RECORD("DescribeStation::rawNote");
    return r ? r->note : kNull;
}

const char* DescribeStation::rawIpAddress() const
{
    const auto* r = RECORD("DescribeStation::rawIpAddress");
    return r ? r->ipAddress : kNull;
}

// ---- type texts

QIcon DescribeStation::typeIcon(const Type& type)
{
    switch (type) {
    case Type::Client: return resourceIcon(":/Resources/computer.png");
    case Type::Server: return resourceIcon(":/Resources/server.png");
    default: return QIcon();
    }
}

QString DescribeStation::typeString(const Type& type)
{
    return QString::fromLatin1(QMetaEnum::fromType<Type>().valueToKey(static_cast<int>(type)));
}

QString DescribeStation::typeStringTr(const Type& type)
{
    switch (type) {
    case Type::Client: return QObject::tr("Client");
    case Type::Server: return QObject::tr("Server");
    default: return QObject::tr("Unknown type", "DescribeStation");
    }
}

const QList<DescribeStation::Type>& DescribeStation::types()
{
    static const QList<Type> list{Type::Client, Type::Server};
    return list;
}

QStringList DescribeStation::typesString()
{
    QStringList out;
    for (const Type type : types())
        out << typeString(type);
    return out;
}
