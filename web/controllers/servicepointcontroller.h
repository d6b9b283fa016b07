#pragma once
// ServicepointController: passes the requests of its route on to the HTTP face of the station's
// service point router ("http://<integration server host or server address>:<its port>", the port
// 10003 until the project sets another) and answers with what the router answers, decoded from
// Windows-1251. The router gets the method and body only, never the browser's headers.
//
// Who may: any account for GET and HEAD, an account allowed to write for every other method;
// others get 403. The target is the request's raw target, which must begin with "/" (an absolute
// form would name another host). A router that does not answer within 3 s (scaled) gives 408, one
// that cannot be reached 404 with the error text. The wait runs on the connection's own thread.
#include "web/controller.h"

class HTTPGATE_API ServicepointController : public Controller {
    Q_OBJECT
public:
    explicit ServicepointController(QObject* parent = nullptr);
    ~ServicepointController() override;

    bool service(HttpRequest& request, HttpResponse& response) override;
    QString baseAddress() const { return m_base; }

private:
    QString m_base;
};
