#pragma once
// ControllersRequestMapper: the one request handler of the listener. It splits the path into
// controller, action and argument and offers the request to its controllers in order until one
// takes it; none: 404 "Cannot <method> <path>".
//
// Before any controller sees it, a request is refused when its decoded path has a ".." segment
// (404), or when it would change something (a method other than GET, HEAD and OPTIONS) and carries
// an "Origin" that is neither this server nor an origin a CORS controller of the list allows (403):
// another web site cannot make a browser post here.
//
// A request whose body would go to files is judged before that body is stored (admitsBody): the
// same two refusals, then the controllers in order until one takes it or answers it (an
// authentication controller refuses there what it would refuse anyway), so that nobody stores a
// large body that is then refused.
//
// The list is filled on the device thread before the listener opens and only read afterwards, from
// the connection threads, without a lock. The mapper owns its controllers.
#include "web/http/httprequesthandler.h"
#include "web/httpgate_api.h"

#include <QByteArrayList>
#include <QList>

class Controller;
class QObject;

class HTTPGATE_API ControllersRequestMapper : public HttpRequestHandler {
public:
    explicit ControllersRequestMapper(QObject* startUp = nullptr);
    ~ControllersRequestMapper() override;

    void addController(Controller* controller);
    const QList<Controller*>& controllers() const { return m_controllers; }

    bool service(HttpRequest& request, HttpResponse& response) override;
    bool admitsBody(HttpRequest& request, HttpResponse& response) override;

    // Whether a request of this method and "Origin" may reach the controllers.
    bool originAllowed(const HttpRequest& request) const;

private:
    QList<Controller*> m_controllers;
};
