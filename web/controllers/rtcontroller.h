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
// connection whose handshake brought an account allowed to write (SocketIo).
//
// Threads: the controller, its sources and the connections live on the device thread; every
// action and every source signal runs there.
#include "web/controller.h"

#include <QHash>
#include <QMap>

#ifndef Q_MOC_RUN
#include "core/types/vectoreventptr.h"
#include "runtime/events/valueevent.h"
#endif

class DescribeParameter;
class ValueSourceParameter;

class HTTPGATE_API RtController : public Controller {
    Q_OBJECT
    Q_PROPERTY(int maxSubscriptions MEMBER m_maxSubscriptions)
public:
    static constexpr int kMaxHistoryInFlight = 4;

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

private:
    struct Subscription {
        quint64 rt = 0;
        ValueSourceParameter* source = nullptr;
        QWebSocket* owner = nullptr;
        int historyInFlight = 0;
    };
    // The subscription of the handle "rt" of `argument`, when `client` owns it; else null.
    Subscription* owned(QWebSocket* client, const QJsonObject& argument);
    Subscription* ofSender();
    // The subscription of a handle that still has its owner; else null.
    Subscription* live(quint64 rt);
    void end(quint64 rt);
    void onDescribe(quint64 rt, const char* event);
    void sendValue(quint64 rt, const char* event, const CValueEvent& valueEvent);
    void sendVector(quint64 rt, const char* event, const VectorEventPtr& vector);
    void onHistoryEnd(quint64 rt, UINT idRequest);

    int m_maxSubscriptions = 1000;
    quint64 m_nextRt = 0;
    QMap<quint64, Subscription> m_subscriptions;
    QHash<const QObject*, quint64> m_bySource;
    QHash<QWebSocket*, int> m_historyInFlight;
};
