#pragma once
// SocketIo: the websocket channel of the web server. It speaks the part of engine.io revision 3
// (the client pings) and of the socket.io packet syntax that browsers' socket.io clients 2 use:
//
//   server -> client   0{"sid":"<n>", "upgrades" : [], "pingInterval" : 25000, "pingTimeout" : 60000}
//                      3                              (answer to every ping "2...")
//                      40, then 40/<ns>               (answer to "40/<ns>")
//                      44<ns>,invalid argument        (a "4x" packet of an unknown namespace)
//                      <parser error text>            (an event whose JSON does not parse)
//                      42/<route>,[event,data]        (Controller::emitData)
//                      451-/<route>,[event,{...}] + one binary frame
//   client -> server   42/<ns>,["action",argument]    calls the controller's websocket action
//                                                     action(QWebSocket*, QJsonValue&)
// Namespaces are "/" + a registered controller's route. Websocket transport only; there are no
// acknowledgement ids.
//
// Guards of the handshake (read before the upgrade): another path than "/socket.io/" (404); a
// browser page of another origin (403: the Origin header must be this server's own page,
// http(s)://<one of the server's own names or addresses>:<HTTP port>, or one of `origins`; no
// Origin header is admitted, as from programs; two Origin headers are refused); no account while the
// server admits no anonymous request (401); more than `maxClients` live connections (503).
// "maxSubscriptions" bounds the real-time subscriptions of one connection. The handshake's
// credentials (Basic header, the session cookie of the HTTP side, the automatic login of the
// address) are kept with the connection and judged again at every socket.io packet, so that a
// logout, an ended session or a changed account takes effect at the next message: the properties
// "user", "role" and "httpgate.mayWrite" of the QWebSocket, which actions that write read, follow;
// a connection the server no longer admits is closed (1008).
//
// Frames a server must refuse (unmasked, reserved bits or opcodes, bad fragmentation) close the
// connection with 1002 before QWebSocket sees them (framesocket_p.h).
// Bounds: incoming messages of at most 64 KiB (larger ones close with 1009); a connection that
// sends nothing for pingInterval + pingTimeout (85 s) is closed; 8 MiB of unsent output closes
// it (Controller::emitData). A closed connection is given to every registered controller
// (ioClientDisconnected), then deleted.
//
// Trace: connections, refusals and failures on the channel's page; the line of every frame and
// invocation only with the logging category "httpgate.socketio.frames" at debug level.
//
// Threads: everything on the device thread.
#include "web/socketchannel.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;
class FrameGuardSocket;
class RtController;

namespace socketio {

// A client text frame read as engine.io and socket.io packet.
struct Packet {
    int engineType = 0; // first character as a digit (non-digit: 0)
    int packetType = 0; // second character likewise
    QString nsp;        // from the third character up to the first comma
    QString payload;    // after that comma (empty without one)
};
HTTPGATE_API Packet parsePacket(const QString& text);

// The action and argument of an EVENT packet's payload (a JSON array [action, argument]; another
// document reads as an empty array); false with the parser's error text when it does not parse.
HTTPGATE_API bool readEvent(const QString& payload, QString* action, QJsonValue* argument, QString* error);

// The head of a handshake request as far as the guards need it.
struct Handshake {
    bool complete = false; // the head has ended (blank line seen)
    bool valid = false;    // a GET request line and headers that parse
    QByteArray path;       // the request target of the GET line, query included
    QByteArray host;       // host part of the Host header, without port
    QByteArray origin;     // Origin header (empty: none)
    int originCount = 0;   // Origin headers seen: a browser sends one at most
    QByteArray authorization;
    QByteArray cookie;
};
HTTPGATE_API Handshake readHandshake(const QByteArray& head);

// Whether the request target is the channel's: "/socket.io/", with or without a query.
HTTPGATE_API bool isChannelPath(const QByteArray& target);

// The names and addresses a page of this server is loaded from: "localhost", the loopback
// addresses, `host` (the listening address) and, when it is "*" or an any-address, the addresses of
// the machine's interfaces and its host name. Lower case, IPv6 addresses without brackets.
HTTPGATE_API QStringList ownHostNames(const QString& host);

// The open frame of a connection.
HTTPGATE_API QString openFrame(quint64 sid);

// Whether a handshake's Origin is admitted: none; http or https://<name>:<httpPort> where name is
// one of `ownHosts` (ownHostNames; the port may be left out when it is the scheme's default); or one
// of `allowed` (exact, letter case ignored). The Host header is not asked: a page of a foreign name
// that resolves to this machine (DNS rebinding) sends its own name in both.
HTTPGATE_API bool originAdmitted(const QByteArray& origin, const QStringList& ownHosts, int httpPort,
                                 const QStringList& allowed);

} // namespace socketio

class HTTPGATE_API SocketIo : public SocketChannel {
    Q_OBJECT
    Q_PROPERTY(int maxClients MEMBER m_maxClients)
    Q_PROPERTY(QStringList origins MEMBER m_origins)
    Q_PROPERTY(int maxSubscriptions MEMBER m_maxSubscriptions)
public:
    static constexpr quint64 kMaxMessage = 64 * 1024;
    static constexpr int kSilenceMs = 25000 + 60000;

    explicit SocketIo(ulvo::ITracePage* devicePage);
    ~SocketIo() override;

    bool listen() override;
    void stop() override;
    bool isListening() const override;
    void registerController(Controller* controller) override;
    void attachBuiltIns() override;
    QObject* webSocketServer() const override;

    RtController* rtController() const { return m_rt; }
    // The port the channel listens on (0 when closed).
    int serverPort() const;
    int clientCount() const { return m_clients.size(); }
    // The sid of a live connection (0 when unknown).
    quint64 sidOf(QWebSocket* client) const;

private slots:
    void onTcpConnection();
    void onHandshakeData();
    void onConnected();
    void onTextMessage(const QString& text);
    void onBinaryMessage(const QByteArray& bytes);
    void onDisconnected();
    void sweep();

private:
    struct Client {
        quint64 sid = 0;
        QElapsedTimer lastSeen;
        // The handshake's credentials, judged again at every socket.io packet.
        QByteArray authorization;
        QByteArray cookie;
    };
    struct Identity {
        QString user;
        QString role;
        bool mayWrite = false;
        QByteArray authorization; // empty when the handshake's Basic header did not log in
        QByteArray cookie;
        QElapsedTimer kept;
    };
    // Judges the connection's credentials again and sets its account properties; false (and the
    // connection closed) when the server no longer admits it.
    bool refreshAccount(QWebSocket* client, Client& record);
    QString peerText(QWebSocket* client) const;
    void refuse(QTcpSocket* socket, const QByteArray& status);

    QWebSocketServer* m_server;
    QTcpServer* m_tcp;
    QTimer* m_sweep;
    RtController* m_rt;
    bool m_started = false;
    int m_maxClients = 1000;
    int m_maxSubscriptions = 1000; // per connection, handed to the real-time controller
    QStringList m_origins;
    quint64 m_nextSid = 0;
    QMap<QString, QPointer<Controller>> m_namespaces;
    QHash<QWebSocket*, Client> m_clients;
    QSet<QTcpSocket*> m_handshaking;
    // Accounts of handshakes handed to the websocket server, by peer "address:port".
    QHash<QString, Identity> m_identities;
    // Sockets of handshakes handed to the websocket server, by peer, until their upgrade is done.
    QHash<QString, QPointer<FrameGuardSocket>> m_guards;
};
