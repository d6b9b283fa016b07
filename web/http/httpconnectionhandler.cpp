#include "web/http/httpconnectionhandler.h"

#include "platform/win/time.h"
#include "web/http/httprequest.h"
#include "web/http/httprequesthandler.h"
#include "web/http/httpresponse.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

#include <unistd.h>

namespace {
constexpr int kReadTimeoutMs = 15000;
constexpr char k413[] = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
constexpr char k408[] = "HTTP/1.1 408 request timeout\r\nConnection: close\r\n\r\n408 request timeout\r\n";
int readTimeoutMs() { return int(win::scaled(kReadTimeoutMs)); }
} // namespace

HttpConnectionHandler::HttpConnectionHandler(HttpRequestHandler* requestHandler, const QSslConfiguration* tls)
    : m_requestHandler(requestHandler)
{
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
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
    return socket;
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
    if (m_tls)
        static_cast<QSslSocket*>(m_socket)->startServerEncryption();
    m_readTimer->start(readTimeoutMs());
    delete m_current;
    m_current = nullptr;
}

void HttpConnectionHandler::closeAfterWrite()
{
    m_socket->flush();
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    // A client that does not take the last bytes loses the connection after the read time, so
    // that it cannot hold the handler.
    const quint64 generation = m_generation;
    QTimer::singleShot(readTimeoutMs(), m_socket, [this, generation] {
        if (generation == m_generation && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    });
}

void HttpConnectionHandler::readTimeout()
{
    qDebug("HttpConnectionHandler (%p): read timeout occured", static_cast<void*>(this));
    m_socket->write(k408);
    closeAfterWrite();
    delete m_current;
    m_current = nullptr;
}

void HttpConnectionHandler::read()
{
    while (m_socket->isOpen() && m_socket->bytesAvailable() > 0) {
        if (!m_current)
            m_current = new HttpRequest;
        while (m_current->getStatus() != HttpRequest::Complete && m_current->getStatus() != HttpRequest::Aborted) {
            m_current->readFromSocket(m_socket);
            if (m_current->getStatus() == HttpRequest::ReadingBody)
                m_readTimer->start(readTimeoutMs());
            if (m_socket->bytesAvailable() <= 0)
                break;
        }
        if (m_current->getStatus() == HttpRequest::Aborted) {
            m_readTimer->stop();
            m_socket->write(k413);
            closeAfterWrite();
            delete m_current;
            m_current = nullptr;
            return;
        }
        if (m_current->getStatus() != HttpRequest::Complete)
            return;
        m_readTimer->stop();
        HttpResponse response(m_socket);
        if (m_current->getMethod() == "HEAD")
            response.omitBody();
        bool closing = m_current->getHeader("Connection").compare("close", Qt::CaseInsensitive) == 0 ||
                       m_current->getVersion().compare("HTTP/1.0", Qt::CaseInsensitive) == 0;
        if (closing)
            response.setHeader("Connection", QByteArray("close"));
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
            closing = headers.value("Connection").compare("close", Qt::CaseInsensitive) == 0 ||
                      (!headers.contains("Content-Length") &&
                       headers.value("Transfer-Encoding").compare("chunked", Qt::CaseInsensitive) != 0);
        }
        delete m_current;
        m_current = nullptr;
        if (closing || !m_socket->isOpen()) {
            closeAfterWrite();
            return;
        }
        m_readTimer->start(readTimeoutMs());
    }
}

void HttpConnectionHandler::disconnected()
{
    m_socket->close();
    m_readTimer->stop();
    m_busy.storeRelease(0);
}
