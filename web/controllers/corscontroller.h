#pragma once
// CORSController: cross-origin answers for the origins it is configured with, and nothing for any
// other. `origin` lists the allowed origins, separated by commas ("https://scada.example:8443");
// "*" allows every origin for reading (and is sent as "*"). An origin a request sends is never
// echoed unless the list names it, so a site that is not listed cannot read answers meant for
// this server's own pages. Pre-flight requests (OPTIONS) are answered here (200, no body); other
// requests go on with the headers set. Not bound to a route: it acts on every request offered to it.
#include "web/controller.h"

class HTTPGATE_API CORSController : public Controller {
    Q_OBJECT
    Q_CLASSINFO("info", "Заголовки CORS для разрешённых источников")
    Q_PROPERTY(QByteArray origin MEMBER m_origin)
public:
    Q_INVOKABLE explicit CORSController(QObject* parent = nullptr);

    bool service(HttpRequest& request, HttpResponse& response) override;
    // Whether the list names `origin` (a "*" entry does not count: it never allows writes).
    bool allows(const QByteArray& origin) const;

private:
    QByteArray m_origin;
};
