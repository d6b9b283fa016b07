#pragma once
// HttpListener: the TCP server of the web server. Every accepted connection goes to an idle
// handler of its pool (queued to the handler's thread); when `maxThreads` handlers are all busy, or
// the client's address holds its share of them, the connection waits up to half a second for a
// handler to come free (waiting ones in the order they came; when the queue is full, the address
// with the most waiting gives its newest place up to another's), then the client gets the fixed 503
// text and is disconnected: after the text the sending side is shut and what the client sent is read (2 s
// and 64 KiB at most), so that the refusal reaches it instead of a reset. Runs on the thread that made it (the device
// thread). Deleting it closes the server and then deletes the pool, whose handlers finish first.
#include "web/httpgate_api.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

class HttpConnectionHandlerPool;
class HttpRequestHandler;
class QTimer;

// Qt 5 listens with a queue of 50 connections: when more clients connect at once than that, the
// rest wait for their SYN to be sent again (1 s, then 2 s) before the server sees them. This sets
// the listening `server`'s queue to the system's limit (net.core.somaxconn).
HTTPGATE_API void useSystemListenQueue(QTcpServer& server);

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
    struct Waiting {
        qintptr descriptor;
        QHostAddress peer;
        QElapsedTimer since;
    };
    // Whether a connection of `peer` may wait for a handler: the queue has room, or another
    // address holds more than its share of it and gives a place up (refused).
    bool makeWaitingRoomFor(const QHostAddress& peer);
    // Hands the connection to a handler of the pool; false when none may take it now.
    bool handOver(qintptr descriptor, const QHostAddress& peer);
    void retryWaiting();
    void refuse(qintptr descriptor);
    int m_lingeringRefusals = 0;
    HttpRequestHandler* m_requestHandler;
    HttpConnectionHandlerPool* m_pool;
    QObject* m_webSocketServer;
    QTimer* m_retryTimer;
    QList<Waiting> m_waiting;
};
