#pragma once
// IpFilterController: refuses requests by the client's address. "allow" and "deny" of its
// "handlers" entry (arrays of subnets or one text of comma-separated subnets) are the lists;
// loopback is always admitted; with a non-empty allow list only its subnets are admitted; the
// deny list refuses. A refused client gets 403 with `message` (text/html), or "403 Forbidden" when
// the message is empty. Addresses are read as addressmatch.h says. Not bound to a route.
#include "web/addressmatch.h"
#include "web/controller.h"

class HTTPGATE_API IpFilterController : public Controller {
    Q_OBJECT
    Q_CLASSINFO("info", "Фильтрация входящих запросов по IP адресу")
    Q_PROPERTY(QByteArray message MEMBER m_message)
public:
    Q_INVOKABLE explicit IpFilterController(QObject* parent = nullptr);

    void readConfig(const QJsonObject& entry) override;
    bool service(HttpRequest& request, HttpResponse& response) override;
    bool admits(const QHostAddress& peer) const;

private:
    QByteArray m_message;
    QList<webaddress::Subnet> m_allow;
    QList<webaddress::Subnet> m_deny;
};
