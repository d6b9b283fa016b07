#include "web/http/httplistener.h"

#include "platform/win/time.h"
#include "web/http/httpconnectionhandler.h"
#include "web/http/httpconnectionhandlerpool.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr char k503[] = "HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n";
// A refused client has this long to take the refusal and close; what it sends meanwhile is read
// and dropped, up to this much.
constexpr int kRefusalLingerMs = 2000;
constexpr qint64 kRefusalBytes = 64 * 1024;
// Refusals waiting for their clients at once; beyond that a refused connection is closed at once.
constexpr int kMaxLingeringRefusals = 256;
// A handler is free again only once its thread has seen its client close, a moment after the
// client did: a client that closes a connection and opens the next at once would be refused for
// the handler it has just let go. So a connection that finds no handler waits this long for one,
// asked again every few milliseconds, before it is refused; at most so many wait at once.
constexpr int kHandlerWaitMs = 500;
constexpr int kHandlerRetryMs = 5;
constexpr int kMaxWaitingConnections = 64;

QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return QHostAddress();
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}
} // namespace

HttpListener::HttpListener(HttpConnectionHandlerPool* pool, HttpRequestHandler* requestHandler,
                           QObject* webSocketServer, QObject* parent)
    : QTcpServer(parent),
      m_requestHandler(requestHandler),
      m_pool(pool),
      m_webSocketServer(webSocketServer),
      m_retryTimer(new QTimer(this))
{
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
    setProxy(QNetworkProxy::NoProxy);
    m_retryTimer->setInterval(kHandlerRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &HttpListener::retryWaiting);
}

HttpListener::~HttpListener() { shutdown(); }

void HttpListener::shutdown()
{
    close();
    m_retryTimer->stop();
    for (const Waiting& waiting : qAsConst(m_waiting))
        ::close(int(waiting.descriptor));
    m_waiting.clear();
    delete m_pool;
    m_pool = nullptr;
}

bool HttpListener::bindAndListen(const QString& host, quint16 port)
{
    if (!m_pool)
        m_pool = new HttpConnectionHandlerPool(m_requestHandler);
    QHostAddress address;
    if (host == QLatin1String("*"))
        address = QHostAddress::Any;
    else if (host == QLatin1String("localhost"))
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(host))
        return false;
    if (!listen(address, port))
        return false;
    useSystemListenQueue(*this);
    return true;
}

void useSystemListenQueue(QTcpServer& server)
{
    // Listening again on the same socket only sets a new queue length, which the kernel caps at
    // its own limit.
    if (server.isListening())
        ::listen(int(server.socketDescriptor()), std::numeric_limits<int>::max());
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    const QHostAddress peer = peerOf(descriptor);
    // A handler that came free since the last round goes to the connections that waited for one
    // first, in their order: else a stream of new connections would take every freed handler
    // ahead of them.
    if (!m_waiting.isEmpty())
        retryWaiting();
    // Then served at once when it may be: connections that still wait are held back by their
    // address's share or a full pool, and must not hold back another address's client.
    if (handOver(descriptor, peer))
        return;
    if (!m_pool || !makeWaitingRoomFor(peer)) {
        refuse(descriptor);
        return;
    }
    // A connection that waits for a request's head the longest gives its handler up to this one.
    m_pool->makeRoomFor(peer);
    QElapsedTimer since;
    since.start();
    m_waiting.append(Waiting{descriptor, peer, since});
    m_retryTimer->start();
}

bool HttpListener::makeWaitingRoomFor(const QHostAddress& peer)
{
    if (m_waiting.size() < kMaxWaitingConnections)
        return true;
    // A full queue is shared fairly: the address with the most waiting connections gives up its
    // newest one, unless that would leave the newcomer's address with the most.
    QHash<QHostAddress, int> counts;
    for (const Waiting& waiting : qAsConst(m_waiting))
        ++counts[waiting.peer];
    const int own = counts.value(peer);
    QHostAddress greediest;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            greediest = it.key();
        }
    if (most <= own + 1)
        return false;
    for (int i = m_waiting.size() - 1; i >= 0; --i)
        if (m_waiting.at(i).peer == greediest) {
            refuse(m_waiting.at(i).descriptor);
            m_waiting.removeAt(i);
            return true;
        }
    return false;
}

bool HttpListener::handOver(qintptr descriptor, const QHostAddress& peer)
{
    HttpConnectionHandler* handler = m_pool ? m_pool->acquireHandler(peer) : nullptr;
    if (!handler)
        return false;
    QMetaObject::invokeMethod(handler, "handleConnection", Qt::QueuedConnection, Q_ARG(tSocketDescriptor, descriptor));
    return true;
}

void HttpListener::retryWaiting()
{
    // A handler that came free goes to the address that holds the fewest, in the order the
    // connections came within an address: many connections of a few addresses that hold the
    // pool and reopen whatever is dropped cannot keep another address's client waiting behind
    // them.
    QHash<QHostAddress, int> held = m_pool ? m_pool->handlersByAddress() : QHash<QHostAddress, int>();
    std::vector<int> order(std::size_t(m_waiting.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return held.value(m_waiting.at(a).peer) < held.value(m_waiting.at(b).peer);
    });
    std::vector<bool> served(order.size(), false);
    bool roomAsked = false;
    for (int i : order) {
        const Waiting& waiting = m_waiting.at(i);
        if (handOver(waiting.descriptor, waiting.peer)) {
            served[std::size_t(i)] = true;
            ++held[waiting.peer];
        } else if (!roomAsked && m_pool) {
            // Handlers whose heads were not yet overdue when this one came may be by now.
            roomAsked = m_pool->makeRoomFor(waiting.peer);
        }
    }
    for (int i = m_waiting.size() - 1; i >= 0; --i) {
        if (served[std::size_t(i)]) {
            m_waiting.removeAt(i);
        } else if (m_waiting.at(i).since.elapsed() >= kHandlerWaitMs) {
            refuse(m_waiting.at(i).descriptor);
            m_waiting.removeAt(i);
        }
    }
    if (m_waiting.isEmpty())
        m_retryTimer->stop();
}

void HttpListener::refuse(qintptr descriptor)
{
    if (m_lingeringRefusals >= kMaxLingeringRefusals) {
        ::close(int(descriptor));
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    ++m_lingeringRefusals;
    connect(socket, &QObject::destroyed, this, [this] { --m_lingeringRefusals; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Closing with the client's request unread would reset the connection, and the client's
    // kernel would drop the refusal with it. So the refusal goes out, the sending side is shut,
    // and what the client sends is read and dropped until it closes (or the time is up).
    auto drained = std::make_shared<qint64>(0);
    connect(socket, &QTcpSocket::readyRead, socket, [socket, drained] {
        *drained += socket->readAll().size();
        if (*drained > kRefusalBytes)
            socket->abort();
    });
    auto shut = std::make_shared<bool>(false);
    const auto halfClose = [socket, shut] {
        if (*shut || socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState)
            return;
        *shut = true;
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, halfClose);
    socket->write(k503);
    socket->flush();
    halfClose();
    QTimer::singleShot(kRefusalLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}
