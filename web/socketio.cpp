/*
 * Serves socket.io over websockets on a TCP listener of its own and decides admission before the
 * websocket handshake. A connection passes from onTcpConnection to onHandshakeData, which peeks at
 * the HTTP head, checks path, origin and account, and gives the socket to the QWebSocketServer
 * inside a guard. onConnected then collects the identity stored under the peer's address and port
 * and sends the open frame. For a socket.io message the account is resolved again before the
 * controller of the packet's namespace is called. A timer sweep ends silent connections and drops
 * what unfinished handshakes left behind.
 */
#include "web/socketio.h"

#include "platform/win/time.h"
#include "web/controller.h"
#include "web/controllers/rtcontroller.h"
#include "web/framesocket_p.h"
#include "web/http/httpconnectionhandlerpool.h"
#include "web/http/httplistener.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

// The lines of every frame a client sends and every action it invokes: one per message, so off
// unless asked for ("httpgate.socketio.frames.debug=true" in QT_LOGGING_RULES); they then go to
// the channel's page like its other lines.
Q_LOGGING_CATEGORY(lcFrames, "httpgate.socketio.frames", QtInfoMsg)

namespace {

// Limit in bytes (16384) for a request head; onHandshakeData answers 431 when more has arrived
// without the blank line that ends it.
constexpr int kMaxHandshakeHead = 16 * 1024;
// Last session id, 2^53 - 1: a double holds every whole number up to here exactly. onConnected
// goes back to 1 after it.
constexpr quint64 kMaxSid = (quint64(1) << 53) - 1;

// A missing or non-digit character reads as 0, so malformed text gives engine type 0, which
// onTextMessage ignores, and no error path is needed.
int digitAt(const QString& text, int index)
{
    if (index >= text.size())
        return 0;
    const QChar c = text.at(index);
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.unicode() - '0' : 0;
}

QString peerKey(const QHostAddress& address, quint16 port) { return address.toString() + QLatin1Char('|') + QString::number(port); }

QString ipv4Text(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : QStringLiteral("0.0.0.0");
}

// The channel's listener: plain, or TLS with the HTTP side's certificate.
class ChannelServer : public QTcpServer {
public:
    explicit ChannelServer(QObject* parent) : QTcpServer(parent) {}
    std::unique_ptr<QSslConfiguration> tls;

protected:
    // With TLS the socket is queued before its encryption handshake has finished. That works
    // because the channel acts on readyRead, which for a QSslSocket announces decrypted bytes.
    void incomingConnection(qintptr descriptor) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(*tls);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};

// Passed to setFactory while static objects are initialised, so SocketChannel::create returns this
// channel without a call from the start-up code.
SocketChannel* makeSocketIo(ulvo::ITracePage* devicePage) { return new SocketIo(devicePage); }

// The library's channel is the socket.io one.
const bool g_registered = (SocketChannel::setFactory(&makeSocketIo), true);

} // namespace

namespace socketio {

// Splits "42/rt,["read",{}]" into engine type 4, packet type 2, namespace "/rt" and payload
// "["read",{}]". Only the first comma separates, so commas inside the payload survive. Without a
// comma, as in "40/rt", the whole rest is the namespace and the payload stays empty.
Packet parsePacket(const QString& text)
{
    Packet packet;
    packet.engineType = digitAt(text, 0);
    packet.packetType = digitAt(text, 1);
    if (text.size() > 2) {
        const int comma = text.indexOf(QLatin1Char(','), 2);
        if (comma < 0) {
            packet.nsp = text.mid(2);
        } else {
            packet.nsp = text.mid(2, comma - 2);
            packet.payload = text.mid(comma + 1);
        }
    }
    return packet;
}

// Expects a JSON array of action name and optional argument: ["read",5] gives "read" and 5,
// ["read"] gives an undefined argument. On false only the error text has been set.
bool readEvent(const QString& payload, QString* action, QJsonValue* argument, QString* error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return false;
    }
    // Valid JSON that is not an array becomes an empty array here, so the action is empty and
    // onTextMessage reports a failed invocation instead of a parse error.
    const QJsonArray array = document.array();
    *action = array.at(0).toString();
    *argument = array.size() > 1 ? array.at(1) : QJsonValue(QJsonValue::Undefined);
    return true;
}

// Has three outcomes: not complete means wait for more bytes, complete but not valid means a
// malformed head, and valid means the fields may be used. The early returns after the blank line
// was found rely on valid still being false.
Handshake readHandshake(const QByteArray& head)
{
    Handshake handshake;
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return handshake;
    handshake.complete = true;
    const QList<QByteArray> lines = head.left(end).split('\n');
    if (lines.isEmpty() || !lines.first().startsWith("GET "))
        return handshake;
    const QList<QByteArray> words = lines.first().trimmed().split(' ');
    if (words.size() != 3)
        return handshake;
    handshake.path = words.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        // The first line loses its carriage return through trimmed; here it is cut by hand, and
        // the last line has none because left(end) stops before it.
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const int colon = line.indexOf(':');
        // Rejects a line without a colon and one with an empty name, so a single malformed header
        // makes the whole head invalid.
        if (colon <= 0)
            return handshake;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host") {
            QByteArray host = value;
            // Drops the port: "[::1]:81" becomes "[::1]" and "pc:81" becomes "pc". A text with
            // several colons and no brackets is kept whole, since its last part could belong to an
            // IPv6 address.
            if (host.startsWith('[')) {
                const int close = host.indexOf(']');
                host = close > 0 ? host.left(close + 1) : host;
            } else if (host.count(':') == 1) {
                host = host.left(host.indexOf(':'));
            }
            handshake.host = host.toLower();
        } else if (name == "origin") {
            handshake.origin = value;
            // Counted because a later Origin overwrites an earlier one; onHandshakeData refuses a
            // request that carries more than one.
            ++handshake.originCount;
        } else if (name == "authorization") {
            handshake.authorization = value;
        } else if (name == "cookie") {
            handshake.cookie = handshake.cookie.isEmpty() ? value : handshake.cookie + "; " + value;
        }
    }
    handshake.valid = true;
    return handshake;
}

// The leading 0 is the engine type of an open packet, followed by the JSON that gives the client
// its session id and its ping times in milliseconds.
QString openFrame(quint64 sid)
{
    return QStringLiteral("0{\"sid\":\"%0\", \"upgrades\" : [], \"pingInterval\" : 25000, \"pingTimeout\" : 60000}")
        .arg(sid);
}

// Compares the exact path without its query: "/socket.io/?EIO=3" matches, "/socket.io" without the
// final slash does not.
bool isChannelPath(const QByteArray& target)
{
    const int query = target.indexOf('?');
    return (query < 0 ? target : target.left(query)) == "/socket.io/";
}

// Lists, in lower case, the hosts under which a page of this server can be addressed. The loopback
// names are always included; a wildcard binding adds every interface address and the machine name,
// a specific binding adds just itself.
QStringList ownHostNames(const QString& host)
{
    QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    const QString bound = host.trimmed().toLower();
    const QHostAddress address(bound);
    if (bound == QLatin1String("*") || bound.isEmpty() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
        for (const QHostAddress& one : QNetworkInterface::allAddresses()) {
            QHostAddress plain = one;
            // A link-local address carries its interface as in "fe80::1%eth0"; without the scope
            // it can equal the host of an origin.
            plain.setScopeId(QString());
            names.append(plain.toString().toLower());
        }
        const QString machine = QHostInfo::localHostName().toLower();
        if (!machine.isEmpty()) {
            names.append(machine);
            const QString domain = QHostInfo::localDomainName().toLower();
            if (!domain.isEmpty())
                names.append(machine + QLatin1Char('.') + domain);
        }
    } else if (!address.isNull()) {
        names.append(address.toString().toLower());
    } else {
        names.append(bound);
    }
    names.removeDuplicates();
    return names;
}

// Tells whether a page from this origin may open the channel. A missing Origin passes, an entry of
// the allowed list passes whatever its port, and any other origin has to name one of our hosts
// together with the HTTP port.
bool originAdmitted(const QByteArray& origin, const QStringList& ownHosts, int httpPort, const QStringList& allowed)
{
    if (origin.isEmpty())
        return true;
    for (const QString& one : allowed)
        if (one.compare(QString::fromLatin1(origin), Qt::CaseInsensitive) == 0)
            return true;
    const QUrl url(QString::fromLatin1(origin), QUrl::StrictMode);
    if (!url.isValid() || !url.path().isEmpty() || url.hasQuery() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (url.port(scheme == QLatin1String("https") ? 443 : 80) != httpPort)
        return false;
    const QString urlHost = url.host().toLower();
    if (urlHost.isEmpty())
        return false;
    const QHostAddress asAddress(urlHost);
    for (const QString& own : ownHosts) {
        if (own == urlHost)
            return true;
        // Addresses compare as addresses: one IPv6 address has several spellings.
        if (!asAddress.isNull() && QHostAddress(own) == asAddress)
            return true;
    }
    return false;
}

} // namespace socketio

SocketIo::SocketIo(ulvo::ITracePage* devicePage) : SocketChannel(devicePage)
{
    Q_UNUSED(g_registered);
    // This server is not told to listen; it only upgrades the sockets given to handleConnection.
    // It stays non-secure because ChannelServer has already dealt with TLS.
    m_server = new QWebSocketServer(QStringLiteral("WebSocketListener"), QWebSocketServer::NonSecureMode, this);
    m_server->setProxy(QNetworkProxy::NoProxy);
    // Set far above the channel's own limit, so that onTcpConnection decides how many connections
    // are taken.
    m_server->setMaxPendingConnections(1 << 20);
    m_tcp = new ChannelServer(this);
    m_tcp->setProxy(QNetworkProxy::NoProxy);
    m_sweep = new QTimer(this);
    m_rt = new RtController(QStringLiteral("rt"), this);
    connect(m_tcp, &QTcpServer::newConnection, this, &SocketIo::onTcpConnection);
    connect(m_server, &QWebSocketServer::newConnection, this, &SocketIo::onConnected);
    connect(m_sweep, &QTimer::timeout, this, &SocketIo::sweep);
}

SocketIo::~SocketIo()
{
    stop();
    // The connections still open end with the channel: their subscriptions first, then the
    // websockets themselves, which are ours (the websocket server hands them over without a
    // parent) and would otherwise outlive the channel. Each is deleted while its guard socket
    // (a child of this) still exists, so its closing frame can still be written.
    const QList<QWebSocket*> clients = m_clients.keys();
    for (QWebSocket* client : clients) {
        // Cut first, so that deleting the client cannot run onDisconnected, which would report the
        // client a second time and change m_clients.
        client->disconnect(this);
        m_rt->ioClientDisconnected(client);
        delete client;
    }
    m_clients.clear();
    // Deleted by hand and not left to the QObject parent, after the last client has been reported
    // to it.
    delete m_rt;
    m_rt = nullptr;
}

bool SocketIo::isListening() const { return m_tcp->isListening(); }

// Reports the port actually bound, or 0 while closed, whereas port() returns the configured one.
int SocketIo::serverPort() const { return m_tcp->isListening() ? m_tcp->serverPort() : 0; }

QObject* SocketIo::webSocketServer() const { return m_server; }

// Reads with value(), so asking about an unknown client does not add an entry to m_clients.
quint64 SocketIo::sidOf(QWebSocket* client) const { return m_clients.value(client).sid; }

// Calling it again while open changes nothing and returns true. New host, port or TLS settings
// therefore take effect only after a stop.
bool SocketIo::listen()
{
    if (m_tcp->isListening())
        return true;
    if (m_port == 0) {
        trace(QStringLiteral("invalid listen port = 0!"), webtrace::kWarn);
        return false;
    }
    const QHostAddress address = m_host == QLatin1String("*") ? QHostAddress(QHostAddress::Any) : QHostAddress(m_host);
    m_tcp->setMaxPendingConnections(m_maxConnection);
    auto* server = static_cast<ChannelServer*>(m_tcp);
    // Cleared on each start, so that a configuration from an earlier run is not used after the
    // files were changed or removed.
    server->tls.reset();
    if (m_tlsFiles.size() == 2) {
        server->tls = HttpConnectionHandlerPool::tlsConfiguration(m_tlsFiles.at(0), m_tlsFiles.at(1));
        if (!server->tls)
            trace(QStringLiteral("TLS settings cannot be read: the channel serves plain ws"), webtrace::kError);
    }
    if (!m_tcp->listen(address, quint16(m_port))) {
        trace(QStringLiteral("listen:%2 - error: %1").arg(m_tcp->errorString()).arg(m_port), webtrace::kError);
        return false;
    }
    // As many clients may connect at once as to the page's listener.
    useSystemListenQueue(*m_tcp);
    if (page())
        page()->setName(QStringLiteral("%1 %2:%3").arg(QStringLiteral("WebSocketListener"), m_host).arg(m_port));
    if (server->tls)
        trace(QStringLiteral("wss with the certificate of the HTTP side"), webtrace::kLog);
    m_started = true;
    m_sweep->start(int(win::scaled(5000)));
    return true;
}

// Closes the listener and drops pending handshakes, but leaves established websockets open; those
// end on their own or in the destructor. The namespaces are forgotten, so controllers have to be
// registered again before the next run can serve them.
void SocketIo::stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_namespaces.clear();
    m_tcp->close();
    m_sweep->stop();
    for (QTcpSocket* socket : qAsConst(m_handshaking))
        socket->deleteLater();
    m_handshaking.clear();
}

// A controller with route "rt" is entered as "/rt", the form in which packets name it. A second
// controller with the same route replaces the first.
void SocketIo::registerController(Controller* controller)
{
    if (controller)
        m_namespaces.insert(QLatin1Char('/') + controller->route(), controller);
}

void SocketIo::attachBuiltIns()
{
    m_rt->createPage(page(), m_rt->route(), 500, nullptr);
    m_rt->setProperty("maxSubscriptions", m_maxSubscriptions);
    registerController(m_rt);
}

// Answers with a bare status and closes. disconnectFromHost waits until the answer is written, so
// the socket has to live on for a while after it has left m_handshaking and this object's
// handlers.
void SocketIo::refuse(QTcpSocket* socket, const QByteArray& status)
{
    socket->write("HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    socket->disconnectFromHost();
    m_handshaking.remove(socket);
    socket->disconnect(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Fallback for a peer that never finishes the close. With the socket as context the timer ends
    // with it, so it cannot touch a deleted socket.
    QTimer::singleShot(int(win::scaled(5000)), socket, &QObject::deleteLater);
}

void SocketIo::onTcpConnection()
{
    // Loops because one newConnection signal can stand for several waiting sockets.
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        // Handshakes count as well as open clients, so connections that never send a request also
        // use up places.
        if (m_clients.size() + m_handshaking.size() >= m_maxClients) {
            trace(QStringLiteral("[%1:%2] refused: too many connections")
                      .arg(ipv4Text(socket->peerAddress()))
                      .arg(socket->peerPort()),
                  webtrace::kWarn);
            refuse(socket, "503 Service Unavailable");
            continue;
        }
        m_handshaking.insert(socket);
        connect(socket, &QTcpSocket::readyRead, this, &SocketIo::onHandshakeData);
        // Deletes the socket only if it was still in the set; one that was passed on or refused
        // has left it and is deleted elsewhere.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_handshaking.remove(socket))
                socket->deleteLater();
        });
        // A handshake that never completes does not hold its place. The socket may outlive the
        // channel (a websocket's connection lingers on its own after its close frame, past the
        // channel's end), and its timer with it: the channel is asked only while it exists.
        QTimer::singleShot(int(win::scaled(10000)), socket, [self = QPointer<SocketIo>(this), socket] {
            if (self && self->m_handshaking.remove(socket)) {
                socket->abort();
                socket->deleteLater();
            }
        });
    }
}

void SocketIo::onHandshakeData()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || !m_handshaking.contains(socket))
        return;
    // Peeks and does not read, because the QWebSocketServer must later parse the same bytes. One
    // byte beyond the limit is requested so that 16385 can be told from exactly 16384, which may
    // still wait.
    const QByteArray head = socket->peek(kMaxHandshakeHead + 1);
    const socketio::Handshake handshake = socketio::readHandshake(head);
    if (!handshake.complete) {
        if (head.size() > kMaxHandshakeHead)
            refuse(socket, "431 Request Header Fields Too Large");
        return;
    }
    const QString peer = QStringLiteral("[%1:%2]").arg(ipv4Text(socket->peerAddress())).arg(socket->peerPort());
    if (!handshake.valid) {
        refuse(socket, "400 Bad Request");
        return;
    }
    if (!socketio::isChannelPath(handshake.path)) {
        trace(peer + QStringLiteral(" refused: path ") + QString::fromLatin1(handshake.path.left(100)), webtrace::kWarn);
        refuse(socket, "404 Not Found");
        return;
    }
    if (handshake.originCount > 1) {
        trace(peer + QStringLiteral(" refused: more than one origin"), webtrace::kWarn);
        refuse(socket, "403 Forbidden");
        return;
    }
    if (!socketio::originAdmitted(handshake.origin, socketio::ownHostNames(m_host), m_httpPort, m_origins)) {
        trace(peer + QStringLiteral(" refused: origin ") + QString::fromLatin1(handshake.origin), webtrace::kWarn);
        refuse(socket, "403 Forbidden");
        return;
    }
    Identity identity;
    // The account is resolved last, after path and origin have passed, so a request that fails
    // those checks costs no login attempt.
    if (m_accounts) {
        const ChannelAccount account = m_accounts(handshake.authorization, handshake.cookie, socket->peerAddress());
        if (!account.admitted) {
            trace(peer + QStringLiteral(" refused: no account"), webtrace::kWarn);
            refuse(socket, "401 Unauthorized");
            return;
        }
        identity.user = account.user;
        identity.role = account.role;
        identity.mayWrite = account.mayWrite;
        // A Basic header that did not log in is not tried again at every message.
        identity.authorization = account.byBasic || account.basicWaits ? handshake.authorization : QByteArray();
        identity.cookie = handshake.cookie;
    }
    identity.kept.start();
    // Must be stored before handleConnection: the QWebSocket that onConnected receives carries no
    // account, and this entry is its only source.
    m_identities.insert(peerKey(socket->peerAddress(), socket->peerPort()), identity);
    m_handshaking.remove(socket);
    // Detaches readyRead and disconnected from this object, so that later bytes no longer enter
    // onHandshakeData and the guard alone deals with the socket.
    socket->disconnect(this);
    // QWebSocket reads through a guard that refuses the frames it would take but must not.
    auto* guard = new FrameGuardSocket(socket, kMaxMessage, this);
    guard->setRefusalHandler([this, peer](const QString& why) { trace(peer + QStringLiteral(" closed: ") + why, webtrace::kWarn); });
    m_guards.insert(peerKey(guard->peerAddress(), guard->peerPort()), guard);
    m_server->handleConnection(guard);
    // The request was peeked and is already in the buffer, so no new readyRead would announce it.
    // The signal is emitted by hand from the event loop, once this handler has returned.
    QTimer::singleShot(0, guard, [guard] { emit guard->readyRead(); });
}

void SocketIo::onConnected()
{
    while (QWebSocket* client = m_server->nextPendingConnection()) {
        client->setMaxAllowedIncomingMessageSize(kMaxMessage);
        client->setMaxAllowedIncomingFrameSize(kMaxMessage);
        const QString key = peerKey(client->peerAddress(), client->peerPort());
        // take() also removes the entry, so a later connection from the same address and port
        // cannot inherit this account.
        const Identity identity = m_identities.take(key);
        if (QPointer<FrameGuardSocket> guard = m_guards.take(key))
            guard->release();
        // These three properties carry the account on the websocket itself; refreshAccount
        // rewrites them at later messages.
        client->setProperty("user", identity.user);
        client->setProperty("role", identity.role);
        client->setProperty("httpgate.mayWrite", identity.mayWrite);
        connect(client, &QWebSocket::textMessageReceived, this, &SocketIo::onTextMessage);
        connect(client, &QWebSocket::binaryMessageReceived, this, &SocketIo::onBinaryMessage);
        connect(client, &QWebSocket::disconnected, this, &SocketIo::onDisconnected);
        Client record;
        record.authorization = identity.authorization;
        record.cookie = identity.cookie;
        // Numbers run 1, 2, 3 and so on if the counter starts at 0; at kMaxSid the next one is 1.
        // Both the record and the counter receive the new value.
        record.sid = m_nextSid = m_nextSid >= kMaxSid ? 1 : m_nextSid + 1;
        record.lastSeen.start();
        client->sendTextMessage(socketio::openFrame(record.sid));
        m_clients.insert(client, record);
        trace(peerText(client) + QStringLiteral(" connected"));
    }
}

QString SocketIo::peerText(QWebSocket* client) const
{
    return QStringLiteral("[%1:%2]").arg(ipv4Text(client->peerAddress())).arg(client->peerPort());
}

void SocketIo::onTextMessage(const QString& text)
{
    auto* client = qobject_cast<QWebSocket*>(sender());
    if (!client || !m_clients.contains(client))
        return;
    // Any text counts as a sign of life, also a ping or an unknown packet, and postpones the
    // closing by sweep.
    m_clients[client].lastSeen.start();
    if (lcFrames().isDebugEnabled())
        trace(peerText(client) + QStringLiteral(" message: ") + text.left(400));
    const socketio::Packet packet = socketio::parsePacket(text);
    // A ping "2" is answered with "3" before the account is looked at, so keeping a connection
    // alive does not resolve the account each time.
    if (packet.engineType == 2) {
        client->sendTextMessage(QStringLiteral("3"));
        return;
    }
    if (packet.engineType != 4)
        return;
    // Rights are those of the account now: a logout, a removed account or a new password takes
    // effect at the next message, not when the connection ends.
    if (!refreshAccount(client, m_clients[client]))
        return;
    // Names must match exactly. A bare "40" has an empty namespace, which no key equals because
    // each begins with "/", so the answer is "44,invalid argument".
    Controller* controller = m_namespaces.value(packet.nsp);
    if (!controller) {
        client->sendTextMessage(QStringLiteral("44%0,invalid argument").arg(packet.nsp));
        return;
    }
    switch (packet.packetType) {
    // Joining is confirmed twice: first "40" for the connection as such, then for example "40/rt"
    // for the namespace.
    case 0:
        controller->ioClientConnected(client);
        client->sendTextMessage(QStringLiteral("40"));
        client->sendTextMessage(QStringLiteral("40") + packet.nsp);
        return;
    // Leaves the namespace only; the websocket stays open and no answer is sent.
    case 1:
        controller->ioClientDisconnected(client);
        return;
    case 2: {
        QString action;
        QJsonValue argument;
        QString error;
        if (!socketio::readEvent(packet.payload, &action, &argument, &error)) {
            client->sendTextMessage(error);
            return;
        }
        if (lcFrames().isDebugEnabled())
            trace(QStringLiteral("invoke %1.%2()").arg(packet.nsp, action.left(100)));
        const QByteArray name = action.toLatin1();
        // Finds the method by name and by the exact parameters (QWebSocket*, QJsonValue&); without
        // a match invokeMethod returns false. The direct call finishes before this line does,
        // which keeps the reference to the local argument valid.
        const bool invoked = !action.isEmpty() &&
                             QMetaObject::invokeMethod(controller, name.constData(), Qt::DirectConnection,
                                                       Q_ARG(QWebSocket*, client), Q_ARG(QJsonValue&, argument));
        if (!invoked)
            trace(QStringLiteral("invoke failed"), QStringLiteral("%1.%2()").arg(packet.nsp, action.left(100)), webtrace::kError);
        return;
    }
    default:
        return;
    }
}

// Judges the stored credentials again and updates the client's properties. False means that the
// connection is being closed and the caller must stop: the close can lead to onDisconnected, which
// removes the entry that record refers to.
bool SocketIo::refreshAccount(QWebSocket* client, Client& record)
{
    if (!m_accounts)
        return true;
    const ChannelAccount account = m_accounts(record.authorization, record.cookie, client->peerAddress());
    if (!account.admitted) {
        trace(peerText(client) + QStringLiteral(" closed: no account"), webtrace::kWarn);
        // The rights are withdrawn before the close, so code that still sees this websocket finds
        // no account on it.
        client->setProperty("user", QString());
        client->setProperty("role", QString());
        client->setProperty("httpgate.mayWrite", false);
        client->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
        return false;
    }
    // Forgets a Basic header that was checked and failed, so later messages are judged by the
    // cookie and the address. One that merely has to wait is kept for another try.
    if (!account.byBasic && !account.basicWaits)
        record.authorization.clear();
    client->setProperty("user", account.user);
    client->setProperty("role", account.role);
    client->setProperty("httpgate.mayWrite", account.mayWrite);
    return true;
}

// Binary messages only renew the time of the last sign of life; none is passed to a controller.
void SocketIo::onBinaryMessage(const QByteArray& bytes)
{
    auto* client = qobject_cast<QWebSocket*>(sender());
    if (!client || !m_clients.contains(client))
        return;
    m_clients[client].lastSeen.start();
    if (lcFrames().isDebugEnabled())
        trace(QStringLiteral("Binary Message received:"), QString::fromLatin1(bytes.left(400)), webtrace::kPlain);
}

void SocketIo::onDisconnected()
{
    auto* client = qobject_cast<QWebSocket*>(sender());
    if (!client || !m_clients.contains(client))
        return;
    trace(peerText(client) + QStringLiteral(" disconnected"));
    // Removed before the controllers are told, so during their calls the client no longer counts
    // as connected.
    m_clients.remove(client);
    // Works on a copy with guarded pointers: a controller may change the registrations during its
    // call, and one that has been deleted reads as null and is skipped.
    QList<QPointer<Controller>> controllers = m_namespaces.values();
    if (!m_namespaces.contains(QLatin1Char('/') + m_rt->route()))
        controllers.append(m_rt); // its subscriptions end with the connection, also after a stop
    for (const QPointer<Controller>& controller : controllers)
        if (controller)
            controller->ioClientDisconnected(client);
    client->disconnect();
    // Deleted later and not at once, because this slot runs inside a signal of the same object.
    client->deleteLater();
}

void SocketIo::sweep()
{
    const qint64 limit = qint64(win::scaled(kSilenceMs));
    // Collected first and aborted afterwards, since abort can run onDisconnected, which removes
    // entries from m_clients and would invalidate the iterator.
    QList<QWebSocket*> silent;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
        if (it.value().lastSeen.elapsed() > limit)
            silent.append(it.key());
    for (QWebSocket* client : qAsConst(silent)) {
        // Ending one client may already have removed another one from the list, so each is looked
        // up again before its pointer is used.
        if (!m_clients.contains(client))
            continue;
        trace(peerText(client) + QStringLiteral(" silent: closed"), webtrace::kWarn);
        client->abort(); // onDisconnected frees its subscriptions
    }
    // Guards deleted before onConnected took them leave a null pointer here. erase returns the
    // following entry, which is why the loop header does not advance.
    for (auto it = m_guards.begin(); it != m_guards.end();)
        it = it.value().isNull() ? m_guards.erase(it) : std::next(it);
    // Accounts of handshakes that the websocket server did not complete.
    for (auto it = m_identities.begin(); it != m_identities.end();)
        it = it.value().kept.elapsed() > qint64(win::scaled(30000)) ? m_identities.erase(it) : std::next(it);
}
