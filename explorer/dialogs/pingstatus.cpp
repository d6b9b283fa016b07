#include "explorer/dialogs/pingstatus.h"

#include "core/types/network.h"

#include <QCoreApplication>

QString PingStatus::toString(int value)
{
    switch (value) {
    case NotAvailable:
        return QCoreApplication::translate("PingStatus", "Not available");
    case InProgress:
        return QCoreApplication::translate("PingStatus", "In progress...");
    case Pinged:
        return QCoreApplication::translate("PingStatus", "Pinged");
    case DoesNotPing:
        return QCoreApplication::translate("PingStatus", "Does not ping");
    default:
        return QString();
    }
}

QIcon PingStatus::icon(int value)
{
    switch (value) {
    case NotAvailable:
        return QIcon(QStringLiteral(":/Resources/cancel_gray.png"));
    case InProgress:
        return QIcon(QStringLiteral(":/Resources/ball_gray.png"));
    case Pinged:
        return QIcon(QStringLiteral(":/Resources/ball_blue.png"));
    case DoesNotPing:
        return QIcon(QStringLiteral(":/Resources/ball_red.png"));
    default:
        return QIcon();
    }
}

PingHostStatus pingHostStatus(const QString& address)
{
    return PingHostStatus(address, PingStatus(pingHost(address) ? PingStatus::Pinged
                                                                 : PingStatus::DoesNotPing));
}

void collectPingStatus(QList<PingHostStatus>& result, const PingHostStatus& status)
{
    result.append(status);
}
