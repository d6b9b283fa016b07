/*
 * Turns the two configured subnet lists into a yes or no for the peer, and answers the request
 * itself only when that is no.
 */
#include "web/controllers/ipfiltercontroller.h"

#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

IpFilterController::IpFilterController(QObject* parent) : Controller(parent) {}

void IpFilterController::readConfig(const QJsonObject& entry)
{
    Controller::readConfig(entry);
    m_allow = webaddress::parseSubnetList(entry.value(QStringLiteral("allow")));
    m_deny = webaddress::parseSubnetList(entry.value(QStringLiteral("deny")));
}

bool IpFilterController::admits(const QHostAddress& peer) const
{
    if (webaddress::isLoopback(peer))
        return true;
    // A peer in both lists passes here and is then refused by the deny list.
    if (!m_allow.isEmpty() && !webaddress::containsAny(m_allow, peer))
        return false;
    return !webaddress::containsAny(m_deny, peer);
}

bool IpFilterController::service(HttpRequest& request, HttpResponse& response)
{
    const QHostAddress peer = webaddress::normalized(request.getHostAddress());
    const QString text = peer.toString();
    trace(text);
    // False with the response untouched means admitted; true, below, means the refusal has been
    // written.
    if (admits(peer))
        return false;
    trace(QStringLiteral("Forbidden:"), text, webtrace::kWarn);
    response.writeForbidden(m_message);
    return true;
}
