#pragma once
// RtController: subscriptions of websocket clients to parameters (namespace /rt). Each
// subscription is one ValueSourceParameter that the controller owns, bound to the connection that
// made it; everything the source reports goes to that connection alone:
//
//   42/rt,["create",{"gid":"1.5","posts":17301504}]  ->  42/rt,["created",{..., "rt":7, "data":<parameter>}]
//   source events    opened, closed (text), chgProperty (text), chgState, chgValue (14-byte
//                    record), chgVector (4 + 13 bytes per event), replyHistory, eofHistory
//   actions          release, setPosts, getHistory, getOutflow, getTime, fireEvent
//
// The handle "rt" is a counter (never 0, below 2^53, never reused), compared with the table only.
// Actions that name a handle act only for its owner. Bounds: `maxSubscriptions` per connection
// (then "created" with rt 0) and four history requests in flight per connection; a refused history
// request still ends with eofHistory, carrying an "error" member. Writing (fireEvent) needs a
// connection whose handshake brought an account allowed to write (SocketIo); every fireEvent on a
// subscription of the caller's is answered with "fired": {"rt", "ok"} and, when the value was not
// written, "status" (the HTTP status the REST API answers for the same write) and "error" (why).
//
// Feeds: subscriptions of one parameter with the same posts share one value source (a feed), so
// that ten clients of ten thousand parameters cost the data server ten thousand sources, not a
// hundred thousand, and each change is taken and encoded once. A subscription that joins a feed
// already open is told what a source of its own would have said on opening: "opened" while the
// parameter is connected, and the feed's last value and state. Subscriptions that write back to
// themselves (ReflectFireEvent) or only write (OnlyForFireEvent) keep a source of their own. A
// history request runs on a source of the subscription's own, made on its first request, so its
// replies reach only that subscription. No work per event or action walks all subscriptions.
//
// A client that reads slower than its values come: while more than kConflateAbove bytes wait to
// be sent on its connection, its value and state events are held, the latest of each
// subscription only, and go out as the connection drains; the ping answers then wait behind at
// most that much. Everything else is sent in order (and the connection is closed when even that
// cannot be sent, Controller::emitData).
//
// Threads: the controller, its sources and the connections live on the device thread; every
// action and every source signal runs there.
#include "web/controller.h"
#include "web/controllers/handletable.h"

#include <QHash>
#include <QVector>

#include "core/plugin/values/abstractvaluesource.h"

#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/vectoreventptr.h"
#include "runtime/events/valueevent.h"
#endif

class DescribeParameter;
class QTimer;
class ValueSourceParameter;

class HTTPGATE_API RtController : public Controller {
    Q_OBJECT
    Q_PROPERTY(int maxSubscriptions MEMBER m_maxSubscriptions)
public:
    static constexpr int kMaxHistoryInFlight = 4;
    static constexpr qint64 kConflateAbove = 256 * 1024;

    explicit RtController(const QString& route, QObject* parent = nullptr);
    ~RtController() override;

    void ioClientDisconnected(QWebSocket* client) override;

    // Live subscriptions (of one connection, or all for null).
    int subscriptionCount(QWebSocket* client = nullptr) const;
    // The parameter a "gid" member names: a packed number, the text "<station>.<number>", or a
    // name whose last "/" part is looked up by name; a null handle when none.
    static DescribeParameter resolve(const QJsonValue& gid);
    // The posts word of a JSON number, read as one 32-bit word whether signed or unsigned.
    static quint32 postsOf(const QJsonValue& value);

public slots:
    void describeChanged();
    void describeConnected();
    void describeDisconnected();
    void dataVectorChanged(VectorEventPtr vector);
    void dataValueChanged(CValueEvent valueEvent);
    void dataStateChanged(CValueEvent valueEvent);
    void historyRequestReply(VectorEventPtr vector);
    void historyRequestEnd(UINT idRequest);

public:
    Q_INVOKABLE void create(QWebSocket* client, QJsonValue& argument);
    Q_INVOKABLE void release(QWebSocket* client, QJsonValue& argument);
    Q_INVOKABLE void setPosts(QWebSocket* client, QJsonValue& argument);
    Q_INVOKABLE void getHistory(QWebSocket* client, QJsonValue& argument);
    Q_INVOKABLE void getOutflow(QWebSocket* client, QJsonValue& argument);
    Q_INVOKABLE void getTime(QWebSocket* client, QJsonValue& argument);
    Q_INVOKABLE void fireEvent(QWebSocket* client, QJsonValue& argument);

    // Value sources alive for the subscriptions (feeds and history sources).
    int sourceCount() const { return m_feedCount + m_historyOf.size(); }
    // Value and state events held for a slow connection (of one connection, or all for null).
    int heldCount(QWebSocket* client = nullptr) const;

private:
    struct Feed;
    // One subscription: its slot in the table of handles. What few subscriptions use (a history
    // source, requests in flight, a record held over a change of source) lives in side tables.
    // 24 bytes: a hundred thousand fill 3 MB of slots.
    struct Subscription {
        quint64 rt = 0; // 0: a free slot
        Feed* feed = nullptr;
        quint32 connection = 0;     // the number of its connection (m_sockets)
        quint32 ownerIndex : 30 = 0; // its place in its connection's handles
        quint32 held : 2 = 0;        // the value (1) and state (2) events held for it
    };
    static_assert(sizeof(Subscription) == 24, "a subscription's slot stays small");
    // A feed hears its source as its observer: ten thousand feeds make no signal connection.
    struct Feed final : AbstractValueSource::Observer {
        explicit Feed(RtController* owner) : controller(owner) {}
        void sourceConnected() override;
        void sourceDisconnected() override;
        void sourceChanged() override;
        void sourceValue(const CValueEvent& event) override;
        void sourceState(const CValueEvent& event) override;
        void sourceVector(const VectorEventPtr& vector) override;

        RtController* controller;
        ValueSourceParameter* source = nullptr;
        bool shared = false;      // others of the same parameter and posts may join
        quint64 key = 0;          // gid and posts
        quint32 posts = 0;
        QVector<quint64> handles; // in the order they joined
        bool connected = false;   // between describeConnected and describeDisconnected
        bool dead = false;        // its last subscription left while its event was handed out
        bool hasValue = false;
        bool hasState = false;
        CValueEvent lastValue;
        CValueEvent lastState;
        GID_Par gid() const { return GID_Par(std::uint32_t(key >> 32)); }
    };
    struct History {
        ValueSourceParameter* source = nullptr;
        int inFlight = 0;
    };
    // What the controller keeps of a connection: its handles (in no order), its history requests
    // in flight, and its held events: the latest of each subscription and kind stand in the
    // subscription's bits (the record is its feed's last), their keys (handle * 2, + 1 for a state
    // event) here in the order they were first held.
    struct Connection {
        quint32 number = 0;
        QVector<quint64> handles;
        int historyInFlight = 0;
        int held = 0;
        QVector<quint64> order;
        bool hooked = false;
        bool flushing = false;
    };
    // The connection's record, made (and numbered) on first use.
    Connection& connectionOf(QWebSocket* client);
    QWebSocket* ownerOf(const Subscription& subscription) const
    {
        return m_sockets.at(int(subscription.connection));
    }
    // The feed whose source is `object` (a source of the controller, observed by its feed); else null.
    Feed* feedOf(QObject* object) const;
    // The subscription of the handle "rt" of `argument`, when `client` owns it; else null.
    Subscription* owned(QWebSocket* client, const QJsonObject& argument);
    // The subscription of a handle that still has its owner; else null.
    Subscription* live(quint64 rt);
    // Joins the subscription to the feed of its parameter and posts (made and opened when there
    // is none); `opening` tells a joiner of an open feed "opened" as a new source would.
    void attach(quint64 rt, const GID_Par& gid, quint32 posts, bool opening);
    // Leaves its feed; the feed's source is closed and deleted with its last subscription.
    void detach(quint64 rt);
    void dropSource(ValueSourceParameter* source);
    void end(quint64 rt);
    void onDescribe(Feed* feed, const char* event);
    void onValue(Feed* feed, const char* event, const CValueEvent& valueEvent);
    void onVector(Feed* feed, const VectorEventPtr& vector);
    void sendDescribe(const Subscription& subscription, const char* event);
    // A binary event: its text frame is `head` + the handle + "}]", then the attachment.
    void sendBinary(const Subscription& subscription, const QString& head, const QByteArray& bytes);
    QString binaryHead(const char* event, quint32 id = 0) const;
    // A value (or state) event: sent, or held while the connection is behind.
    void sendLatest(Subscription& subscription, bool state, const QString& head, const QByteArray& record);
    // The record held for the key: the one kept over a change of source, else the feed's last.
    QByteArray heldRecord(const Subscription& subscription, quint64 key);
    void flush(QWebSocket* client);
    void flushAll();
    void sendHistory(quint64 rt, const VectorEventPtr& vector);
    void onHistoryEnd(quint64 rt, UINT idRequest);

    int m_maxSubscriptions = 1000;
    quint64 m_nextRt = 0;
    HandleTable<Subscription> m_subscriptions;
    QHash<quint64, Feed*> m_feeds;                 // shared feeds by key
    int m_feedCount = 0;
    QHash<const QObject*, quint64> m_historyOf;    // history sources: their subscription
    QHash<quint64, History> m_histories;           // by handle, made on the first history request
    QHash<QWebSocket*, Connection> m_connections;
    QVector<QWebSocket*> m_sockets; // by connection number; null: a free number
    QVector<quint32> m_freeNumbers;
    // Records held for a subscription that moved to another source meanwhile (key as in order).
    QHash<quint64, QByteArray> m_heldApart;
    Feed* m_dispatching = nullptr; // the feed whose event is being handed out
    quint64 m_quietRt = 0;         // moving to a new source: its "opened" is not news
    QTimer* m_flushTimer = nullptr;
};
