#pragma once
// HttpRequestHandler: what a connection handler calls for every complete request. The request
// mapper and every controller derive from it. `service` runs on the connection handlers' threads,
// several at once.
#include "web/httpgate_api.h"

class HttpRequest;
class HttpResponse;

class HTTPGATE_API HttpRequestHandler {
public:
    virtual ~HttpRequestHandler();
    // The base answers 501 "not implemented" and returns false. The connection handler ignores
    // the result.
    virtual bool service(HttpRequest& request, HttpResponse& response);
};
