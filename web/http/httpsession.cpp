/*
 * Keeps per-client values on the server between requests, found again by the id in a cookie.
 * HttpSession is a counted handle: copies share one HttpSessionData, guarded by its own read-write
 * lock, and the last handle to go deletes it. HttpSessionStore holds one handle per live id under
 * m_mutex, so removing a session there ends its lookup but leaves handles already given out
 * usable. Where both locks are needed, m_mutex is taken first and the data's lock inside it.
 */
#include "web/http/httpsession.h"

#include "platform/win/time.h"
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"

#include <QDateTime>
#include <QReadWriteLock>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

struct HttpSessionData {
    QByteArray id;
    qint64 lastAccess = 0;
    // Starts at 1 for the handle that creates the data; copies add to it and let() subtracts,
    // under the write lock.
    int refCount = 1;
    mutable QReadWriteLock lock;
    QMap<QByteArray, QVariant> values;
};

namespace {
qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }
} // namespace

HttpSession::HttpSession(bool create)
{
    if (create) {
        m_data = new HttpSessionData;
        m_data->id = QUuid::createUuid().toByteArray();
        m_data->lastAccess = now();
    }
}

// Copying leaves lastAccess alone, so the store can hand out or inspect sessions without
// prolonging them.
HttpSession::HttpSession(const HttpSession& other) : m_data(other.m_data)
{
    if (m_data) {
        QWriteLocker lock(&m_data->lock);
        ++m_data->refCount;
    }
}

HttpSession& HttpSession::operator=(const HttpSession& other)
{
    // Covers self-assignment and two handles of the same data, where the count must not change.
    if (other.m_data == m_data)
        return *this;
    HttpSessionData* taken = other.m_data;
    // The new data is counted before let() gives up the old, so releasing the old cannot free it.
    // Unlike copy construction, assignment also counts as a use.
    if (taken) {
        QWriteLocker lock(&taken->lock);
        ++taken->refCount;
        taken->lastAccess = now();
    }
    let();
    m_data = taken;
    return *this;
}

HttpSession::~HttpSession() { let(); }

void HttpSession::let()
{
    if (!m_data)
        return;
    bool last = false;
    {
        // The inner block ends the locker before the delete below, because the lock is a member of
        // the data being deleted.
        QWriteLocker lock(&m_data->lock);
        last = --m_data->refCount == 0;
    }
    if (last) {
        qDebug("HttpSession: deleting data");
        delete m_data;
    }
    m_data = nullptr;
}

QByteArray HttpSession::readId() const
{
    if (!m_data)
        return QByteArray();
    QReadLocker lock(&m_data->lock);
    return m_data->id;
}

void HttpSession::storeValue(const QByteArray& key, const QVariant& value)
{
    if (!m_data)
        return;
    QWriteLocker lock(&m_data->lock);
    m_data->values.insert(key, value);
}

void HttpSession::dropValue(const QByteArray& key)
{
    if (!m_data)
        return;
    QWriteLocker lock(&m_data->lock);
    m_data->values.remove(key);
}

QVariant HttpSession::readValue(const QByteArray& key) const
{
    if (!m_data)
        return QVariant();
    QReadLocker lock(&m_data->lock);
    return m_data->values.value(key);
}

bool HttpSession::holdsValue(const QByteArray& key) const
{
    if (!m_data)
        return false;
    QReadLocker lock(&m_data->lock);
    return m_data->values.contains(key);
}

// Returns a snapshot: values stored later do not appear in it.
QMap<QByteArray, QVariant> HttpSession::allValues() const
{
    if (!m_data)
        return {};
    QReadLocker lock(&m_data->lock);
    return m_data->values;
}

qint64 HttpSession::lastUse() const
{
    if (!m_data)
        return 0;
    QReadLocker lock(&m_data->lock);
    return m_data->lastAccess;
}

void HttpSession::touch()
{
    if (!m_data)
        return;
    QWriteLocker lock(&m_data->lock);
    m_data->lastAccess = now();
}

// ---- HttpSessionStore

HttpSessionStore::HttpSessionStore(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &HttpSessionStore::sessionTimerEvent);
    m_timer->start(int(win::scaled(60000)));
    qDebug("HttpSessionStore: Sessions expire after %i milliseconds", m_expirationTime);
}

HttpSessionStore::~HttpSessionStore()
{
    m_timer->stop();
    QMutexLocker lock(&m_mutex);
    m_sessions.clear();
}

// Max age is given in seconds while m_expirationTime is in milliseconds: 3600000 becomes 3600.
HttpCookie HttpSessionStore::cookieOf(const QByteArray& id) const
{
    HttpCookie cookie(m_cookieName, id, m_expirationTime / 1000, m_cookiePath, m_cookieComment, m_cookieDomain, false);
    cookie.setHttpOnly(true);
    cookie.setSameSite("Strict");
    return cookie;
}

QByteArray HttpSessionStore::sessionIdOf(const HttpRequest& request, HttpResponse& response)
{
    QMutexLocker lock(&m_mutex);
    // The response's cookie goes first: a session created earlier in this same request is known
    // only there, as the client has not sent its id yet.
    QByteArray id = response.getCookies().value(m_cookieName).getValue();
    if (id.isEmpty())
        id = request.getCookie(m_cookieName);
    if (!id.isEmpty() && liveLocked(id, now()).isVoid()) {
        // The id is not logged: it may be someone's live session elsewhere.
        qDebug("HttpSessionStore: received invalid session cookie");
        id.clear();
    }
    return id;
}

HttpSession HttpSessionStore::sessionFor(const HttpRequest& request, HttpResponse& response, bool allowCreate)
{
    // Called before the lock below, since it takes m_mutex itself. The session may end between the
    // two, hence the second lookup.
    const QByteArray id = sessionIdOf(request, response);
    QMutexLocker lock(&m_mutex);
    if (!id.isEmpty()) {
        HttpSession session = liveLocked(id, now());
        if (!session.isVoid()) {
            lock.unlock();
            response.setCookie(cookieOf(id));
            session.touch();
            return session;
        }
    }
    if (!allowCreate)
        return HttpSession(false);
    // Makes room before inserting: with a limit of 3 and 3 sessions held, the least recently used
    // goes and the new one brings the count back to 3. A limit of zero or less means none.
    while (m_maxSessions > 0 && m_sessions.size() >= m_maxSessions) {
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it.value().lastUse() < oldest.value().lastUse())
                oldest = it;
        m_sessions.erase(oldest);
    }
    HttpSession session(true);
    qDebug("HttpSessionStore: create new session");
    m_sessions.insert(session.readId(), session);
    response.setCookie(cookieOf(session.readId()));
    return session;
}

// The limit itself still counts as live: if it comes to 1000 and the last use was at 5000, the
// session lives at 6000 and has ended at 6001.
bool HttpSessionStore::endedLocked(qint64 lastUse, qint64 current) const
{
    return current - lastUse > qint64(win::scaled(DWORD(m_expirationTime)));
}

// The caller must hold m_mutex, as this may erase from m_sessions. Gives a void handle for an
// unknown or ended id.
HttpSession HttpSessionStore::liveLocked(const QByteArray& id, qint64 current)
{
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return HttpSession(false);
    if (endedLocked(it.value().lastUse(), current)) {
        // Idle past its time: ended, though the periodic check has not come by yet.
        m_sessions.erase(it);
        return HttpSession(false);
    }
    return it.value();
}

HttpSession HttpSessionStore::sessionById(const QByteArray& id)
{
    QMutexLocker lock(&m_mutex);
    HttpSession session = liveLocked(id, now());
    // Restarts the idle time, which liveSession() does not; on a void handle it does nothing.
    session.touch();
    return session;
}

HttpSession HttpSessionStore::liveSession(const QByteArray& id)
{
    QMutexLocker lock(&m_mutex);
    return liveLocked(id, now());
}

void HttpSessionStore::endSession(const HttpRequest& request, HttpResponse& response)
{
    QByteArray id = response.getCookies().value(m_cookieName).getValue();
    if (id.isEmpty())
        id = request.getCookie(m_cookieName);
    {
        QMutexLocker lock(&m_mutex);
        if (!id.isEmpty())
            m_sessions.remove(id);
    }
    // Name, path and domain must match the cookie set earlier, or the browser would keep that one;
    // so it is built by cookieOf() too, with an empty value.
    HttpCookie expired = cookieOf(QByteArray());
    expired.setMaxAge(-1); // a max age of zero or less tells the browser to drop the cookie
    response.setCookie(expired);
}

void HttpSessionStore::dropSession(const HttpSession& session)
{
    QMutexLocker lock(&m_mutex);
    m_sessions.remove(session.readId());
}

int HttpSessionStore::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_sessions.size();
}

void HttpSessionStore::sessionTimerEvent()
{
    QMutexLocker lock(&m_mutex);
    const qint64 current = now();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (endedLocked(it.value().lastUse(), current)) {
            qDebug("HttpSessionStore: a session expired");
            // erase() returns the next entry, so the loop advances by itself only when nothing was
            // removed.
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}
