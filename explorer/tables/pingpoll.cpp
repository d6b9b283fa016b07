#include "explorer/tables/pingpoll.h"

#include "widgets/describe/abstractdescribemodel.h"

#include "core/types/corelog.h"
#include "core/types/network.h"
#include "platform/win/time.h"

#include <QColor>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

PingPoll::PingPoll(AbstractDescribeModel* model, int column, std::function<QString(const Describe&)> address)
    : QObject(model), m_model(model), m_column(column), m_address(std::move(address)), m_timer(new QTimer(this))
{
    connect(&m_watcher, &QFutureWatcher<PingHostStatus>::finished, this, &PingPoll::finished);
    connect(m_timer, &QTimer::timeout, this, &PingPoll::poll);
    connect(model, &AbstractDescribeModel::initializeFinished, this, &PingPoll::poll);
    m_timer->start(int(win::scaled(kPeriodMs)));
}

QVariant PingPoll::cell(const QString& address, int role) const
{
    const int s = state(address);
    switch (role) {
    case Qt::DisplayRole:
    case AbstractDescribeModel::NameRole:
        return PingStatus::toString(s);
    case Qt::DecorationRole:
        return PingStatus::icon(s);
    case Qt::ToolTipRole:
        return s == PingStatus::NotAvailable ? tr("IP address %1 is not valid").arg(address.toHtmlEscaped())
                                             : tr("Ping %1").arg(address.toHtmlEscaped());
    case Qt::BackgroundRole:
        if (s == PingStatus::NotAvailable)
            return QColor(240, 240, 240);
        if (s == PingStatus::Pinged)
            return QColor(204, 230, 255);
        if (s == PingStatus::NotPinged)
            return QColor(255, 211, 211);
        return {};
    default:
        return {};
    }
}

QString PingPoll::header() const { return tr("Ping") + QStringLiteral(" (%1)").arg(m_cycles); }

PingPoll::~PingPoll()
{
    m_timer->stop();
    m_watcher.cancel();
    m_watcher.waitForFinished();
}

void PingPoll::poll()
{
    if (m_watcher.isRunning()) {
        ulvoWarning("PingPoll::poll") << "Ping host is running";
        return;
    }
    QStringList hosts;
    QSet<QString> seen;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex cell = m_model->index(row, m_column);
        const Describe record = cell.data(AbstractDescribeModel::DescribeRole).value<Describe>();
        if (record.isNull())
            continue;
        const QString address = m_address(record);
        int& state = m_states[address];
        if (isValidIpAddress(address)) {
            if (!seen.contains(address)) {
                seen.insert(address);
                hosts << address;
            }
            if (state == PingStatus::None) {
                state = PingStatus::InProgress;
                emit m_model->dataChanged(cell, cell);
            }
        } else if (state != PingStatus::NotAvailable) {
            state = PingStatus::NotAvailable;
            emit m_model->dataChanged(cell, cell);
        }
    }
    if (hosts.isEmpty())
        return;
    m_lastPinged = hosts;
    m_watcher.setFuture(QtConcurrent::mapped(hosts, pingHostStatus));
}

void PingPoll::finished()
{
    if (m_watcher.isCanceled())
        return;
    QList<PingHostStatus> result;
    for (const PingHostStatus& pair : m_watcher.future().results())
        appendPingStatus(result, pair);
    bool changed = false;
    for (const PingHostStatus& pair : qAsConst(result)) {
        if (state(pair.first) != pair.second.value()) {
            m_states.insert(pair.first, pair.second.value());
            changed = true;
        }
    }
    const int rows = m_model->rowCount();
    if (changed && rows > 0)
        emit m_model->dataChanged(m_model->index(0, m_column), m_model->index(rows - 1, m_column));
    ++m_cycles;
    emit m_model->headerDataChanged(Qt::Horizontal, m_column, m_column);
}
