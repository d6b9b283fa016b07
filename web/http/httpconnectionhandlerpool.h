#pragma once
// HttpConnectionHandlerPool: the connection handlers of a listener. Handlers are made on demand up
// to `maxThreads`, reused across connections, and trimmed one per 10 s tick (scaled) down to
// `minThreads` idle ones. TLS settings ("sslKeyFile", "sslCertFile", relative names below
// "<application folder>/assets/web") are loaded once, before the first handler is made; without
// both files connections are plain TCP.
//
// Limits against slow or greedy clients, settings of "serverHttp" like the others:
// `requestTimeout` (ms, default 15000; 0: none) is the deadline of a whole request, to which a body
// adds the time it needs at `minBodyRate` bytes per second (default 65536; 0: no addition); one address
// holds at most `maxConnectionsPerAddress` handlers at once (default 0: half of `maxThreads`, at
// least 1, or a browser's six where four handlers still stay for others), so that one client
// cannot take the pool. When every handler is busy, a new connection that may have a handler has
// the stalled one held longest dropped for it: a connection that has waited a second or more
// (scaled) for a request's head, or whose request's body has come for a second or more slower than
// `minBodyRate` (a slow or idle client), so that clients of several addresses that never finish
// their requests cannot hold the whole pool against a client that does. Together connections
// without a whole head (a second or more) hold at most a quarter of the pool once fewer than a
// quarter of its handlers are free: each connection handed out then has the ones that waited
// longest dropped beyond that bound, so that clients that reopen every dropped connection still
// leave handlers free for the next whole request.
//
// acquireHandler runs on the listener's thread; the mutex guards the list there and in the
// clean-up. Deleting the pool deletes every handler (each finishes its request first).
#include "web/httpgate_api.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class HttpConnectionHandler;
class HttpRequestHandler;
class QSslConfiguration;
class QTimer;

class HTTPGATE_API HttpConnectionHandlerPool : public QObject {
    Q_OBJECT
    Q_PROPERTY(int minThreads MEMBER m_minThreads)
    Q_PROPERTY(int maxThreads MEMBER m_maxThreads)
    Q_PROPERTY(QString sslKeyFile MEMBER m_sslKeyFile)
    Q_PROPERTY(QString sslCertFile MEMBER m_sslCertFile)
    Q_PROPERTY(int requestTimeout MEMBER m_requestTimeout)
    Q_PROPERTY(int minBodyRate MEMBER m_minBodyRate)
    Q_PROPERTY(int maxConnectionsPerAddress MEMBER m_maxConnectionsPerAddress)
public:
    explicit HttpConnectionHandlerPool(HttpRequestHandler* requestHandler);
    ~HttpConnectionHandlerPool() override;

    // An idle handler marked busy, a new one, or null when `maxThreads` are all busy or `peer`
    // (when given) holds its share of handlers already.
    HttpConnectionHandler* acquireHandler(const QHostAddress& peer = QHostAddress());
    // For a connection of `peer` that found no handler: when every handler is busy and `peer` holds
    // less than its share, the stalled handler (HttpConnectionHandler::stalledSince: a head or a
    // body that does not come) held longest is told to drop its connection (on its own thread):
    // it is free again a moment later. False when there was none to drop.
    bool makeRoomFor(const QHostAddress& peer);
    // The busy handlers of each client address.
    QHash<QHostAddress, int> handlersByAddress() const;
    // The number of handlers one address may hold at once.
    int connectionsPerAddress() const;
    // The handlers that connections without a whole request head may hold while the pool runs
    // short: a quarter of `maxThreads`, at least 1.
    int unfinishedHeadsBound() const;
    int size() const;
    bool isTls() const { return m_tls != nullptr; }
    // The TLS files in use (absolute), for those that must never serve them.
    QStringList tlsFiles() const;

public slots:
    void cleanup();

private:
    void loadSslConfig();
    // Under the mutex: drops, oldest first, the connections beyond unfinishedHeadsBound that have
    // waited a second or more for a request's head, when fewer than that many handlers are free.
    void boundUnfinishedHeads();

public:
    // The TLS settings of a PEM key (RSA or EC) and certificate; null (logged) when either cannot
    // be read. The websocket channel serves with the same ones.
    static std::unique_ptr<QSslConfiguration> tlsConfiguration(const QString& keyFile, const QString& certFile);

private:

    int m_minThreads = 1;
    int m_maxThreads = 10;
    QString m_sslKeyFile;
    QString m_sslCertFile;
    int m_requestTimeout = 15000;
    int m_minBodyRate = 65536;
    int m_maxConnectionsPerAddress = 0;
    HttpRequestHandler* m_requestHandler;
    QList<HttpConnectionHandler*> m_pool;
    QTimer* m_cleanupTimer;
    mutable QMutex m_mutex;
    std::unique_ptr<QSslConfiguration> m_tls;
    bool m_tlsLoaded = false;
};
