#pragma once
// StartUp: everything of the web server that lives for one open period of the device: the web
// folders, "web.json", the plug-ins, the controllers (in a request mapper), the HTTP listener with
// its handler pool, the websocket channel and the session store. Made, started, restarted, stopped
// and deleted on the device thread.
//
// Start sequence (readConfig): "web.json" of the project web folder (copied from the application's
// on first start) -> properties of "serverHttp" -> plug-ins -> "handlers" in file order ->
// SettingController, the further built-in controllers that exist (registerTailController), and a
// StaticFileController with route "/" and path "www" last -> pool and listener bound to host:port
// -> websocket channel on port + 1 (or "SocketIo") -> controllers' start. Every failure is traced
// and the device stays open.
//
// Restart (asked from a connection thread after a new "web.json" was saved): queued to the device
// thread, which stops the channel and the controllers, closes the listener and lets the requests
// in progress end (each bounded), deletes the controllers, and 2 s later (scaled) starts afresh.
// Deletion likewise brings the listener to rest before any controller goes.
#include "core/plugin/serverdataulvo.h"
#include "web/httpgate_api.h"
#include "web/iserver.h"
#include "web/socketchannel.h"
#include "web/webtrace.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class Controller;
class ControllersRequestMapper;
class HttpListener;
class HttpSessionStore;
class SocketChannel;
class QTimer;

class HTTPGATE_API StartUp : public QObject, public IServer, public ITracer {
    Q_OBJECT
    Q_PROPERTY(QString host MEMBER m_host)
    Q_PROPERTY(QString title MEMBER m_title)
    Q_PROPERTY(QString theme MEMBER m_theme)
    Q_PROPERTY(QString description MEMBER m_description)
    Q_PROPERTY(int port MEMBER m_port)
    Q_PROPERTY(QStringList plugins MEMBER m_plugins)
public:
    using TailCreator = Controller* (*)(StartUp* startUp);

    explicit StartUp(ulvo::ITracePage* devicePage, QObject* parent = nullptr);
    ~StartUp() override;

    Controller* controller(const QString& route) const override;
    HttpSessionStore* sessionStore() const override { return m_sessions; }

    QList<Controller*> controllers() const;
    SocketChannel* socketIo() const { return m_channel; }
    HttpListener* listener() const { return m_listener; }
    ulvo::ITracePage* devicePage() const { return m_devicePage; }

    QString host() const { return m_host; }
    QString title() const { return m_title; }
    QString theme() const { return m_theme; }
    QString description() const { return m_description; }
    int port() const { return m_port; }
    // The port the listener is bound to (0 when it is not).
    int boundPort() const;
    // Sets the six folders from the application and project web folders (each ends with "/").
    void setFolders(const QString& appWeb, const QString& prjWeb);

    // Controllers appended after SettingController, in `order`, when their part of the library
    // exists (the REST API and the repository register here).
    static void registerTailController(int order, const char* name, TailCreator creator);

    // How many start sequences ran and how many restarts are pending (tests watch them).
    int starts() const { return m_starts; }

public slots:
    void readConfig();
    void loadPlugins(const QStringList& names);
    void stop();
    // From any thread: carried out on the start-up object's thread.
    void restart();

private slots:
    void restartNow();

private:
    void shutdownServing();
    // The account of a websocket handshake or message: its Basic credentials, else the account
    // the session its cookie names belongs to now, else the automatic login of its address, judged
    // by the first authentication controller (none: no account, and everyone is admitted). While
    // the server is not serving (between a stop and the next start) nobody is admitted.
    ChannelAccount accountOf(const QByteArray& authorization, const QByteArray& cookie, const QHostAddress& peer) const;

    ulvo::ITracePage* m_devicePage;
    QString m_host = QStringLiteral("*");
    QString m_title;
    QString m_theme;
    QString m_description;
    int m_port = 80;
    QStringList m_plugins;
    ServerDataUlvo m_serverData;
    SocketChannel* m_channel = nullptr;
    HttpSessionStore* m_sessions = nullptr;
    ControllersRequestMapper* m_mapper = nullptr;
    HttpListener* m_listener = nullptr;
    QTimer* m_restartTimer = nullptr;
    int m_starts = 0;
};
