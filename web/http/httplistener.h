#pragma once
// HttpListener: the TCP server of the web server. Every accepted connection goes to an idle
// handler of its pool (queued to the handler's thread); when `maxThreads` handlers are all busy the
// client gets the fixed 503 text and is disconnected. Runs on the thread that made it (the device
// thread). Deleting it closes the server and then deletes the pool, whose handlers finish first.
#include "web/httpgate_api.h"

#include <QTcpServer>

class HttpConnectionHandlerPool;
class HttpRequestHandler;

class HTTPGATE_API HttpListener : public QTcpServer {
    Q_OBJECT
public:
    // Takes the pool (may be null: one is made for `requestHandler` when binding). `webSocketServer`
    // is kept for the socket.io channel and not used here.
    HttpListener(HttpConnectionHandlerPool* pool, HttpRequestHandler* requestHandler, QObject* webSocketServer,
                 QObject* parent);
    ~HttpListener() override;

    // "*" any address (IPv4 and IPv6), "localhost" the IPv4 loopback address, else the address the
    // text spells (a text that is no address fails).
    bool bindAndListen(const QString& host, quint16 port);
    HttpConnectionHandlerPool* pool() const { return m_pool; }
    // Stops taking connections and deletes the pool: every request in progress has ended when it
    // returns. The listener can then be deleted.
    void shutdown();

signals:
    void handleConnection(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    HttpRequestHandler* m_requestHandler;
    HttpConnectionHandlerPool* m_pool;
    QObject* m_webSocketServer;
};
