#include "explorer/tables/connectionmodel.h"

#include "explorer/tables/pingpoll.h"

#include "core/lists/describeconnectionlist.h"
#include "core/model/describeconnection.h"
#include "core/types/network.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QHostAddress>

namespace {

const QColor kGrey(240, 240, 240);
const QColor kRed(255, 211, 211);
const QColor kBlue(204, 230, 255);
constexpr int kRightCentred = int(Qt::AlignRight | Qt::AlignVCenter);

} // namespace

ConnectionDescribeModel::ConnectionDescribeModel(const GID_List& list, QObject* parent)
    : BaseDescribeModel(parent),
      m_list(list),
      m_ping(new PingPoll(this, 6, [](const Describe& record) { return DescribeConnection(record).ipAddress(); }))
{
}

// The poll (a child) waits for a running cycle before the model's rows go.
ConnectionDescribeModel::~ConnectionDescribeModel() { delete m_ping; }

QString ConnectionDescribeModel::formatBytes(unsigned int bytes)
{
    if (bytes < 1048576u)
        return QCoreApplication::translate("QObject", "%1 KB").arg(bytes / 1024u);
    return QCoreApplication::translate("QObject", "%1 MB").arg(bytes / 1048576.0, 0, 'g', 3);
}

int ConnectionDescribeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

void ConnectionDescribeModel::initializeRoot()
{
    if (m_list == GID_List::gidListConnection()) {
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
    const QVariant frame = BaseDescribeModel::headerData(section, orientation, role);
    if (frame.isValid() || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return frame;
    switch (section) {
    case ColumnType:
        return tr("Type");
    case ColumnAddress:
        return tr("IP address");
    case ColumnPort:
        return tr("IP port");
    case ColumnPing:
        return tr("Ping") + QStringLiteral(" (%1)").arg(m_ping->cycles());
    case ColumnReceived:
        return tr("Received");
    case ColumnSent:
        return tr("Send");
    case ColumnTest:
        return tr("Test");
    case ColumnSilent:
        return tr("Silent");
    case ColumnLastError:
        return tr("Last error");
    default:
        return {};
    }
}

QVariant ConnectionDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return {};
    const DescribeConnection c(node->describe());
    if (role == Qt::FontRole) {
        if (c.gid().toUINT() != GID_Station::gidThisStation().toUINT())
            return {};
        QFont font = QApplication::font();
        font.setBold(true);
        return font;
    }
    const int column = index.column();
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
    case ColumnPing: {
        const int s = m_ping->state(c.ipAddress());
        switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return PingStatus::toString(s);
        case Qt::DecorationRole:
            return PingStatus::icon(s);
        case Qt::ToolTipRole:
            return s == PingStatus::NotAvailable ? tr("IP address %1 is not valid").arg(c.ipAddress().toHtmlEscaped())
                                                 : tr("Ping %1").arg(c.ipAddress().toHtmlEscaped());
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
    return BaseDescribeModel::data(index, role);
}

Qt::ItemFlags ConnectionDescribeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDescribeModel::flags(index);
    if (index.isValid() && (index.column() == ColumnAddress || index.column() == ColumnPort))
        f |= Qt::ItemIsEditable;
    return f;
}

bool ConnectionDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (BaseDescribeModel::setData(index, value, role))
        return true;
    if (!index.isValid() || index.row() < 0 || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    DescribeConnection c(node->describe());
    switch (index.column()) {
    case ColumnName:
        if (value.toString() == node->name())
            return false;
        c.setName(value.toString());
        break;
    case ColumnAddress:
        if (value.toString() == c.ipAddress())
            return false;
        c.setIpAddress(value.toString());
        break;
    case ColumnPort: {
        const quint16 port = quint16(value.toInt());
        if (port == c.ipPort())
            return false;
        c.setIpPort(port);
        break;
    }
    default:
        return false;
    }
    if (!updateDescribe(c))
        return false;
    emit dataChanged(index, index);
    return true;
}
