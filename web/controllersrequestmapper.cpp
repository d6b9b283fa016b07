/*
 * Runs the two passes over a request: admitsBody before a body is stored, and service for the
 * answer itself. Both decode the path inside the request, test it, test the Origin, and only then
 * walk m_controllers in the order addController appended them. service stops at the first
 * controller that returns true, admitsBody at the first verdict other than Pass, so the order of
 * the list decides who answers.
 */
#include "web/controllersrequestmapper.h"

#include "web/controller.h"
#include "web/controllers/corscontroller.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

#include <QSslSocket>
#include <QUrl>

ControllersRequestMapper::ControllersRequestMapper(QObject*) {}

ControllersRequestMapper::~ControllersRequestMapper()
{
    for (Controller* controller : qAsConst(m_controllers))
        delete controller;
    m_controllers.clear();
}

void ControllersRequestMapper::addController(Controller* controller)
{
    // A null is dropped here, because the loops over the list call their entries without a test.
    if (controller)
        m_controllers.append(controller);
}

bool ControllersRequestMapper::originAllowed(const HttpRequest& request) const
{
    const QByteArray method = request.getMethod();
    if (method == "GET" || method == "HEAD" || method == "OPTIONS")
        return true;
    const QList<QByteArray> origins = request.getHeaders("Origin");
    if (origins.isEmpty())
        return true; // not a browser's cross-site request
    // Each Origin header has to pass by itself; one good value does not cover a second one. An
    // Origin of "null" has no scheme and so is never this server: only a CORS controller can let
    // it through.
    for (const QByteArray& origin : origins) {
        const QUrl url(QString::fromUtf8(origin));
        const QByteArray host = request.getHeader("Host");
        // The page came from this server: its origin is the scheme and the Host the request names.
        const bool same = !host.isEmpty() && url.isValid() &&
                          (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
                          url.path().isEmpty() &&
                          (url.host() + (url.port() >= 0 ? QLatin1Char(':') + QString::number(url.port()) : QString()))
                                  .compare(QString::fromUtf8(host), Qt::CaseInsensitive) == 0;
        bool configured = false;
        for (Controller* controller : m_controllers)
            if (auto* cors = qobject_cast<CORSController*>(controller))
                configured = configured || cors->allows(origin);
        if (!same && !configured)
            return false;
    }
    return true;
}

bool ControllersRequestMapper::service(HttpRequest& request, HttpResponse& response)
{
    request.decodePathAsController();
    if (request.hasUnsafePath()) {
        response.writeNotFound(QByteArray());
        return true;
    }
    if (!originAllowed(request)) {
        response.writeForbidden(QByteArray());
        return true;
    }
    for (Controller* controller : qAsConst(m_controllers))
        if (controller->service(request, response))
            return true;
    // Method and path come from the client and go into the page, hence the escaping.
    response.writeNotFound(HttpResponse::htmlEscape("Cannot " + request.getMethod() + ' ' + request.getPath()));
    return true;
}

bool ControllersRequestMapper::admitsBody(HttpRequest& request, HttpResponse& response)
{
    request.decodePathAsController();
    if (request.hasUnsafePath()) {
        response.writeNotFound(QByteArray());
        return false;
    }
    if (!originAllowed(request)) {
        response.writeForbidden(QByteArray());
        return false;
    }
    for (Controller* controller : qAsConst(m_controllers)) {
        switch (controller->screenBody(request, response)) {
        case Controller::BodyVerdict::Pass:
            // Goes on with the for loop, to the next controller.
            continue;
        case Controller::BodyVerdict::Take:
            return true;
        case Controller::BodyVerdict::Refused:
            return false;
        }
    }
    return true;
}
