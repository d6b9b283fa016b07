#include "explorer/tables/stationmodel.h"

#include "explorer/tables/pingpoll.h"

#include "core/model/describestation.h"
#include "core/types/displaytext.h"
#include "core/types/levelaccess.h"
#include "core/types/network.h"
#include "core/types/options.h"
#include "platform/clipboard/clipboard.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHostAddress>
#include <QIcon>

namespace {

const QColor kGrey(240, 240, 240);
const QColor kRed(255, 211, 211);
const QColor kCyan(211, 255, 255);
const QColor kBlue(204, 230, 255);

quint32 addressNumber(const QString& text)
{
    if (!isValidIpAddress(text))
        return 0;
    return QHostAddress(text).toIPv4Address();
}

} // namespace

StationDescribeModel::StationDescribeModel(QObject* parent)
    : BaseDescribeModel(parent),
      m_ping(new PingPoll(this, 5, [](const Describe& record) { return DescribeStation(record).realIpAddress(); }))
{
    setClipboardKind({[] { return Clipboard::isDescribeStationAvailable(); },
                      [] { return int(Clipboard::putListStationFromClipboard().size()); },
                      [] { return Clipboard::putFromClipboardInsertToListStation(); },
                      [] { return Clipboard::putFromFileInsertToListStation(); }});
}

// The poll (a child) waits for a running cycle before the model's rows go.
StationDescribeModel::~StationDescribeModel() { delete m_ping; }

int StationDescribeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

void StationDescribeModel::initializeRoot()
{
    appendListStation(rootItem(), GID_List::gidListStation(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant StationDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant frame = BaseDescribeModel::headerData(section, orientation, role);
    if (frame.isValid() || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return frame;
    switch (section) {
    case ColumnAddress:
        return tr("IP address");
    case ColumnPort:
        return tr("IP port");
    case ColumnPing:
        return tr("Ping") + QStringLiteral(" (%1)").arg(m_ping->cycles());
    case ColumnType:
        return tr("Type");
    case ColumnRole:
        return tr("Role");
    case ColumnGroup:
        return tr("Group");
    case ColumnRefusals:
        return tr("Refusals");
    case ColumnOptions:
        return tr("Options");
    case ColumnNote:
        return tr("Description");
    default:
        return {};
    }
}

QVariant StationDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return {};
    const DescribeStation station(node->describe());
    if (role == Qt::FontRole) {
        if (station.gid().toUINT() != GID_Station::gidThisStation().toUINT())
            return {};
        QFont font = QApplication::font();
        font.setBold(true);
        return font;
    }
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole;
    switch (index.column()) {
    case ColumnId:
        if (role == Qt::DisplayRole)
            return station.gid().toString();
        if (role == NameRole)
            return station.gid().toUINT();
        if (role == Qt::BackgroundRole && !station.gid().isValid())
            return kRed;
        break;
    case ColumnAddress: {
        const QString address = station.ipAddress();
        const QString real = station.realIpAddress();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return address;
        case Qt::DecorationRole:
            return real != address ? QVariant(QIcon(QStringLiteral(":/Resources/information-white.png"))) : QVariant();
        case Qt::ToolTipRole:
            if (real == address)
                return {};
            return tr("This address %1 is changed to address %2").arg(address.toHtmlEscaped(), real.toHtmlEscaped());
        case Qt::BackgroundRole:
            return real != address ? QVariant(kCyan) : QVariant();
        case NameRole:
            return addressNumber(address);
        default:
            break;
        }
        break;
    }
    case ColumnPort:
        if (role == Qt::DisplayRole)
            return station.isServer() ? QVariant(unsigned(station.ipPort())) : QVariant();
        if (role == Qt::EditRole || role == NameRole)
            return station.isServer() ? QVariant(unsigned(station.ipPort())) : QVariant(-1);
        if (role == Qt::BackgroundRole) {
            if (station.isClient())
                return kGrey;
            if (station.ipPort() == 0)
                return kRed;
            return {};
        }
        break;
    case ColumnPing: {
        const int s = m_ping->state(station.realIpAddress());
        switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return PingStatus::toString(s);
        case Qt::DecorationRole:
            return PingStatus::icon(s);
        case Qt::ToolTipRole:
            return s == PingStatus::NotAvailable
                       ? tr("IP address %1 is not valid").arg(station.realIpAddress().toHtmlEscaped())
                       : tr("Ping %1").arg(station.realIpAddress().toHtmlEscaped());
        case Qt::BackgroundRole:
            if (s == PingStatus::NotAvailable)
                return kGrey;
            if (s == PingStatus::Pinged)
                return kBlue;
            if (s == PingStatus::NotPinged)
                return kRed;
            return {};
        default:
            break;
        }
        break;
    }
    case ColumnType:
        if (role == Qt::DisplayRole)
            return station.typeStringTr();
        if (role == Qt::EditRole || role == NameRole)
            return int(station.type());
        break;
    case ColumnRole:
        if (role == Qt::DisplayRole)
            return station.levelAccess().toString();
        if (role == Qt::EditRole)
            return station.levelAccess().toVariant();
        if (role == NameRole)
            return int(ERTLevelAccess(station.levelAccess()));
        break;
    case ColumnGroup:
        if (role == Qt::DisplayRole)
            return userGroupToString(station.gidUserGroup());
        if (role == Qt::EditRole)
            return QVariant::fromValue(station.gidUserGroup());
        if (role == NameRole)
            return station.gidUserGroup().toUINT();
        if (role == Qt::BackgroundRole && station.gidUserGroup().isEmpty())
            return kRed;
        break;
    case ColumnRefusals:
        if (role == Qt::CheckStateRole)
            return station.isShowRefusal() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole)
            return station.isShowRefusal() ? tr("Show") : tr("Hide");
        if (role == NameRole)
            return station.isShowRefusal();
        break;
    case ColumnOptions:
        if (text)
            return station.options();
        break;
    case ColumnNote:
        if (text)
            return station.note();
        break;
    default:
        break;
    }
    return BaseDescribeModel::data(index, role);
}

Qt::ItemFlags StationDescribeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDescribeModel::flags(index);
    if (!index.isValid())
        return f;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    const DescribeStation station(node ? node->describe() : Describe());
    switch (index.column()) {
    case ColumnAddress:
    case ColumnRole:
    case ColumnGroup:
    case ColumnOptions:
    case ColumnNote:
        return f | Qt::ItemIsEditable;
    case ColumnPort:
        return station.isServer() ? (f | Qt::ItemIsEditable) : (f & ~Qt::ItemIsEnabled);
    case ColumnPing:
        return f & ~Qt::ItemIsEditable;
    case ColumnType:
        return station.gid().toUINT() == 1 ? (f & ~Qt::ItemIsEnabled) : (f | Qt::ItemIsEditable);
    case ColumnRefusals:
        return f | Qt::ItemIsUserCheckable;
    default:
        return f;
    }
}

bool StationDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (BaseDescribeModel::setData(index, value, role))
        return true;
    if (!index.isValid() || index.row() < 0 || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    DescribeStation station(node->describe());
    switch (index.column()) {
    case ColumnName:
        if (value.toString() == node->name())
            return false;
        station.setName(value.toString());
        break;
    case ColumnAddress:
        if (value.toString() == station.ipAddress())
            return false;
        m_ping->forget(station.realIpAddress());
        station.setIpAddress(value.toString());
        m_ping->reset(station.realIpAddress());
        break;
    case ColumnPort: {
        const quint16 port = quint16(value.toInt());
        if (port == station.ipPort())
            return false;
        station.setIpPort(port);
        break;
    }
    case ColumnType: {
        const auto type = value.canConvert<DescribeStation::Type>() ? value.value<DescribeStation::Type>()
                                                                    : DescribeStation::Type(0);
        if (type == station.type())
            return false;
        station.setType(type);
        break;
    }
    case ColumnRole: {
        const LevelAccess level = value.canConvert<LevelAccess>() ? value.value<LevelAccess>()
                                                                  : LevelAccess(ERTLevelAccess(value.toInt()));
        if (level == station.levelAccess())
            return false;
        station.setLevelAccess(level);
        break;
    }
    case ColumnGroup: {
        const GID_UserGroup group = value.canConvert<GID_UserGroup>() ? value.value<GID_UserGroup>() : GID_UserGroup();
        if (group.toUINT() == station.gidUserGroup().toUINT())
            return false;
        station.setGidUserGroup(group);
        break;
    }
    case ColumnRefusals: {
        const bool show = value.toInt() == Qt::Checked;
        if (show == station.isShowRefusal())
            return false;
        station.setShowRefusal(show);
        break;
    }
    case ColumnOptions: {
        const Options wanted(value.toString());
        if (wanted == Options(station.options()))
            return false;
        station.setOptions(wanted.toString());
        break;
    }
    case ColumnNote:
        if (value.toString() == station.note())
            return false;
        station.setNote(value.toString());
        break;
    default:
        return false;
    }
    if (!updateDescribe(station))
        return false;
    emit dataChanged(index, index);
    return true;
}

bool StationDescribeModel::isPasteAvailable() const
{
    return BaseDescribeModel::isPasteAvailable() && GID_Station(1).isSelf();
}

bool StationDescribeModel::isPasteFromFileAvailable() const { return GID_Station(1).isSelf(); }

bool StationDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return false;
    const QList<DescribeStationDummy> copies = Clipboard::putListStationFromClipboard();
    if (copies.isEmpty())
        return false;
    const DescribeStation& source = copies.first();
    return replaceCells(indexes, [&](const QModelIndex& index) {
        switch (index.column()) {
        case ColumnName:
            setData(index, source.name());
            break;
        case ColumnStatus:
            setData(index, source.isEnableWork() ? 2 : 0);
            break;
        case ColumnAddress:
            setData(index, source.ipAddress());
            break;
        case ColumnPort:
            setData(index, int(source.ipPort()));
            break;
        case ColumnType:
            setData(index, QVariant::fromValue(source.type()));
            break;
        case ColumnRole:
            setData(index, int(ERTLevelAccess(source.levelAccess())));
            break;
        case ColumnGroup:
            setData(index, QVariant::fromValue(source.gidUserGroup()));
            break;
        case ColumnRefusals:
            setData(index, source.isShowRefusal() ? 2 : 0);
            break;
        case ColumnOptions:
            setData(index, source.options());
            break;
        case ColumnNote:
            setData(index, source.note());
            break;
        default:
            break;
        }
        return true;
    });
}
