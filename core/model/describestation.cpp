// The station handle.
#include "core/model/describestation.h"
#include "core/model/describet_p.h"
#include "core/model/modeltext_p.h"
#include "core/model/handlefields_p.h"

#include "core/types/corelog.h"
#include "core/types/options.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/records/describe.h"

#include <QFile>
#include <QObject>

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
using Record = CDescribeOfStation;

template <>
const model::KindTexts model::kindTexts<DescribeStation>{kNull, __FILE__, __LINE__};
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

GID_Station DescribeStation::gid() const { return value<GID_Station, &Record::gid>("gid"); }

void DescribeStation::setGid(const GID_Station& gid) { setValue<&Record::gid>("setGid", gid.toUINT()); }

DescribeStation::Type DescribeStation::type() const
{
    const auto* r = record("type");
    if (!r)
        return Type::UnknownType;
    return r->type != 0 ? Type::Server : Type::Client;
}

void DescribeStation::setType(const Type& type) { setValue<&Record::type>("setType", type == Type::Server ? 1 : 0); }

bool DescribeStation::isClient() const
{
    const auto* r = record("isClient");
    return r && r->type == 0;
}

bool DescribeStation::isServer() const { return value<bool, &Record::type>("isServer"); }

QString DescribeStation::note() const { return text<&Record::note>("note"); }

void DescribeStation::setNote(const QString& note) { setText<&Record::note>("setNote", note); }

QString DescribeStation::ipAddress() const { return text<&Record::ipAddress>("ipAddress"); }

void DescribeStation::setIpAddress(const QString& address) { setText<&Record::ipAddress>("setIpAddress", address); }

QString DescribeStation::realIpAddress() const
{
    const auto* r = record("realIpAddress");
    if (!r)
        return QString::fromLatin1(kNull);
    return TextCodecWindows1251::instance()->toUnicode(r->GetRealIPAddress().GetString(), -1);
}

quint16 DescribeStation::ipPort() const
{
    const auto* r = record("ipPort");
    return r ? static_cast<quint16>(r->ipPort & 0xFFFF) : 0;
}

void DescribeStation::setIpPort(quint16 port)
{
    // The word keeps the form the data server and older tools write: the 16-bit port widened
    // with its sign. Only its low 16 bits are the port.
    if (auto* r = record("setIpPort"))
        r->ipPort = static_cast<std::int16_t>(port);
}

bool DescribeStation::isShowRefusal() const
{
    const auto* r = record("isShowRefusal");
    return r && r->isShowRefusal == 0;
}

void DescribeStation::setShowRefusal(bool show) { setValue<&Record::isShowRefusal>("setShowRefusal", show ? 0 : 1); }

LevelAccess DescribeStation::levelAccess() const { return value<LevelAccess, &Record::levelAccess>("levelAccess"); }

void DescribeStation::setLevelAccess(const LevelAccess& level)
{
    setValue<&Record::levelAccess>("setLevelAccess", static_cast<ERTLevelAccess>(level));
}

GID_UserGroup DescribeStation::gidUserGroup() const
{
    return value<GID_UserGroup, &Record::gidUserGroup>("gidUserGroup");
}

void DescribeStation::setGidUserGroup(const GID_UserGroup& group)
{
    setValue<&Record::gidUserGroup>("setGidUserGroup", group.toUINT());
}

const char* DescribeStation::rawNote() const { return raw<&Record::note>("rawNote"); }

const char* DescribeStation::rawIpAddress() const { return raw<&Record::ipAddress>("rawIpAddress"); }

// ---- type texts

QIcon DescribeStation::typeIcon(const Type& type)
{
    switch (type) {
    case Type::Client: return resourceIcon(":/Resources/computer.png");
    case Type::Server: return resourceIcon(":/Resources/server.png");
    default: return QIcon();
    }
}

QString DescribeStation::typeString(const Type& type) { return model::detail::enumKey(type); }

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

QStringList DescribeStation::typesString() { return model::detail::enumKeys(types()); }
