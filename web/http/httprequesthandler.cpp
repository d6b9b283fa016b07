/*
 * Supplies what a handler gets when it overrides nothing: service() logs the request line and
 * sends the 501 text as the last part, which completes the answer, and admitsBody() lets the body
 * through.
 */
#include "web/http/httprequesthandler.h"

#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

#include <QtDebug>

HttpRequestHandler::~HttpRequestHandler() = default;

bool HttpRequestHandler::service(HttpRequest& request, HttpResponse& response)
{
    qCritical("HttpRequestHandler: you need to override the service() function");
    qDebug("HttpRequestHandler: request=%s %s %s", request.getMethod().constData(), request.getPath().constData(),
           request.getVersion().constData());
    response.setStatus(501, "not implemented");
    response.write("501 not implemented", true);
    return false;
}

bool HttpRequestHandler::admitsBody(HttpRequest&, HttpResponse&) { return true; }
