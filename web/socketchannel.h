#pragma once
// SocketChannel: the seam of the web server's websocket channel. The start-up object holds one,
// sets its properties ("host", "port" = HTTP port + 1, then the keys of "SocketIo"), opens it after
// the HTTP listener, registers the controllers that have websocket actions (methods with the
// parameters (QWebSocket*, QJsonValue&)) and stops it with the controllers.
//
// The channel that speaks socket.io registers its maker with setFactory; until one is registered
// the base is used: it keeps the properties (the settings pages report the port), checks the port
// and stays closed. Everything runs on the device thread.
#include "web/httpgate_api.h"
#include "web/webtrace.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Controller;

// The account a websocket handshake brings (its Basic header, the HTTP side's session cookie or
// the automatic login of its address), judged again at every message of the connection.
struct ChannelAccount {
    QString user;
    QString role;
    bool mayWrite = false;
    // Whether the channel may serve the connection at all: false when the server admits no
    // anonymous request and this one has no account (or the server is not serving).
    bool admitted = true;
    // Whether the account came from the Basic header (else the header, if any, did not log in).
    bool byBasic = false;
    // Whether the Basic header was not checked because failed logins make its address or name
    // wait: it may log in later, unlike one that was checked and failed.
    bool basicWaits = false;
};

class HTTPGATE_API SocketChannel : public QObject, public ITracer {
    Q_OBJECT
    Q_PROPERTY(QString host MEMBER m_host)
    Q_PROPERTY(int port MEMBER m_port)
    Q_PROPERTY(int maxConnection MEMBER m_maxConnection)
public:
    using Factory = SocketChannel* (*)(ulvo::ITracePage* devicePage);
    using AccountResolver =
        std::function<ChannelAccount(const QByteArray& authorization, const QByteArray& cookie, const QHostAddress& peer)>;

    // A trace page "WebSocketListener" below `devicePage`.
    explicit SocketChannel(ulvo::ITracePage* devicePage);
    ~SocketChannel() override;

    // The registered channel, else the base.
    static SocketChannel* create(ulvo::ITracePage* devicePage);
    static void setFactory(Factory factory);

    QString host() const { return m_host; }
    int port() const { return m_port; }
    int maxConnection() const { return m_maxConnection; }

    // Port 0 traces "invalid listen port = 0!" and stays closed; the base then stays closed too.
    virtual bool listen();
    virtual void stop();
    virtual bool isListening() const { return false; }
    // Enters the controller under "/" + its route.
    virtual void registerController(Controller* controller);
    // Controllers that only the channel serves (the real-time controller), given their pages.
    virtual void attachBuiltIns() {}
    // The websocket server, for the listener's record; null in the base.
    virtual QObject* webSocketServer() const { return nullptr; }

    // Set by the start-up object before listen: the HTTP port (the page origin that may open the
    // channel) and how a handshake's credentials become an account.
    void setHttpPort(int port) { m_httpPort = port; }
    // The HTTP side's TLS key and certificate files (empty: plain); the channel then serves wss.
    void setTlsFiles(const QStringList& keyAndCertificate) { m_tlsFiles = keyAndCertificate; }
    void setAccountResolver(AccountResolver resolver) { m_accounts = std::move(resolver); }

protected:
    QString m_host = QStringLiteral("*");
    int m_port = 80;
    int m_maxConnection = 30;
    int m_httpPort = 0;
    QStringList m_tlsFiles;
    AccountResolver m_accounts;
};
