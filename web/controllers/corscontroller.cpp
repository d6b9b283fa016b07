#include "web/controllers/corscontroller.h"

#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

CORSController::CORSController(QObject* parent) : Controller(parent) {}

bool CORSController::allows(const QByteArray& origin) const
{
    for (const QByteArray& item : m_origin.split(',')) {
        const QByteArray entry = item.trimmed();
        if (!entry.isEmpty() && entry != "*" && entry.compare(origin, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CORSController::service(HttpRequest& request, HttpResponse& response)
{
    const QList<QByteArray> origins = request.getHeaders("Origin");
    QByteArray allowed;
    for (const QByteArray& origin : origins) {
        if (allows(origin)) {
            allowed = origin;
            break;
        }
    }
    if (allowed.isEmpty() && !origins.isEmpty()) {
        for (const QByteArray& item : m_origin.split(','))
            if (item.trimmed() == "*")
                allowed = "*";
    }
    if (!allowed.isEmpty()) {
        response.setHeader("Access-Control-Allow-Origin", allowed);
        response.setHeader("Vary", QByteArray("Origin"));
        if (request.hasHeader("Access-Control-Request-Headers"))
            response.setHeader("Access-Control-Allow-Headers", request.getHeaders("Access-Control-Request-Headers").last());
        if (request.hasHeader("Access-Control-Request-Method"))
            response.setHeader("Access-Control-Allow-Methods", request.getHeaders("Access-Control-Request-Method").last());
    }
    return request.getMethod() == "OPTIONS";
}
