#include "web/http/httpconnectionhandlerpool.h"

#include "platform/win/time.h"
#include "web/http/httpconnectionhandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <utility>
#include <vector>

HttpConnectionHandlerPool::HttpConnectionHandlerPool(HttpRequestHandler* requestHandler)
    : m_requestHandler(requestHandler), m_cleanupTimer(new QTimer(this))
{
    connect(m_cleanupTimer, &QTimer::timeout, this, &HttpConnectionHandlerPool::cleanup);
    m_cleanupTimer->start(int(win::scaled(10000)));
}

HttpConnectionHandlerPool::~HttpConnectionHandlerPool()
{
    m_cleanupTimer->stop();
    QList<HttpConnectionHandler*> handlers;
    {
        QMutexLocker lock(&m_mutex);
        handlers.swap(m_pool);
    }
    // Each ends its event loop; their threads are waited for one after another, all told first so
    // that they finish their requests at the same time.
    for (HttpConnectionHandler* handler : handlers)
        handler->quit();
    qDeleteAll(handlers);
    qDebug("HttpConnectionHandlerPool (%p): destroyed", static_cast<void*>(this));
}

int HttpConnectionHandlerPool::connectionsPerAddress() const
{
    if (m_maxConnectionsPerAddress > 0)
        return m_maxConnectionsPerAddress;
    // A browser opens up to six connections to one server for the files of a page: half of the
    // default pool (five) would refuse one of them. Six are allowed where that still leaves four
    // handlers to the other addresses.
    constexpr int kBrowserConnections = 6;
    constexpr int kLeftToOthers = 4;
    return qMax(qMax(1, m_maxThreads / 2), qMin(kBrowserConnections, m_maxThreads - kLeftToOthers));
}

bool HttpConnectionHandlerPool::makeRoomFor(const QHostAddress& peer)
{
    QMutexLocker lock(&m_mutex);
    if (m_pool.size() < m_maxThreads)
        return false;
    int held = 0;
    HttpConnectionHandler* oldest = nullptr;
    qint64 oldestSince = 0;
    const qint64 now = HttpConnectionHandler::clockMs();
    for (HttpConnectionHandler* handler : qAsConst(m_pool)) {
        if (!handler->isInUse())
            return false; // one is free already
        if (!peer.isNull() && handler->peer().isEqual(peer))
            ++held;
        // A head that never ends and a body that trickles alike: the one held longest goes (of
        // those not yet asked to: each freed handler serves one waiting connection).
        const qint64 since = handler->dropAsked() ? 0 : handler->stalledSince(now);
        if (since != 0 && (!oldest || since < oldestSince)) {
            oldest = handler;
            oldestSince = since;
        }
    }
    if (!oldest || (!peer.isNull() && held >= connectionsPerAddress()))
        return false;
    oldest->askToDrop();
    return true;
}

HttpConnectionHandler* HttpConnectionHandlerPool::acquireHandler(const QHostAddress& peer)
{
    QMutexLocker lock(&m_mutex);
    if (!m_tlsLoaded) {
        m_tlsLoaded = true;
        loadSslConfig();
    }
    if (!peer.isNull()) {
        int held = 0;
        for (HttpConnectionHandler* handler : qAsConst(m_pool))
            if (handler->isInUse() && handler->peer().isEqual(peer))
                ++held;
        if (held >= connectionsPerAddress())
            return nullptr;
    }
    HttpConnectionHandler* chosen = nullptr;
    for (HttpConnectionHandler* handler : qAsConst(m_pool)) {
        if (!handler->isInUse()) {
            chosen = handler;
            break;
        }
    }
    if (!chosen && m_pool.size() < m_maxThreads) {
        chosen = new HttpConnectionHandler(m_requestHandler, m_tls.get());
        m_pool.append(chosen);
    }
    if (!chosen)
        return nullptr;
    chosen->markInUse();
    chosen->setPeer(peer);
    chosen->setRequestLimits(m_requestTimeout, m_minBodyRate);
    boundUnfinishedHeads();
    return chosen;
}

int HttpConnectionHandlerPool::unfinishedHeadsBound() const { return qMax(1, m_maxThreads / 4); }

void HttpConnectionHandlerPool::boundUnfinishedHeads()
{
    // Only when the pool runs short: while handlers are to spare, idle kept-alive connections and
    // slow clients cost nobody anything.
    const int bound = unfinishedHeadsBound();
    int busy = 0;
    const qint64 now = HttpConnectionHandler::clockMs();
    std::vector<std::pair<qint64, HttpConnectionHandler*>> stalled;
    for (HttpConnectionHandler* handler : qAsConst(m_pool)) {
        if (!handler->isInUse())
            continue;
        ++busy;
        if (handler->waitingForHeadSince() == 0)
            continue;
        if (const qint64 since = handler->stalledSince(now); since != 0)
            stalled.emplace_back(since, handler);
    }
    if (m_maxThreads - busy >= bound || int(stalled.size()) <= bound)
        return;
    const auto excess = stalled.size() - std::size_t(bound);
    std::partial_sort(stalled.begin(), stalled.begin() + std::ptrdiff_t(excess), stalled.end());
    for (std::size_t i = 0; i < excess; ++i)
        stalled[i].second->askToDrop();
}

QHash<QHostAddress, int> HttpConnectionHandlerPool::handlersByAddress() const
{
    QMutexLocker lock(&m_mutex);
    QHash<QHostAddress, int> held;
    for (HttpConnectionHandler* handler : qAsConst(m_pool))
        if (handler->isInUse())
            ++held[handler->peer()];
    return held;
}

int HttpConnectionHandlerPool::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_pool.size();
}

void HttpConnectionHandlerPool::cleanup()
{
    QMutexLocker lock(&m_mutex);
    int idle = 0;
    for (int i = 0; i < m_pool.size(); ++i) {
        HttpConnectionHandler* handler = m_pool.at(i);
        if (handler->isInUse())
            continue;
        if (++idle > m_minThreads) {
            m_pool.removeAt(i);
            delete handler;
            qDebug("HttpConnectionHandlerPool: Removed connection handler (%p), pool size is now %i",
                   static_cast<void*>(handler), int(m_pool.size()));
            break;
        }
    }
}

QStringList HttpConnectionHandlerPool::tlsFiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_tls ? QStringList{m_sslKeyFile, m_sslCertFile} : QStringList{};
}

std::unique_ptr<QSslConfiguration> HttpConnectionHandlerPool::tlsConfiguration(const QString& keyFile,
                                                                              const QString& certFile)
{
    QFile certificateFile(certFile);
    if (!certificateFile.open(QIODevice::ReadOnly)) {
        qCritical("HttpConnectionHandlerPool: cannot open sslCertFile %s", qPrintable(certFile));
        return nullptr;
    }
    const QSslCertificate certificate(&certificateFile, QSsl::Pem);
    certificateFile.close();
    QFile privateKeyFile(keyFile);
    if (!privateKeyFile.open(QIODevice::ReadOnly)) {
        qCritical("HttpConnectionHandlerPool: cannot open sslKeyFile %s", qPrintable(keyFile));
        return nullptr;
    }
    const QByteArray keyText = privateKeyFile.readAll();
    privateKeyFile.close();
    QSslKey key(keyText, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull())
        key = QSslKey(keyText, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (certificate.isNull() || key.isNull()) {
        qCritical("HttpConnectionHandlerPool: the certificate or the key cannot be read");
        return nullptr;
    }
    auto tls = std::make_unique<QSslConfiguration>(QSslConfiguration::defaultConfiguration());
    tls->setLocalCertificate(certificate);
    tls->setPrivateKey(key);
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    tls->setProtocol(QSsl::SecureProtocols);
    return tls;
}

void HttpConnectionHandlerPool::loadSslConfig()
{
    if (m_sslKeyFile.isEmpty() || m_sslCertFile.isEmpty())
        return;
    const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/web");
    if (QDir::isRelativePath(m_sslKeyFile))
        m_sslKeyFile = QDir(base).absoluteFilePath(m_sslKeyFile);
    if (QDir::isRelativePath(m_sslCertFile))
        m_sslCertFile = QDir(base).absoluteFilePath(m_sslCertFile);
    m_tls = tlsConfiguration(m_sslKeyFile, m_sslCertFile);
    if (!m_tls)
        return;
    qDebug("HttpConnectionHandlerPool: SSL settings loaded");
}
