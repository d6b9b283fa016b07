#pragma once
// Controller: the base of every web-server controller, of the library and of plug-ins.
//
// A controller answers the HTTP requests whose first path segment equals its route (letter case
// ignored; route "/" takes every request) by calling one of its invokable methods, the action,
// chosen by the second segment ("index" when there is none):
//
//     class NotesController : public Controller {
//         Q_OBJECT
//     public:
//         Q_INVOKABLE void list(HttpRequest& req, HttpResponse& resp, int begin, QString arg);
//     };
//
// GET /notes/list/abc?begin=5 calls list with begin 5 and arg "abc" (the rest of the path, else the
// request parameter "arg"); other parameters take the request parameter of their name, typed by
// typingAgruments. Settings come from the controller's "handlers" entry of "web.json" into its Qt
// properties (readConfig). Socket.io actions are invokable methods with the parameters
// (QWebSocket*, QJsonValue&); the channel calls them on the device thread and emitData pushes
// events to websocket clients there.
//
// Threads: service, execute and the file writers run on the connection handlers' threads, several
// at once; the base keeps no per-request state. readConfig, start and stop run on the device
// thread. Actions that change anything on the server (saving settings, writing files) ask
// mayWrite first.
#include "web/http/httprequesthandler.h"
#include "web/httpgate_api.h"
#include "web/iserver.h"
#include "web/webtrace.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <mutex>

class HttpRequest;
class HttpResponse;
class QJsonArray;
class QWebSocket;

// Reads the properties of `object` from the keys of `json` of the same names (every property but
// "objectName" when `all`, else only the class's own), converted by the property's type.
HTTPGATE_API void readPropertiesFromJson(const QJsonObject& json, QObject* object, bool all = true);

class HTTPGATE_API Controller : public QObject, public HttpRequestHandler, public ITracer {
    Q_OBJECT
    Q_PROPERTY(QString route READ route WRITE setRoute)
public:
    static const char* const cDefaultMethod; // "index"
    static const char* const actionArgName;  // "arg"

    explicit Controller(QObject* parent = nullptr);
    ~Controller() override;

    QString route() const { return m_route; }
    void setRoute(const QString& route) { m_route = route; }
    // The class name without "Controller", in lower case (FileManagerController: filemanager).
    void setDefaultRoute();
    IServer* server() const { return m_server; }
    void setServer(IServer* server) { m_server = server; }

    bool service(HttpRequest& request, HttpResponse& response) override;

    // What the controller says of a request whose body would go to files, before it is stored
    // (the request mapper asks the controllers in order): Pass leaves it to the next ones, Take
    // means this controller serves it (the body is then read), Refused that the controller has
    // answered it and no body would change that. The base takes the requests of its route.
    enum class BodyVerdict { Pass, Take, Refused };
    virtual BodyVerdict screenBody(HttpRequest& request, HttpResponse& response);

    virtual void start();
    virtual void stop();
    virtual void readConfig(const QJsonObject& entry);
    virtual void ioClientConnected(QWebSocket* client);
    virtual void ioClientDisconnected(QWebSocket* client);
    virtual void appendViewLink(QJsonArray& links);

    // Whether the request may change the server: it passed an authentication controller as an
    // account whose role that controller allows to write. Without one in front nothing may.
    static bool mayWrite(const HttpRequest& request);
    // Whether the request belongs to an account (not anonymous, not unauthenticated).
    static bool hasAccount(const HttpRequest& request);
    // Whether a path or argument from a request stays below the folder it is joined to: no ".."
    // segment, no NUL, no backslash.
    static bool isSafeRelative(const QString& path);
    // A redirect target made from a request path: leading slashes collapse to one, so the
    // browser never reads it as another host.
    static QByteArray localRedirect(const QByteArray& path);

    // The socket.io frame texts of an event (see emitData).
    QString msgPack(const QString& event, const QJsonValue& data) const;
    QString msgPackPreBin(const QString& event, QJsonObject& data) const;

protected:
    bool isMyRequest(const HttpRequest& request, HttpResponse& response) const;
    virtual bool execute(const HttpRequest& request, HttpResponse& response);
    virtual bool typingAgruments(const QString& text, int type, QVariant& value);

    // One named event to websocket clients of the controller's namespace (device thread only).
    void emitData(const QString& event, const QJsonValue& data, QWebSocket* client);
    void emitData(const QString& event, const QJsonValue& data, QSet<QWebSocket*>& clients);
    void emitData(const QString& event, const QByteArray& bytes, QWebSocket* client, QJsonObject& data);
    void emitData(const QString& event, const QByteArray& bytes, QSet<QWebSocket*>& clients, QJsonObject& data);
    // A binary event whose text frame is already built as msgPackPreBin builds it, then its
    // attachment (for events sent to many subscriptions, whose frames differ only in a member).
    void emitBinaryFrames(const QString& text, const QByteArray& bytes, QWebSocket* client);

    // The file `name` from the project www folder, else the application's, cached 3600 s; 404
    // and false when neither holds it (or the name would leave the folder).
    bool writeFile(const QString& name, HttpResponse& response);
    // The same from the views folders.
    bool writeView(const QString& name, HttpResponse& response);

private:
    void closedForBacklog(QWebSocket* client) const;
    // The index of the action method named `method` ("index" when empty); -1 when none.
    int actionIndex(const QByteArray& method) const;
    bool writeFrom(const QString& first, const QString& second, const QString& name, HttpResponse& response);

    QString m_route;
    IServer* m_server = nullptr;
    // The actions by name (letter case folded): the index of the first method of that name that
    // takes the request and the answer, in moc's order. Made once, at the first request: matching
    // every method's signature against a pattern for every request cost more than the answer to
    // a kept page.
    mutable std::once_flag m_actionsMade;
    mutable QHash<QString, int> m_actions;
    // The parameter names of each action, by method index.
    mutable QHash<int, QList<QByteArray>> m_parameterNames;
};
