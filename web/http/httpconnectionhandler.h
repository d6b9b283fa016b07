#pragma once
// HttpConnectionHandler: a thread of its own that serves one connection at a time: it reads
// requests (HttpRequest), hands each complete one with a fresh HttpResponse to the request
// handler, keeps the connection open or closes it, and answers refused requests itself (413 for
// an aborted request, 408 when a request is not complete within 15 s; each piece of a body
// restarts that time). The socket and the timer live in the handler's thread and are reused for
// every connection (a TLS socket is made anew for each: it keeps its encrypted mode). The pool
// (HttpConnectionHandlerPool) hands connections out; the busy flag is set under the pool's mutex
// and cleared by the handler's own thread.
//
// Deleting a handler ends its event loop (a request in progress finishes first; every wait inside
// one is bounded) and waits for its thread.
#include "web/httpgate_api.h"

#include <QAtomicInt>
#include <QThread>

#include <memory>

class HttpRequest;
class HttpRequestHandler;
class QSslConfiguration;
class QTcpSocket;
class QTimer;

typedef qintptr tSocketDescriptor;

class HTTPGATE_API HttpConnectionHandler : public QThread {
    Q_OBJECT
public:
    // `tls` (may be null) is copied into the handler's TLS socket.
    HttpConnectionHandler(HttpRequestHandler* requestHandler, const QSslConfiguration* tls);
    ~HttpConnectionHandler() override;

    bool isInUse() const { return m_busy.loadAcquire() != 0; }
    void markInUse() { m_busy.storeRelease(1); }

public slots:
    void handleConnection(tSocketDescriptor descriptor);

private slots:
    void readTimeout();
    void read();
    void disconnected();

protected:
    void run() override;

private:
    void closeAfterWrite();
    QTcpSocket* newSocket();

    QTcpSocket* m_socket = nullptr;
    QTimer* m_readTimer = nullptr;
    HttpRequest* m_current = nullptr;
    HttpRequestHandler* m_requestHandler;
    QAtomicInt m_busy{0};
    bool m_tls = false;
    std::unique_ptr<QSslConfiguration> m_tlsConfiguration;
    // Counts connections, so that a late timer of an earlier connection leaves the next alone.
    quint64 m_generation = 0;
};
