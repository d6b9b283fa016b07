#include "web/http/httplistener.h"

#include "platform/win/time.h"
#include "web/http/httpconnectionhandler.h"
#include "web/http/httpconnectionhandlerpool.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

namespace {
constexpr char k503[] = "HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n";
}

HttpListener::HttpListener(HttpConnectionHandlerPool* pool, HttpRequestHandler* requestHandler,
                           QObject* webSocketServer, QObject* parent)
    : QTcpServer(parent), m_requestHandler(requestHandler), m_pool(pool), m_webSocketServer(webSocketServer)
{
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
    setProxy(QNetworkProxy::NoProxy);
}

HttpListener::~HttpListener() { shutdown(); }

void HttpListener::shutdown()
{
    close();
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
    return listen(address, port);
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    HttpConnectionHandler* handler = m_pool ? m_pool->acquireHandler() : nullptr;
    if (handler) {
        QMetaObject::invokeMethod(handler, "handleConnection", Qt::QueuedConnection,
                                  Q_ARG(tSocketDescriptor, descriptor));
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(k503);
    socket->disconnectFromHost();
    // A client that never reads the refusal is dropped after the read time.
    QTimer::singleShot(int(win::scaled(15000)), socket, [socket] { socket->abort(); });
}
