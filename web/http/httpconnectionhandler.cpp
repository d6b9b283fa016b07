#include "web/http/httpconnectionhandler.h"

#include "platform/win/time.h"
#include "web/http/httprequest.h"
#include "web/http/httprequesthandler.h"
#include "web/http/httpresponse.h"
#include "web/http/polldispatcher_p.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

#include <chrono>

#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kReadTimeoutMs = 15000;
// After the answer of a closing connection the handler reads and drops what the client still
// sends, at most this long and this much, so that the answer is not lost to a reset.
constexpr int kLingerMs = 2000;
constexpr qint64 kLingerBytes = 1 << 20;
constexpr char k413[] = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
constexpr char k408[] = "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\n408 request timeout\r\n";
constexpr char k400[] = "HTTP/1.1 400 bad request\r\nConnection: close\r\n\r\n400 Bad request\r\n";
constexpr char k503[] = "HTTP/1.1 503 service unavailable\r\nConnection: close\r\n\r\n503 Service unavailable\r\n";
constexpr char k501[] = "HTTP/1.1 501 not implemented\r\nConnection: close\r\n\r\n501 Not implemented\r\n";
constexpr char k505[] =
    "HTTP/1.1 505 HTTP version not supported\r\nConnection: close\r\n\r\n505 HTTP version not supported\r\n";
// A request's head arrives with its connection, or at once after the last answer on a kept one,
// and a body at once after its head: a connection that has waited this long for one (a fifteenth
// of the read time, which follows the time scale as that does), or whose body has come slower
// than the least body rate for this long, is a slow or idle client.
constexpr qint64 kStalledAfterMs = 1000;
int readTimeoutMs() { return int(win::scaled(kReadTimeoutMs)); }

const char* abortText(int answer)
{
    switch (answer) {
    case 400:
        return k400;
    case 501:
        return k501;
    case 503:
        return k503;
    case 505:
        return k505;
    default:
        return k413;
    }
}
} // namespace

HttpConnectionHandler::HttpConnectionHandler(HttpRequestHandler* requestHandler, const QSslConfiguration* tls)
    : m_requestHandler(requestHandler)
{
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
    // The thread waits in one poll() on its socket and its wake-up descriptor rather than in
    // glib's main context, whose rounds cost more than a small answer's own work (see the
    // dispatcher's header). Set before the thread starts, so it is the thread's only one.
    setEventDispatcher(new PollDispatcher);
    if (tls) {
        m_tlsConfiguration = std::make_unique<QSslConfiguration>(*tls);
        m_tls = true;
    }
    m_socket = newSocket();
    m_readTimer = new QTimer;
    m_readTimer->setSingleShot(true);
    moveToThread(this);
    m_socket->moveToThread(this);
    m_readTimer->moveToThread(this);
    connect(m_readTimer, &QTimer::timeout, this, &HttpConnectionHandler::readTimeout);
    start(QThread::currentThread()->priority() == QThread::InheritPriority ? QThread::InheritPriority
                                                                           : QThread::currentThread()->priority());
}

QTcpSocket* HttpConnectionHandler::newSocket()
{
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* tls = new QSslSocket;
        tls->setSslConfiguration(*m_tlsConfiguration);
        socket = tls;
    } else {
        socket = new QTcpSocket;
    }
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnectionHandler::read);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnectionHandler::disconnected);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnectionHandler::halfClose);
    if (auto* tls = qobject_cast<QSslSocket*>(socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &HttpConnectionHandler::halfClose);
    return socket;
}

void HttpConnectionHandler::setRequestLimits(int requestTimeoutMs, int minBodyRate)
{
    m_requestTimeoutMs = requestTimeoutMs;
    m_minBodyRate.store(minBodyRate, std::memory_order_relaxed);
}

HttpConnectionHandler::~HttpConnectionHandler()
{
    quit();
    wait();
    delete m_current;
}

void HttpConnectionHandler::run()
{
    try {
        exec();
    } catch (...) {
        qCritical("HttpConnectionHandler (%p): an uncatched exception occured in the thread", static_cast<void*>(this));
    }
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
    m_readTimer->stop();
    delete m_readTimer;
    m_readTimer = nullptr;
}

void HttpConnectionHandler::handleConnection(tSocketDescriptor descriptor)
{
    markInUse();
    ++m_generation;
    if (m_tls) {
        // A TLS socket keeps its encrypted mode after a connection: each connection gets a new one.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = newSocket();
    }
    m_socket->abort();
    if (!m_socket->setSocketDescriptor(descriptor)) {
        qCritical("HttpConnectionHandler (%p): cannot initialize socket: %s", static_cast<void*>(this),
                  qPrintable(m_socket->errorString()));
        ::close(int(descriptor));
        // Free again at once: the pool may hand this handler the next connection.
        m_busy.storeRelease(0);
        return;
    }
    m_closing = false;
    m_halfClosed = false;
    m_drained = 0;
    if (m_tls)
        static_cast<QSslSocket*>(m_socket)->startServerEncryption();
    setPhase(Phase::Head);
    armReadTimer(readTimeoutMs());
    delete m_current;
    m_current = nullptr;
}

qint64 HttpConnectionHandler::clockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void HttpConnectionHandler::setPhase(Phase phase)
{
    const qint64 now = qMax<qint64>(1, clockMs());
    switch (phase) {
    case Phase::Head:
        m_bodySince.store(0, std::memory_order_release);
        m_waitingForHeadSince.store(now, std::memory_order_release);
        break;
    case Phase::Body:
        // Held since the connection began to wait for this request's head.
        m_heldSince.store(qMax<qint64>(1, m_waitingForHeadSince.load(std::memory_order_acquire)),
                          std::memory_order_relaxed);
        m_bodyReceived.store(0, std::memory_order_relaxed);
        m_bodySince.store(now, std::memory_order_release);
        m_waitingForHeadSince.store(0, std::memory_order_release);
        break;
    case Phase::None:
        m_bodySince.store(0, std::memory_order_release);
        m_waitingForHeadSince.store(0, std::memory_order_release);
        break;
    }
}

qint64 HttpConnectionHandler::stalledAfterMs() { return win::scaled(kStalledAfterMs); }

qint64 HttpConnectionHandler::stalledSince(qint64 now) const
{
    const qint64 head = m_waitingForHeadSince.load(std::memory_order_acquire);
    if (head != 0)
        return head <= now - stalledAfterMs() ? head : 0;
    const qint64 body = m_bodySince.load(std::memory_order_acquire);
    const int rate = m_minBodyRate.load(std::memory_order_relaxed);
    if (body == 0 || rate <= 0 || body > now - stalledAfterMs())
        return 0;
    // Slower than the least rate: at that rate the bytes so far would have come sooner.
    if (now - body <= win::scaled(m_bodyReceived.load(std::memory_order_relaxed) * 1000 / rate))
        return 0;
    return m_heldSince.load(std::memory_order_relaxed);
}

bool HttpConnectionHandler::askToDrop()
{
    bool expected = false;
    if (!m_dropAsked.compare_exchange_strong(expected, true))
        return false;
    QMetaObject::invokeMethod(this, "dropIfStalled", Qt::QueuedConnection);
    return true;
}

void HttpConnectionHandler::dropIfStalled()
{
    m_dropAsked.store(false);
    // Judged again on the handler's own thread: since the pool asked, the request may have come
    // whole, or the handler may serve the next connection.
    if (!isInUse() || m_closing || stalledSince(clockMs()) == 0)
        return;
    const bool head = waitingForHeadSince() != 0;
    qDebug("HttpConnectionHandler (%p): a connection %s is dropped for a waiting one", static_cast<void*>(this),
           head ? "that sent no whole request head" : "whose body comes slower than the least rate");
    m_socket->abort();
    // abort() reports the end at once (disconnected() clears the phase); only when it did not is
    // the handler freed here. Asking whether the handler is still busy instead would free it a
    // second time when the pool has already handed it the next connection, which a third one
    // would then abort.
    if (waitingForHeadSince() != 0 || m_bodySince.load(std::memory_order_acquire) != 0)
        disconnected();
}

void HttpConnectionHandler::closeAfterWrite()
{
    // Closing at once would reset the connection when the client has sent bytes that were not
    // read (the rest of a refused body, a pipelined request): its kernel would then drop the
    // answer. So the answer goes out, then the sending side is shut, and what the client still
    // sends is read and dropped until it closes, within bounds.
    stopReadTimer();
    setPhase(Phase::None);
    m_closing = true;
    m_drained += m_socket->readAll().size();
    m_socket->flush();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    // A client that does not take the last bytes loses the connection after the read time, so
    // that it cannot hold the handler.
    const quint64 generation = m_generation;
    QTimer::singleShot(readTimeoutMs(), m_socket, [this, generation] {
        if (generation == m_generation && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    });
    halfClose();
}

void HttpConnectionHandler::halfClose()
{
    if (!m_closing || m_halfClosed || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_socket->bytesToWrite() > 0)
        return;
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket); tls && tls->encryptedBytesToWrite() > 0)
        return;
    m_halfClosed = true;
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    const quint64 generation = m_generation;
    // A short wait of its own (not the scaled read time): a client that takes its answer closes
    // at once.
    QTimer::singleShot(kLingerMs, m_socket, [this, generation] {
        if (generation == m_generation && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    });
}

void HttpConnectionHandler::startRequest()
{
    m_current = new HttpRequest;
    m_screened = false;
    m_requestClock.start();
}

int HttpConnectionHandler::requestTimeLeftMs() const
{
    // The whole request has its deadline; a body adds the time it needs at the least rate, so
    // that a large upload at a fair pace passes and a trickle does not.
    if (m_requestTimeoutMs <= 0)
        return readTimeoutMs(); // no deadline: only the read time
    qint64 allowed = m_requestTimeoutMs;
    if (const int rate = m_minBodyRate.load(std::memory_order_relaxed); rate > 0)
        allowed += m_current->receivedBodySize() * 1000 / rate;
    return int(qBound<qint64>(0, win::scaled(allowed) - m_requestClock.elapsed(), readTimeoutMs()));
}

bool HttpConnectionHandler::screenBody()
{
    m_screened = true;
    HttpResponse response(m_socket);
    response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    bool admitted = true;
    try {
        admitted = m_requestHandler->admitsBody(*m_current, response);
    } catch (...) {
        qCritical("HttpConnectionHandler (%p): An uncatched exception occured in the request handler",
                  static_cast<void*>(this));
        // Whatever it began to answer is finished below and the connection closes.
        admitted = !response.hasSentHeaders();
    }
    if (admitted)
        return true;
    if (!response.hasSentLastPart())
        response.write(QByteArray(), true);
    return false;
}

void HttpConnectionHandler::armReadTimer(int ms)
{
    m_readDeadline = clockMs() + ms;
    // A timer that fires no later than the new end is left running: it sets itself again for what
    // is left when it fires early. So the answers on a kept connection do not each stop and start
    // a timer (a timer id given back and taken anew, the dispatcher's table changed twice).
    const int left = m_readTimer->isActive() ? m_readTimer->remainingTime() : -1;
    if (left < 0 || left > ms)
        m_readTimer->start(ms);
}

void HttpConnectionHandler::stopReadTimer()
{
    m_readDeadline = 0;
    m_readTimer->stop();
}

void HttpConnectionHandler::readTimeout()
{
    if (m_readDeadline == 0)
        return; // the read time was stopped (a request is being served) and not begun again
    const qint64 left = m_readDeadline - clockMs();
    if (left > 0) {
        m_readTimer->start(int(left));
        return;
    }
    m_readDeadline = 0;
    qDebug("HttpConnectionHandler (%p): read timeout occured", static_cast<void*>(this));
    m_socket->write(k408);
    closeAfterWrite();
    delete m_current;
    m_current = nullptr;
}

void HttpConnectionHandler::read()
{
    if (m_closing) {
        m_drained += m_socket->readAll().size();
        if (m_drained > kLingerBytes)
            m_socket->abort();
        return;
    }
    while (m_socket->isOpen() && m_socket->bytesAvailable() > 0) {
        if (!m_current)
            startRequest();
        while (m_current->getStatus() != HttpRequest::Complete && m_current->getStatus() != HttpRequest::Aborted) {
            m_current->readFromSocket(m_socket);
            if (m_current->getStatus() == HttpRequest::ReadingBody) {
                if (m_bodySince.load(std::memory_order_relaxed) == 0)
                    setPhase(Phase::Body);
                m_bodyReceived.store(m_current->receivedBodySize(), std::memory_order_relaxed);
            } else if (m_current->getStatus() == HttpRequest::Complete) {
                setPhase(Phase::None);
            }
            if (m_current->getStatus() == HttpRequest::ReadingBody) {
                if (!m_screened && m_current->isMultipart() && !screenBody()) {
                    closeAfterWrite();
                    delete m_current;
                    m_current = nullptr;
                    return;
                }
                // Each chunk restarts the read time, within the request's deadline.
                armReadTimer(requestTimeLeftMs());
            }
            if (m_socket->bytesAvailable() <= 0)
                break;
        }
        if (m_current->getStatus() == HttpRequest::Aborted) {
            m_readDeadline = 0;
            m_socket->write(abortText(m_current->abortAnswer()));
            closeAfterWrite();
            delete m_current;
            m_current = nullptr;
            return;
        }
        if (m_current->getStatus() != HttpRequest::Complete)
            return;
        m_readDeadline = 0; // no read time while the request is served
        HttpResponse response(m_socket);
        if (m_current->getMethod() == "HEAD")
            response.omitBody();
        bool closing =
            m_current->getHeader(QByteArrayLiteral("Connection")).compare("close", Qt::CaseInsensitive) == 0 ||
            m_current->getVersion().compare("HTTP/1.0", Qt::CaseInsensitive) == 0;
        if (closing)
            response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
        try {
            m_requestHandler->service(*m_current, response);
        } catch (...) {
            qCritical("HttpConnectionHandler (%p): An uncatched exception occured in the request handler",
                      static_cast<void*>(this));
        }
        if (!response.hasSentLastPart())
            response.write(QByteArray(), true);
        if (!closing) {
            const QMap<QByteArray, QByteArray>& headers = response.getHeaders();
            const QByteArray framing = headers.value(QByteArrayLiteral("Transfer-Encoding"));
            closing = headers.value(QByteArrayLiteral("Connection")).compare("close", Qt::CaseInsensitive) == 0 ||
                      (!headers.contains(QByteArrayLiteral("Content-Length")) &&
                       framing.compare("chunked", Qt::CaseInsensitive) != 0);
        }
        delete m_current;
        m_current = nullptr;
        if (closing || !m_socket->isOpen()) {
            closeAfterWrite();
            return;
        }
        setPhase(Phase::Head);
        armReadTimer(readTimeoutMs());
    }
}

void HttpConnectionHandler::disconnected()
{
    m_closing = false;
    m_halfClosed = false;
    m_socket->close();
    stopReadTimer();
    setPhase(Phase::None);
    m_busy.storeRelease(0);
}
