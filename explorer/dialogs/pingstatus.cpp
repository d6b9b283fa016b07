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
    case NotPinged:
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
    case NotPinged:
        return QIcon(QStringLiteral(":/Resources/ball_red.png"));
    default:
        return QIcon();
    }
}

PingHostStatus pingHostStatus(QString address)
{
    const bool answered = isValidIpAddress(address) && pingHost(address);
    return PingHostStatus(address, PingStatus(answered ? PingStatus::Pinged : PingStatus::NotPinged));
}

void appendPingStatus(QList<PingHostStatus>& result, const PingHostStatus& status)
{
    result.append(status);
}
