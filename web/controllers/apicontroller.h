#pragma once
// ApiController: the JSON interface over the project (route "api"):
//   /api/consts                          "var api=" + the enumerations pages use
//   /api/count/<kind>                    {"count": n}
//   /api/list/<kind>?begin=&count=       a page of records; /api/listType?type=&begin=&count=
//   /api/parameter/<gid> | ?begin=&len=  one parameter's JSON form, or a page of records
//   /api/folders[/<id>]                  the folder tree, or one folder's children
//   /api/event/<gid>                     GET the last value; POST ?value=&time=&state= writes one
//   /api/history/<gid>?from=&to=&format=, /api/historyRange/<gid>?range=a,b, /api/storage/<gid>?from=
//                                        history as JSON ([time, value, state]...), "bin" (13 bytes
//                                        an event) or "html"; a time that is no number answers
//                                        400, one past the year 9999 stands for its end
//   /api/application/update|restart      posts "TyvelaUpdate" to the host's main window
//
// Writing a value needs an account allowed to write (Controller::mayWrite, else 403); the
// administrative commands need the role "admin" (403) and POST (405).
//
// Threads: actions run on the connection handlers' threads, several at once. History and event
// requests make a value source on the handler thread and wait for it in a local event loop (10 s
// and 3 s, scaled by the process's time scale); the waiting request holds its handler thread.
#include "web/controller.h"

#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#endif

#include <QDateTime>

#include <memory>

namespace webpages {
class ParameterPages;
}

class HTTPGATE_API ApiController : public Controller {
    Q_OBJECT
    Q_CLASSINFO("info", "REST-API service")
public:
    explicit ApiController(ulvo::ITracePage* startUpPage = nullptr, QObject* parent = nullptr);
    ~ApiController() override;
    using QObject::event;

    Q_INVOKABLE void consts(HttpRequest& req, HttpResponse& resp);
    Q_INVOKABLE void storage(HttpRequest& req, HttpResponse& resp, GID_Par arg, QDateTime from, QDateTime to,
                             QString format);
    Q_INVOKABLE void history(HttpRequest& req, HttpResponse& resp, GID_Par arg, TimeUlvo from, TimeUlvo to,
                             QString format);
    Q_INVOKABLE void historyRange(HttpRequest& req, HttpResponse& resp, GID_Par arg, TimeUlvoRange range,
                                  QString format);
    Q_INVOKABLE void event(HttpRequest& req, HttpResponse& resp, GID_Par arg, QString value, TimeUlvo time,
                           StateObject state);
    Q_INVOKABLE void folders(HttpRequest& req, HttpResponse& resp, QString arg);
    Q_INVOKABLE void application(HttpRequest& req, HttpResponse& resp, QString arg);
    Q_INVOKABLE void count(HttpRequest& req, HttpResponse& resp, QString arg);
    Q_INVOKABLE void list(HttpRequest& req, HttpResponse& resp, QString arg, int begin, int count);
    Q_INVOKABLE void listType(HttpRequest& req, HttpResponse& resp, int type, int begin, int count);
    Q_INVOKABLE void parameter(HttpRequest& req, HttpResponse& resp, QString arg, int begin, int len);
    Q_INVOKABLE void parameters(HttpRequest& req, HttpResponse& resp);

    // The text of /api/consts (built once per process).
    static const QByteArray& constsText();

protected:
    bool typingAgruments(const QString& text, int type, QVariant& value) override;

private:
    // The history of `arg` in `range`, in the form `format` names (the three actions' answer).
    void answerHistory(HttpResponse& resp, const GID_Par& arg, const TimeUlvoRange& range, const QString& format);

    // The parameter list's pages, kept while their records stay as they are.
    std::unique_ptr<webpages::ParameterPages> m_parameterPages;
};
