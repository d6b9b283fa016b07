/*
 * Parses subnet texts and tests peer addresses against them. Parsed items and peers both go
 * through normalized(), so that contains() compares like with like. An item that does not parse
 * stays in its list with its text, marked invalid, and matches nothing.
 */
#include "web/addressmatch.h"

#include <QJsonArray>

namespace webaddress {

Subnet parseSubnet(const QString& text)
{
    Subnet subnet;
    const QString item = text.trimmed();
    subnet.text = text;
    if (item.isEmpty())
        return subnet;
    subnet.net = QHostAddress::parseSubnet(item);
    subnet.valid = !subnet.net.first.isNull() && subnet.net.second >= 0;
    if (!subnet.valid) {
        // A bare address is a subnet of one address.
        QHostAddress address;
        if (address.setAddress(item)) {
            address = normalized(address);
            subnet.net = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
            subnet.valid = true;
        }
    } else {
        subnet.net.first = normalized(subnet.net.first);
    }
    return subnet;
}

QList<Subnet> parseSubnetList(const QJsonValue& value)
{
    QList<Subnet> list;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            list.append(parseSubnet(item.toString()));
    } else if (value.isString()) {
        for (const QString& item : value.toString().split(QLatin1Char(',')))
            list.append(parseSubnet(item));
    }
    return list;
}

QHostAddress normalized(const QHostAddress& peer)
{
    if (peer.protocol() == QAbstractSocket::IPv6Protocol) {
        bool ok = false;
        const quint32 v4 = peer.toIPv4Address(&ok);
        if (ok)
            return QHostAddress(v4);
    }
    QHostAddress plain = peer;
    // A link-local peer can carry its interface, as in "fe80::1%eth0"; without the scope it
    // compares equal to a listed "fe80::1".
    plain.setScopeId(QString());
    return plain;
}

bool isLoopback(const QHostAddress& peer) { return normalized(peer).isLoopback(); }

bool contains(const Subnet& subnet, const QHostAddress& peer)
{
    if (!subnet.valid)
        return false;
    const QHostAddress address = normalized(peer);
    if (address.protocol() != subnet.net.first.protocol())
        return false;
    return address.isInSubnet(subnet.net);
}

bool containsAny(const QList<Subnet>& subnets, const QHostAddress& peer)
{
    for (const Subnet& subnet : subnets)
        if (contains(subnet, peer))
            return true;
    // An empty list lands here, so it matches no peer.
    return false;
}

QString toText(const Subnet& subnet)
{
    if (!subnet.valid)
        return subnet.text;
    return subnet.net.first.toString() + QLatin1Char('/') + QString::number(subnet.net.second);
}

} // namespace webaddress
