#pragma once
// HttpSession and HttpSessionStore: server-side sessions tied to a request by a session cookie.
//
// HttpSession is a handle on shared data (id, last access, named values); copies share it and the
// last handle frees it. Values are guarded by the data's read-write lock, so handles may be used
// from any thread.
//
// HttpSessionStore keeps the sessions by id (guarded by its mutex; used from every connection
// thread), puts the session cookie on responses ("sessionid", HttpOnly, SameSite=Strict, max age
// the expiration time in seconds) and removes sessions idle for longer than the expiration time
// (checked every 60 s; both follow the process's time scale). A session idle for longer than that is
// ended even before the check has removed it: no look-up finds it, so nothing revives it. It holds
// at most `maxSessions`: making one more drops the one used longest ago, so a client that never
// sends its cookie back cannot fill the memory.
#include "web/http/httpcookie.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QVariant>

class HttpRequest;
class HttpResponse;
class QTimer;
struct HttpSessionData;

class HTTPGATE_API HttpSession {
public:
    // true: a new session (new id, used now); false: a null handle.
    explicit HttpSession(bool create = false);
    HttpSession(const HttpSession& other);
    HttpSession& operator=(const HttpSession& other);
    virtual ~HttpSession();

    QByteArray readId() const;
    bool isVoid() const { return m_data == nullptr; }
    void storeValue(const QByteArray& key, const QVariant& value);
    void dropValue(const QByteArray& key);
    QVariant readValue(const QByteArray& key) const;
    bool holdsValue(const QByteArray& key) const;
    QMap<QByteArray, QVariant> allValues() const;
    qint64 lastUse() const;
    void touch();

private:
    void let();
    HttpSessionData* m_data = nullptr;
};

class HTTPGATE_API HttpSessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QByteArray cookieName MEMBER m_cookieName)
    Q_PROPERTY(QByteArray cookiePath MEMBER m_cookiePath)
    Q_PROPERTY(QByteArray cookieComment MEMBER m_cookieComment)
    Q_PROPERTY(QByteArray cookieDomain MEMBER m_cookieDomain)
    Q_PROPERTY(int expirationTime MEMBER m_expirationTime)
    Q_PROPERTY(int maxSessions MEMBER m_maxSessions)
public:
    explicit HttpSessionStore(QObject* parent);
    ~HttpSessionStore() override;

    // The id of the session cookie the response already carries, else the request's; empty when
    // it names no stored session.
    QByteArray sessionIdOf(const HttpRequest& request, HttpResponse& response);
    // The request's session (cookie renewed), or a new one when allowed, or a null handle.
    HttpSession sessionFor(const HttpRequest& request, HttpResponse& response, bool allowCreate);
    // The live session of this id, renewed; a null handle when unknown or ended.
    HttpSession sessionById(const QByteArray& id);
    // The live session of this id as it is, not renewed (for the websocket channel, whose
    // handshakes and messages must not keep a session alive); a null handle when unknown or ended.
    HttpSession liveSession(const QByteArray& id);
    void dropSession(const HttpSession& session);
    // Ends the session the request's cookie names (logout) and puts an expired session cookie on
    // the response, so that the browser forgets it too.
    void endSession(const HttpRequest& request, HttpResponse& response);
    int count() const;

public slots:
    void sessionTimerEvent();

private:
    HttpCookie cookieOf(const QByteArray& id) const;
    // Whether a session last used at `lastUse` has ended by now. Requires the mutex.
    bool endedLocked(qint64 lastUse, qint64 now) const;
    // The stored, live session of this id, or a null handle (an ended one is removed). Requires
    // the mutex.
    HttpSession liveLocked(const QByteArray& id, qint64 now);

    QByteArray m_cookieName = "sessionid";
    QByteArray m_cookiePath;
    QByteArray m_cookieComment;
    QByteArray m_cookieDomain;
    int m_expirationTime = 3600000;
    int m_maxSessions = 10000;
    QMap<QByteArray, HttpSession> m_sessions;
    QTimer* m_timer;
    mutable QMutex m_mutex;
};
