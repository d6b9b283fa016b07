/*
 * Feeds the connection table from a list of connections, or of clients when the list is another
 * one, and turns cell edits back into record changes. initializeRoot() puts the rows under the
 * root, recordData() answers the view cell by cell from the row's record, and writeRecord() takes
 * the three editable values. Reachability is kept apart in the PingPoll object, which supplies
 * both the cells and the heading of the ping column.
 */
#include "explorer/tables/connectionmodel.h"

#include "explorer/tables/pingpoll.h"

#include "core/lists/describeconnectionlist.h"
#include "core/model/describeconnection.h"
#include "core/types/network.h"

#include <QColor>
#include <QCoreApplication>
#include <QHostAddress>

namespace {

constexpr int kRightCentred = int(Qt::AlignRight | Qt::AlignVCenter);

} // namespace

// The poll gets a function that pulls the address out of a record, so it needs no knowledge of
// connections. The column titles are only marked for translation here and must stand in the order
// of the Column enum, whose values index them.
ConnectionDescribeModel::ConnectionDescribeModel(const GID_List& list, QObject* parent)
    : BaseDescribeModel(parent),
      m_list(list),
      m_ping(new PingPoll(this, 6, [](const Describe& record) { return DescribeConnection(record).ipAddress(); }))
{
    setOwnColumns({QT_TR_NOOP("Type"), QT_TR_NOOP("IP address"), QT_TR_NOOP("IP port"), QT_TR_NOOP("Ping"),
                   QT_TR_NOOP("Received"), QT_TR_NOOP("Send"), QT_TR_NOOP("Test"), QT_TR_NOOP("Silent"),
                   QT_TR_NOOP("Last error")});
    setEditableColumns({ColumnAddress, ColumnPort});
}

// The poll (a child) waits for a running cycle before the model's rows go.
ConnectionDescribeModel::~ConnectionDescribeModel() { delete m_ping; }

// The division for KB drops the remainder: 1536 bytes give "1 KB" and 1048575 give "1023 KB". From
// 1048576 on the value is fractional, so 1572864 bytes read "1.5 MB".
QString ConnectionDescribeModel::formatBytes(unsigned int bytes)
{
    if (bytes < 1048576u)
        return QCoreApplication::translate("QObject", "%1 KB").arg(bytes / 1024u);
    return QCoreApplication::translate("QObject", "%1 MB").arg(bytes / 1048576.0, 0, 'g', 3);
}

void ConnectionDescribeModel::initializeRoot()
{
    if (m_list == GID_List::gidListConnection()) {
        // The reference taken here keeps the filter alive for the length of the call, and
        // Release() gives it back afterwards. The base class finishes the job once the rows are in
        // place.
        auto* filter = new DescribeConnectionList::FilterWithoutClientIncomingServer;
        filter->AddRef();
        appendListConnection(rootItem(), m_list, filter);
        filter->Release();
    } else {
        appendListClient(rootItem(), m_list, nullptr);
    }
    BaseDescribeModel::initializeRoot();
}

QVariant ConnectionDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == ColumnPing && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_ping->header();
    return BaseDescribeModel::headerData(section, orientation, role);
}

QVariant ConnectionDescribeModel::recordData(NodeModelDescribe& node, int column, int role) const
{
    const DescribeConnection c(node.describe());
    // The row of the station this program runs on gets its own font, whichever column asks.
    if (role == Qt::FontRole)
        return ownStationFont(c.gid().toUINT() == GID_Station::gidThisStation().toUINT());
    // The range test relies on Received, Sent, Test and Silent being neighbours in the enum.
    if (role == Qt::TextAlignmentRole && column >= ColumnReceived && column <= ColumnSilent)
        return kRightCentred;
    switch (column) {
    case ColumnId:
        if (role == Qt::DisplayRole)
            return c.gid().toString();
        if (role == NameRole)
            return c.gid().toUINT();
        break;
    case ColumnType:
        if (role == Qt::DisplayRole)
            return c.typeStringTr();
        if (role == Qt::DecorationRole)
            return c.typeIcon();
        if (role == Qt::EditRole || role == NameRole)
            return int(c.type());
        break;
    case ColumnAddress:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return c.ipAddress();
        if (role == Qt::ForegroundRole && !isValidIpAddress(c.ipAddress()))
            return QColor(Qt::red);
        if (role == NameRole)
            return isValidIpAddress(c.ipAddress()) ? QHostAddress(c.ipAddress()).toIPv4Address() : 0u;
        break;
    case ColumnPort:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole)
            return unsigned(c.ipPort());
        break;
    case ColumnPing:
        return m_ping->cell(c.ipAddress(), role);
    case ColumnReceived:
        if (role == Qt::DisplayRole)
            return formatBytes(c.receivedBytes());
        if (role == NameRole)
            return c.receivedBytes();
        break;
    case ColumnSent:
        if (role == Qt::DisplayRole)
            return formatBytes(c.sentBytes());
        if (role == NameRole)
            return c.sentBytes();
        break;
    case ColumnTest:
        if (role == Qt::DisplayRole)
            return QString::number(c.testMessages());
        if (role == NameRole)
            return c.testMessages();
        break;
    case ColumnSilent:
        if (role == Qt::DisplayRole)
            return tr("%1 sec.").arg(c.durationSilent());
        if (role == NameRole)
            return c.durationSilent();
        break;
    case ColumnLastError:
        if (role == Qt::DisplayRole || role == NameRole)
            return c.lastError();
        break;
    default:
        break;
    }
    return {};
}

bool ConnectionDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    // The cases must match the columns declared editable in the constructor, plus the name;
    // another column is refused with false. The port is narrowed to 16 bits, which loses nothing
    // for the 1 to 65535 that the view's editor is limited to.
    DescribeConnection c(record);
    using D = DescribeConnection;
    switch (column) {
    case ColumnName:
        c.setName(value.toString());
        return true;
    case ColumnAddress:
        return changeField(c, &D::ipAddress, &D::setIpAddress, value.toString());
    case ColumnPort:
        return changeField(c, &D::ipPort, &D::setIpPort, quint16(value.toInt()));
    default:
        return false;
    }
}
