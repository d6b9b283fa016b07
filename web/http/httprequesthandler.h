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
    // Called once the headers of a request whose body goes to files (a multipart form) are read,
    // before any byte of that body is stored: false when the handler has answered the request
    // already (it would refuse it whatever the body holds); the connection then closes without
    // reading the body. The request has its method, path, headers and peer address, no parameters
    // yet. The base admits every body.
    virtual bool admitsBody(HttpRequest& request, HttpResponse& response);
};
