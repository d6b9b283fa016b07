#pragma once
// HttpConnectionHandler: a thread of its own that serves one connection at a time: it reads
// requests (HttpRequest), hands each complete one with a fresh HttpResponse to the request
// handler, keeps the connection open or closes it, and answers refused requests itself (413, 400,
// 501, 505 or 503 for an aborted request, as the request says; 408 when the request line and headers are
// not complete within 15 s, when a body pauses for 15 s, or when the whole request takes longer
// than its deadline: `requestTimeoutMs` plus the time its body needs at `minBodyRate` bytes per
// second). A request whose body would go to files is first offered to the request handler's
// admitsBody, so that a request refused anyway is answered before its body is stored. A closing
// connection sends its answer, shuts its sending side and drops what the client still sends (for
// 2 s at most), so that the answer is not lost to a reset. The socket and the timer live in the handler's thread and are reused for
// every connection (a TLS socket is made anew for each: it keeps its encrypted mode). The pool
// (HttpConnectionHandlerPool) hands connections out; the busy flag is set under the pool's mutex
// and cleared by the handler's own thread.
//
// The thread runs its loop on PollDispatcher (polldispatcher_p.h), set before it starts: one poll()
// per round on the socket and a wake-up descriptor, instead of glib's main context.
//
// Deleting a handler ends its event loop (a request in progress finishes first; every wait inside
// one is bounded) and waits for its thread.
#include "web/httpgate_api.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>

#include <atomic>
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
    // Set by the pool before it hands the handler a connection.
    void setRequestLimits(int requestTimeoutMs, int minBodyRate);
    // The address of the client the pool handed the handler last; read and written only under
    // the pool's mutex.
    const QHostAddress& peer() const { return m_peer; }
    void setPeer(const QHostAddress& peer) { m_peer = peer; }
    // Since when (clockMs) the connection waits for the head of a
    // request: from its start, and again after each answer on a kept connection; 0 while a body
    // is read, a request is served or the connection closes. Read by the pool from any thread.
    qint64 waitingForHeadSince() const { return m_waitingForHeadSince.load(std::memory_order_acquire); }
    // Whether the connection is a slow or idle client at `now` (clockMs), one that may be dropped
    // for a waiting connection: it has waited stalledAfterMs or more for a request's head, or its
    // request's body has come for stalledAfterMs or more and slower than the least body rate
    // (`minBodyRate`; with none set a body is never stalled). Then the time since which its
    // request holds the handler (the start of the wait for its head), else 0. From any thread.
    qint64 stalledSince(qint64 now) const;
    // A second, scaled.
    static qint64 stalledAfterMs();
    // Asks the handler's thread to drop its connection if it is still stalled there (see
    // dropIfStalled); false when it has been asked already and has not yet looked.
    bool askToDrop();
    bool dropAsked() const { return m_dropAsked.load(); }
    // The monotonic clock of waitingForHeadSince, in milliseconds.
    static qint64 clockMs();

public slots:
    // Drops the connection when it is still stalled, judged again on the handler's own thread,
    // so that the handler serves another; a connection whose request has come whole, is being
    // answered or is new is left alone.
    void dropIfStalled();

    void handleConnection(tSocketDescriptor descriptor);

private slots:
    void readTimeout();
    void read();
    void disconnected();

protected:
    void run() override;

private:
    // What the connection waits for, as the pool sees it: the head of a request, the body of
    // one, or neither (a request is served, the connection closes).
    enum class Phase { None, Head, Body };
    void closeAfterWrite();
    void setPhase(Phase phase);
    void halfClose();
    void startRequest();
    int requestTimeLeftMs() const;
    // The read time ends `ms` from now (m_readDeadline); the read timer fires then, or before it
    // and sets itself again for the rest.
    void armReadTimer(int ms);
    void stopReadTimer();
    // Offers the request to the handler's admitsBody; false when it has been answered.
    bool screenBody();
    QTcpSocket* newSocket();

    QTcpSocket* m_socket = nullptr;
    QTimer* m_readTimer = nullptr;
    // When the read time ends (clockMs), 0 while none runs.
    qint64 m_readDeadline = 0;
    HttpRequest* m_current = nullptr;
    HttpRequestHandler* m_requestHandler;
    QAtomicInt m_busy{0};
    bool m_tls = false;
    std::unique_ptr<QSslConfiguration> m_tlsConfiguration;
    // Counts connections, so that a late timer of an earlier connection leaves the next alone.
    quint64 m_generation = 0;
    int m_requestTimeoutMs = 15000;
    std::atomic<int> m_minBodyRate{65536};
    QElapsedTimer m_requestClock;
    bool m_screened = false;
    bool m_closing = false;
    bool m_halfClosed = false;
    qint64 m_drained = 0;
    QHostAddress m_peer;
    std::atomic<qint64> m_waitingForHeadSince{0};
    // While a body is read: since when (clockMs, else 0), its bytes so far, and since when the
    // request holds the handler.
    std::atomic<qint64> m_bodySince{0};
    std::atomic<qint64> m_bodyReceived{0};
    std::atomic<qint64> m_heldSince{0};
    std::atomic<bool> m_dropAsked{false};
};
