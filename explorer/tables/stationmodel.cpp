/*
 * Turns station records into table cells and writes edits back. recordData answers for a cell by
 * column and role, recordFlags tells what may be done with it, writeRecord stores an edit and
 * returns false when nothing was changed, and replaceValue takes a column's value out of another
 * record. A PingPoll owned by the model works on the stations' effective addresses and fills the
 * ping column, so a written address has to be reported to it as well.
 */
#include "explorer/tables/stationmodel.h"

#include "explorer/tables/pingpoll.h"

#include "core/model/describestation.h"
#include "core/types/displaytext.h"
#include "core/types/levelaccess.h"
#include "core/types/network.h"
#include "platform/clipboard/clipboard.h"

#include <QColor>
#include <QHostAddress>
#include <QIcon>

namespace {

// Grey marks a cell that does not apply, red a value that is lacking or invalid, cyan an address
// replaced by an alias.
const QColor kGrey(240, 240, 240);
const QColor kRed(255, 211, 211);
const QColor kCyan(211, 255, 255);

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
    // The titles have to stand in the order of the Column enum, from ColumnAddress to ColumnNote.
    // QT_TR_NOOP only marks them for translation.
    setOwnColumns({QT_TR_NOOP("IP address"), QT_TR_NOOP("IP port"), QT_TR_NOOP("Ping"), QT_TR_NOOP("Type"),
                   QT_TR_NOOP("Role"), QT_TR_NOOP("Group"), QT_TR_NOOP("Refusals"), QT_TR_NOOP("Options"),
                   QT_TR_NOOP("Description")});
    // Port, type and refusals are left out because recordFlags decides them itself.
    setEditableColumns({ColumnAddress, ColumnRole, ColumnGroup, ColumnOptions, ColumnNote});
    setClipboardKind(clipboardKind(&Clipboard::isDescribeStationAvailable, &Clipboard::putListStationFromClipboard,
                                   &Clipboard::putFromClipboardInsertToListStation,
                                   &Clipboard::putFromFileInsertToListStation));
}

// The poll (a child) waits for a running cycle before the model's rows go.
StationDescribeModel::~StationDescribeModel() { delete m_ping; }

void StationDescribeModel::initializeRoot()
{
    appendListStation(rootItem(), GID_List::gidListStation(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant StationDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == ColumnPing && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_ping->header();
    return BaseDescribeModel::headerData(section, orientation, role);
}

QVariant StationDescribeModel::recordData(NodeModelDescribe& node, int column, int role) const
{
    const DescribeStation station(node.describe());
    // Answered before the columns are told apart, so the own station's font covers its whole row.
    if (role == Qt::FontRole)
        return ownStationFont(station.gid().toUINT() == GID_Station::gidThisStation().toUINT());
    switch (column) {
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
        // Where the station is no server the displayed cell stays empty, while the number -1
        // places it below any port, 0 included.
        if (role == Qt::EditRole || role == NameRole)
            return station.isServer() ? QVariant(unsigned(station.ipPort())) : QVariant(-1);
        // The client test comes first, so a client whose port is 0 is grey, not red.
        if (role == Qt::BackgroundRole) {
            if (station.isClient())
                return kGrey;
            if (station.ipPort() == 0)
                return kRed;
            return {};
        }
        break;
    case ColumnPing:
        // The effective address is the key here, as in the lambda given to the poll; with the
        // configured one an aliased station would be looked up under an address that was not
        // pinged for it.
        return m_ping->cell(station.realIpAddress(), role);
    case ColumnType:
        if (role == Qt::DisplayRole)
            return station.typeStringTr();
        if (role == Qt::EditRole || role == NameRole)
            return int(station.type());
        break;
    case ColumnRole:
        return levelCell(station.levelAccess(), role);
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
        return checkCell(station.isShowRefusal(), tr("Show"), tr("Hide"), role);
    case ColumnOptions:
        return textCell(station.options(), role);
    case ColumnNote:
        return textCell(station.note(), role);
    default:
        break;
    }
    return {};
}

Qt::ItemFlags StationDescribeModel::recordFlags(const Describe& record, int column, Qt::ItemFlags f) const
{
    const DescribeStation station(record);
    switch (column) {
    case ColumnPort:
        return editableIf(station.isServer(), f);
    // Station 1 is the configuration server, and its type stays fixed.
    case ColumnType:
        return editableIf(station.gid().toUINT() != 1, f);
    // A check box is toggled in the cell without an editor, hence the checkable flag; writeRecord
    // reads the value as a check state.
    case ColumnRefusals:
        return f | Qt::ItemIsUserCheckable;
    default:
        return BaseDescribeModel::recordFlags(record, column, f);
    }
}

bool StationDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    DescribeStation station(record);
    using D = DescribeStation;
    switch (column) {
    case ColumnName:
        station.setName(value.toString());
        return true;
    case ColumnAddress:
        // Entering the same text again must not throw away the poll's result.
        if (value.toString() == station.ipAddress())
            return false;
        // The order matters: realIpAddress() follows the configured address, so the old effective
        // address has to be forgotten before setIpAddress and the new one reset after it.
        m_ping->forget(station.realIpAddress());
        station.setIpAddress(value.toString());
        m_ping->reset(station.realIpAddress());
        return true;
    case ColumnPort:
        return changeField(station, &D::ipPort, &D::setIpPort, quint16(value.toInt()));
    // A value that does not convert to the type enum counts as type 0.
    case ColumnType:
        return changeField(station, &D::type, &D::setType,
                           value.canConvert<D::Type>() ? value.value<D::Type>() : D::Type(0));
    case ColumnRole:
        return changeField(station, &D::levelAccess, &D::setLevelAccess, levelOf(value));
    case ColumnGroup: {
        const GID_UserGroup group = value.canConvert<GID_UserGroup>() ? value.value<GID_UserGroup>() : GID_UserGroup();
        if (group.toUINT() == station.gidUserGroup().toUINT())
            return false;
        station.setGidUserGroup(group);
        return true;
    }
    case ColumnRefusals:
        return changeField(station, &D::isShowRefusal, &D::setShowRefusal, isChecked(value));
    case ColumnOptions:
        return changeOptions(station, &D::options, &D::setOptions, value);
    case ColumnNote:
        return changeField(station, &D::note, &D::setNote, value.toString());
    default:
        return false;
    }
}

bool StationDescribeModel::isPasteAvailable() const
{
    return BaseDescribeModel::isPasteAvailable() && GID_Station(1).isSelf();
}

// Pasting from a file does not depend on the clipboard's content, so only the station is asked.
bool StationDescribeModel::isPasteFromFileAvailable() const { return GID_Station(1).isSelf(); }

QVariant StationDescribeModel::replaceValue(const Describe& record, int column) const
{
    const DescribeStation source(record);
    switch (column) {
    // The address is handed over as configured, not as effective, so the alias of one station is
    // not written into another.
    case ColumnAddress:
        return source.ipAddress();
    case ColumnPort:
        return int(source.ipPort());
    case ColumnType:
        return QVariant::fromValue(source.type());
    case ColumnRole:
        return int(ERTLevelAccess(source.levelAccess()));
    case ColumnGroup:
        return QVariant::fromValue(source.gidUserGroup());
    case ColumnRefusals:
        // These are the numbers of Qt::Checked and Qt::Unchecked, so the value can be read as a
        // check state.
        return source.isShowRefusal() ? 2 : 0;
    case ColumnOptions:
        return source.options();
    case ColumnNote:
        return source.note();
    default:
        return {};
    }
}
