#pragma once
// Addresses of peers against subnet lists ("198.51.100.0/24", a bare address, "a.b.c.d/255.255.255.0",
// IPv6 forms alike), as the address filter and the accounts' automatic login read them.
//
// A peer is judged by the address it really has: an IPv4 address mapped into IPv6 (a client of a
// dual-stack listener) is read as that IPv4 address; "::1" and 127.0.0.0/8 are loopback; any other
// IPv6 address matches IPv6 items only (never 0.0.0.0 items).
#include "web/httpgate_api.h"

#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QPair>

namespace webaddress {

struct Subnet {
    QPair<QHostAddress, int> net;
    bool valid = false;
    QString text; // as written
};

// An item of a list; an invalid one (the empty text included) matches nothing.
HTTPGATE_API Subnet parseSubnet(const QString& text);
// A JSON array of texts, or one text of items separated by commas; anything else is empty.
HTTPGATE_API QList<Subnet> parseSubnetList(const QJsonValue& value);
// The address a peer is judged by (a mapped IPv4 address as IPv4).
HTTPGATE_API QHostAddress normalized(const QHostAddress& peer);
HTTPGATE_API bool isLoopback(const QHostAddress& peer);
HTTPGATE_API bool contains(const Subnet& subnet, const QHostAddress& peer);
HTTPGATE_API bool containsAny(const QList<Subnet>& subnets, const QHostAddress& peer);
// "a.b.c.d/prefix" (or the IPv6 form) of a valid item, for writing it back; an invalid one as written.
HTTPGATE_API QString toText(const Subnet& subnet);

} // namespace webaddress
