#include "web/controllers/rtcontroller.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/valueevent.h"
#include "web/jsonforms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

#include <cmath>
#include <cstring>

namespace {

constexpr quint64 kMaxHandle = (quint64(1) << 53) - 1;

QString str(const char* text) { return QString::fromLatin1(text); }

// A JSON number truncated to an unsigned 64-bit value (0 for anything else or out of range).
quint64 unsignedOf(const QJsonValue& value, quint64 fallback = 0)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0 || d >= 18446744073709551616.0)
        return 0;
    return quint64(d);
}

// The record of one value event: format byte 4, then the 13-byte record.
QByteArray valueRecord(const CValueEvent& event)
{
    QByteArray bytes(1, char(4));
    webrecords::appendRecord(bytes, event);
    return bytes;
}

// A number as the JSON writer writes it.
QString jsonNumber(qint64 value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(text.mid(1, text.size() - 2));
}

constexpr quint32 kOwnSource = AbstractValueSource::ReflectFireEvent | AbstractValueSource::OnlyForFireEvent;

} // namespace

RtController::RtController(const QString& route, QObject* parent) : Controller(parent)
{
    setRoute(route);
    // Held events also go when a connection reports no progress of its own.
    m_flushTimer = new QTimer(this);
    m_flushTimer->setInterval(100);
    connect(m_flushTimer, &QTimer::timeout, this, &RtController::flushAll);
}

RtController::~RtController()
{
    for (auto it = m_feedOf.cbegin(); it != m_feedOf.cend(); ++it) {
        ValueSourceParameter* source = it.value()->source;
        source->disconnect(this);
        source->close();
        delete source;
        delete it.value();
    }
    for (const Subscription& subscription : qAsConst(m_subscriptions)) {
        if (subscription.history) {
            subscription.history->disconnect(this);
            subscription.history->close();
            delete subscription.history;
        }
    }
    m_subscriptions.clear();
    m_feeds.clear();
    m_feedOf.clear();
    m_historyOf.clear();
    m_byOwner.clear();
}

int RtController::subscriptionCount(QWebSocket* client) const
{
    if (!client)
        return m_subscriptions.size();
    const auto it = m_byOwner.constFind(client);
    return it == m_byOwner.constEnd() ? 0 : it->size();
}

DescribeParameter RtController::resolve(const QJsonValue& gid)
{
    static const QRegularExpression pair(QStringLiteral("^\\d{1,5}\\.\\d{1,5}$"));
    if (gid.isDouble()) {
        const double d = gid.toDouble();
        if (!std::isfinite(d) || d < 0 || d > 4294967295.0)
            return DescribeParameter();
        return DescribeParameter::find(GID_Par(std::uint32_t(d)));
    }
    if (!gid.isString())
        return DescribeParameter();
    const QString text = gid.toString();
    if (pair.match(text).hasMatch())
        return DescribeParameter::find(GID_Par(text));
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        return DescribeParameter();
    DescribeParameterList list(new DescribeParameterList::FilterByName(name));
    return list.isEmpty() ? DescribeParameter() : list.first();
}

quint32 RtController::postsOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d <= -2147483649.0 || d >= 4294967296.0)
        return 0;
    return d < 0 ? quint32(qint32(d)) : quint32(d);
}

RtController::Subscription* RtController::owned(QWebSocket* client, const QJsonObject& argument)
{
    const auto it = m_subscriptions.find(unsignedOf(argument.value(QStringLiteral("rt"))));
    return it != m_subscriptions.end() && it->owner == client ? &*it : nullptr;
}

RtController::Subscription* RtController::live(quint64 rt)
{
    const auto it = m_subscriptions.find(rt);
    return it != m_subscriptions.end() && it->owner ? &*it : nullptr;
}

void RtController::attach(quint64 rt, quint32 posts, bool opening)
{
    Subscription* subscription = live(rt);
    if (!subscription)
        return;
    const bool shared = (posts & kOwnSource) == 0;
    const quint64 key = quint64(subscription->gid.toUINT()) << 32 | posts;
    if (Feed* feed = shared ? m_feeds.value(key) : nullptr) {
        feed->handles.append(rt);
        subscription->feed = feed;
        if (opening && feed->connected)
            sendDescribe(*subscription, "opened");
        if ((posts & AbstractValueSource::State) && feed->hasState)
            sendLatest(*subscription, true, binaryHead("chgState"), valueRecord(feed->lastState));
        if ((posts & AbstractValueSource::Value) && feed->hasValue)
            sendLatest(*subscription, false, binaryHead("chgValue"), valueRecord(feed->lastValue));
        return;
    }
    auto* feed = new Feed;
    feed->shared = shared;
    feed->key = key;
    feed->posts = posts;
    feed->source = new ValueSourceParameter(this);
    feed->source->setGID(subscription->gid);
    feed->handles.append(rt);
    subscription->feed = feed;
    if (shared)
        m_feeds.insert(key, feed);
    m_feedOf.insert(feed->source, feed);
    ValueSourceParameter* source = feed->source;
    connect(source, &AbstractValueSource::describeConnected, this, [this, feed] {
        feed->connected = true;
        onDescribe(feed, "opened");
    });
    connect(source, &AbstractValueSource::describeDisconnected, this, [this, feed] {
        feed->connected = false;
        onDescribe(feed, "closed");
    });
    connect(source, &AbstractValueSource::describeChanged, this, [this, feed] { onDescribe(feed, "chgProperty"); });
    connect(source, &AbstractValueSource::dataStateChanged, this,
            [this, feed](CValueEvent event) { onValue(feed, "chgState", event); });
    connect(source, &AbstractValueSource::dataValueChanged, this,
            [this, feed](CValueEvent event) { onValue(feed, "chgValue", event); });
    connect(source, &AbstractValueSource::dataVectorChanged, this,
            [this, feed](VectorEventPtr vector) { onVector(feed, vector); });
    // A subscription that only changes its posts onto a new source was opened long ago.
    subscription->quietOpen = !opening;
    // The result of the open is not checked: a parameter that is not there yet connects later.
    source->open(QFlags<AbstractValueSource::Post>(QFlag(uint(posts))));
    if (Subscription* again = live(rt))
        again->quietOpen = false;
}

void RtController::detach(quint64 rt)
{
    const auto it = m_subscriptions.find(rt);
    if (it == m_subscriptions.end() || !it->feed)
        return;
    Feed* feed = it->feed;
    it->feed = nullptr;
    feed->handles.removeOne(rt);
    if (!feed->handles.isEmpty())
        return;
    if (feed->shared)
        m_feeds.remove(feed->key);
    m_feedOf.remove(feed->source);
    dropSource(feed->source);
    if (feed == m_dispatching)
        feed->dead = true; // freed when its event has been handed out
    else
        delete feed;
}

void RtController::dropSource(ValueSourceParameter* source)
{
    source->disconnect(this);
    source->close();
    // A source may be the sender of the signal being handled: it goes when that is done.
    source->deleteLater();
}

void RtController::end(quint64 rt)
{
    detach(rt);
    const auto it = m_subscriptions.find(rt);
    if (it == m_subscriptions.end())
        return;
    const Subscription subscription = *it;
    m_subscriptions.erase(it);
    const auto own = m_byOwner.find(subscription.owner);
    if (own != m_byOwner.end()) {
        own->remove(rt);
        if (own->isEmpty())
            m_byOwner.erase(own);
    }
    if (subscription.historyInFlight)
        m_historyInFlight[subscription.owner] -= subscription.historyInFlight;
    const auto outbox = m_outboxes.find(subscription.owner);
    if (outbox != m_outboxes.end()) {
        outbox->held.remove(rt * 2);
        outbox->held.remove(rt * 2 + 1);
    }
    if (subscription.history) {
        m_historyOf.remove(subscription.history);
        dropSource(subscription.history);
    }
}

void RtController::ioClientDisconnected(QWebSocket* client)
{
    const QSet<quint64> handles = m_byOwner.take(client);
    for (quint64 rt : handles)
        end(rt);
    m_historyInFlight.remove(client);
    if (m_outboxes.contains(client)) {
        client->disconnect(this);
        m_outboxes.remove(client);
    }
    Controller::ioClientDisconnected(client);
}

void RtController::create(QWebSocket* client, QJsonValue& argument)
{
    QJsonObject request = argument.toObject();
    const DescribeParameter describe = resolve(request.value(QStringLiteral("gid")));
    const bool full = subscriptionCount(client) >= m_maxSubscriptions;
    if (full)
        trace(QStringLiteral("create refused: %1 subscriptions").arg(m_maxSubscriptions), webtrace::kWarn);
    if (describe.isValid() && !describe.isNull() && !full) {
        Subscription subscription;
        subscription.rt = m_nextRt = m_nextRt >= kMaxHandle ? 1 : m_nextRt + 1;
        subscription.rtText = jsonNumber(qint64(subscription.rt));
        subscription.gid = describe.gid();
        subscription.owner = client;
        const quint64 rt = subscription.rt;
        m_subscriptions.insert(rt, subscription);
        m_byOwner[client].insert(rt);
        attach(rt, postsOf(request.value(QStringLiteral("posts"))), true);
        // The source may have reported during its opening; it is still ours unless the client went.
        const Subscription* made = live(rt);
        request.insert(QStringLiteral("rt"), qint64(rt));
        request.insert(QStringLiteral("data"), describeParameterToJson(made && made->feed ? made->feed->source->describe() : describe));
    } else {
        request.insert(QStringLiteral("rt"), 0);
        request.insert(QStringLiteral("data"), describeParameterToJson(DescribeParameter::getNullAnalogDescribe()));
    }
    emitData(str("created"), request, client);
}

void RtController::release(QWebSocket* client, QJsonValue& argument)
{
    if (Subscription* subscription = owned(client, argument.toObject()))
        end(subscription->rt);
}

void RtController::setPosts(QWebSocket* client, QJsonValue& argument)
{
    const QJsonObject request = argument.toObject();
    Subscription* subscription = owned(client, request);
    if (!subscription || !subscription->feed)
        return;
    const quint32 posts = postsOf(request.value(QStringLiteral("posts")));
    Feed* feed = subscription->feed;
    if (posts == feed->posts)
        return;
    if (!feed->shared && (posts & kOwnSource)) {
        // A source of its own stays its own.
        feed->posts = posts;
        feed->key = quint64(subscription->gid.toUINT()) << 32 | posts;
        feed->source->setPosts(QFlags<AbstractValueSource::Post>(QFlag(uint(posts))));
        return;
    }
    const quint64 rt = subscription->rt;
    detach(rt);
    attach(rt, posts, false);
}

void RtController::getHistory(QWebSocket* client, QJsonValue& argument)
{
    const QJsonObject request = argument.toObject();
    Subscription* subscription = owned(client, request);
    if (!subscription)
        return;
    const TimeUlvoRange range(TimeUlvo::fromMSecsSinceEpoch(qint64(unsignedOf(request.value(QStringLiteral("from"))))),
                              TimeUlvo::fromMSecsSinceEpoch(qint64(unsignedOf(request.value(QStringLiteral("to"))))));
    const quint32 id = quint32(unsignedOf(request.value(QStringLiteral("id"))));
    trace(range.toString());
    const quint64 rt = subscription->rt;
    QString error;
    if (m_historyInFlight.value(client) >= kMaxHistoryInFlight) {
        error = QStringLiteral("too many history requests");
    } else {
        if (!subscription->history) {
            // The history of a subscription comes on a source of its own: the replies of a
            // shared source could not tell whose request they answer.
            auto* history = new ValueSourceParameter(this);
            history->setGID(subscription->gid);
            subscription->history = history;
            m_historyOf.insert(history, rt);
            connect(history, &AbstractValueSource::historyRequestReply, this,
                    [this, rt](VectorEventPtr vector) { sendHistory(rt, vector); });
            connect(history, &AbstractValueSource::historyRequestEnd, this,
                    [this, rt](UINT idRequest) { onHistoryEnd(rt, idRequest); });
            history->open(QFlags<AbstractValueSource::Post>(AbstractValueSource::Nothing));
        }
        subscription = live(rt);
        if (!subscription)
            return;
        if (!subscription->history->requestHistory(range, id))
            error = QStringLiteral("requestHistory failed");
    }
    if (!error.isEmpty()) {
        trace(error, webtrace::kWarn);
        emitData(str("eofHistory"),
                 QJsonObject{{QStringLiteral("data"), qint64(id)},
                             {QStringLiteral("rt"), qint64(rt)},
                             {QStringLiteral("error"), error}},
                 client);
        return;
    }
    ++subscription->historyInFlight;
    ++m_historyInFlight[client];
}

void RtController::getOutflow(QWebSocket* client, QJsonValue& argument)
{
    const QJsonObject request = argument.toObject();
    if (!owned(client, request))
        return;
    const TimeUlvoRange range(TimeUlvo::fromMSecsSinceEpoch(qint64(unsignedOf(request.value(QStringLiteral("from"))))),
                              TimeUlvo::fromMSecsSinceEpoch(qint64(unsignedOf(request.value(QStringLiteral("to"))))));
    trace(range.toString());
}

void RtController::getTime(QWebSocket* client, QJsonValue& argument)
{
    QJsonObject request = argument.toObject();
    request.insert(QStringLiteral("ts"), TimeUlvo::systemTime().toMSecsSinceEpoch());
    emitData(str("time"), request, client);
}

void RtController::fireEvent(QWebSocket* client, QJsonValue& argument)
{
    const QJsonObject request = argument.toObject();
    Subscription* subscription = owned(client, request);
    if (!subscription || !subscription->feed)
        return;
    if (!client->property("httpgate.mayWrite").toBool()) {
        trace(QStringLiteral("fireEvent refused: the connection has no account allowed to write"), webtrace::kWarn);
        return;
    }
    ValueSourceParameter* source = subscription->feed->source;
    const QJsonValue timeValue = request.value(QStringLiteral("time"));
    const TimeUlvo time = timeValue.isUndefined() ? TimeUlvo::systemTime()
                                                  : TimeUlvo::fromMSecsSinceEpoch(qint64(unsignedOf(timeValue)));
    const QJsonValue stateValue = request.value(QStringLiteral("state"));
    const int code = stateValue.isUndefined() ? 1 : int(stateValue.toDouble());
    const QString text = request.value(QStringLiteral("value")).toString();
    ValueEvent event(QVariant(), time, StateObject(CStateObject(std::uint8_t(code))));
    switch (source->describe().type()) {
    case DescribeParameter::Type::Outflow:
        event.setData(GID_Par(text));
        break;
    case DescribeParameter::Type::Analog:
        event.setData(double(text.toFloat()));
        break;
    case DescribeParameter::Type::Discrete:
        event.setData(text.toUInt());
        break;
    case DescribeParameter::Type::String:
        event.setData(text);
        break;
    default:
        break;
    }
    source->fireEvent(event);
}

// ---- events of the sources

QString RtController::binaryHead(const char* event, quint32 id) const
{
    // msgPackPreBin's frame with the members sorted: data, id (when not 0), rt.
    QString head = QStringLiteral("451-/") + route() + QStringLiteral(",[\"") + QLatin1String(event) +
                   QStringLiteral("\",{\"data\":{\"_placeholder\":true,\"num\":0},");
    if (id)
        head += QStringLiteral("\"id\":") + jsonNumber(qint64(id)) + QLatin1Char(',');
    return head + QStringLiteral("\"rt\":");
}

void RtController::sendBinary(const Subscription& subscription, const QString& head, const QByteArray& bytes)
{
    emitBinaryFrames(head + subscription.rtText + QStringLiteral("}]"), bytes, subscription.owner);
}

int RtController::heldCount(QWebSocket* client) const
{
    int count = 0;
    for (auto it = m_outboxes.cbegin(); it != m_outboxes.cend(); ++it)
        if (!client || it.key() == client)
            count += it->held.size();
    return count;
}

void RtController::sendLatest(const Subscription& subscription, bool state, const QString& head, const QByteArray& record)
{
    QWebSocket* client = subscription.owner;
    auto outbox = m_outboxes.find(client);
    const bool behind = (outbox != m_outboxes.end() && !outbox->held.isEmpty()) || client->bytesToWrite() > kConflateAbove;
    if (!behind) {
        sendBinary(subscription, head, record);
        return;
    }
    if (outbox == m_outboxes.end())
        outbox = m_outboxes.insert(client, Outbox());
    if (!outbox->hooked) {
        outbox->hooked = true;
        connect(client, &QWebSocket::bytesWritten, this, [this, client] { flush(client); });
    }
    const quint64 key = subscription.rt * 2 + (state ? 1 : 0);
    const auto held = outbox->held.find(key);
    if (held == outbox->held.end()) {
        outbox->held.insert(key, record);
        outbox->order.append(key);
    } else {
        *held = record; // the older one is of no more use
    }
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void RtController::flush(QWebSocket* client)
{
    auto outbox = m_outboxes.find(client);
    if (outbox == m_outboxes.end() || outbox->flushing)
        return;
    outbox->flushing = true;
    int taken = 0;
    const QString heads[2] = {binaryHead("chgValue"), binaryHead("chgState")};
    while (taken < outbox->order.size() && client->bytesToWrite() <= kConflateAbove) {
        const quint64 key = outbox->order.at(taken++);
        const auto held = outbox->held.find(key);
        if (held == outbox->held.end())
            continue; // its subscription has ended
        const QByteArray record = *held;
        outbox->held.erase(held);
        if (const Subscription* subscription = live(key / 2))
            sendBinary(*subscription, heads[key % 2], record);
    }
    outbox = m_outboxes.find(client);
    if (outbox == m_outboxes.end())
        return;
    outbox->flushing = false;
    outbox->order.remove(0, taken);
    if (outbox->order.isEmpty())
        outbox->held.clear();
}

void RtController::flushAll()
{
    bool left = false;
    const QList<QWebSocket*> clients = m_outboxes.keys();
    for (QWebSocket* client : clients) {
        flush(client);
        const auto outbox = m_outboxes.constFind(client);
        left = left || (outbox != m_outboxes.constEnd() && !outbox->order.isEmpty());
    }
    if (!left)
        m_flushTimer->stop();
}

void RtController::sendDescribe(const Subscription& subscription, const char* event)
{
    if (subscription.quietOpen && std::strcmp(event, "opened") == 0)
        return;
    const QJsonValue data = std::strcmp(event, "chgProperty") == 0 && subscription.feed
                                ? QJsonValue(describeParameterToJson(subscription.feed->source->describe()))
                                : QJsonValue(0);
    emitData(str(event), QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("rt"), qint64(subscription.rt)}},
             subscription.owner);
}

void RtController::onDescribe(Feed* feed, const char* event)
{
    m_dispatching = feed;
    const QVector<quint64> handles = feed->handles;
    for (quint64 rt : handles)
        if (const Subscription* subscription = live(rt))
            sendDescribe(*subscription, event);
    m_dispatching = nullptr;
    if (feed->dead)
        delete feed;
}

void RtController::onValue(Feed* feed, const char* event, const CValueEvent& valueEvent)
{
    const bool state = std::strcmp(event, "chgState") == 0;
    if (!state) {
        feed->lastValue = valueEvent;
        feed->hasValue = true;
    } else {
        feed->lastState = valueEvent;
        feed->hasState = true;
    }
    const QString head = binaryHead(event);
    const QByteArray record = valueRecord(valueEvent);
    m_dispatching = feed;
    const QVector<quint64> handles = feed->handles;
    for (quint64 rt : handles)
        if (const Subscription* subscription = live(rt))
            sendLatest(*subscription, state, head, record);
    m_dispatching = nullptr;
    if (feed->dead)
        delete feed;
}

void RtController::onVector(Feed* feed, const VectorEventPtr& vector)
{
    QByteArray bytes(1, char(4));
    quint32 word = 0;
    if (vector) {
        webrecords::appendRecords(bytes, vector.data());
        word = vector->Data();
    }
    const QString head = binaryHead("chgVector", word);
    m_dispatching = feed;
    const QVector<quint64> handles = feed->handles;
    for (quint64 rt : handles)
        if (const Subscription* subscription = live(rt))
            sendBinary(*subscription, head, bytes);
    m_dispatching = nullptr;
    if (feed->dead)
        delete feed;
}

void RtController::sendHistory(quint64 rt, const VectorEventPtr& vector)
{
    if (const Subscription* subscription = live(rt)) {
        QByteArray bytes(1, char(4));
        quint32 word = 0;
        if (vector) {
            webrecords::appendRecords(bytes, vector.data());
            word = vector->Data();
        }
        sendBinary(*subscription, binaryHead("replyHistory", word), bytes);
    }
}

void RtController::onHistoryEnd(quint64 rt, UINT idRequest)
{
    Subscription* subscription = live(rt);
    if (!subscription)
        return;
    if (subscription->historyInFlight > 0) {
        --subscription->historyInFlight;
        --m_historyInFlight[subscription->owner];
    }
    emitData(str("eofHistory"), QJsonObject{{QStringLiteral("data"), qint64(idRequest)}, {QStringLiteral("rt"), qint64(rt)}},
             subscription->owner);
}

// The slots: the same for a connection made by name to a source of the controller.
void RtController::describeChanged()
{
    if (Feed* feed = m_feedOf.value(sender()))
        onDescribe(feed, "chgProperty");
}

void RtController::describeConnected()
{
    if (Feed* feed = m_feedOf.value(sender()))
        onDescribe(feed, "opened");
}

void RtController::describeDisconnected()
{
    if (Feed* feed = m_feedOf.value(sender()))
        onDescribe(feed, "closed");
}

void RtController::dataValueChanged(CValueEvent valueEvent)
{
    if (Feed* feed = m_feedOf.value(sender()))
        onValue(feed, "chgValue", valueEvent);
}

void RtController::dataStateChanged(CValueEvent valueEvent)
{
    if (Feed* feed = m_feedOf.value(sender()))
        onValue(feed, "chgState", valueEvent);
}

void RtController::dataVectorChanged(VectorEventPtr vector)
{
    if (Feed* feed = m_feedOf.value(sender()))
        onVector(feed, vector);
}

void RtController::historyRequestReply(VectorEventPtr vector)
{
    const auto it = m_historyOf.constFind(sender());
    if (it != m_historyOf.constEnd())
        sendHistory(it.value(), vector);
}

void RtController::historyRequestEnd(UINT idRequest)
{
    const auto it = m_historyOf.constFind(sender());
    if (it != m_historyOf.constEnd())
        onHistoryEnd(it.value(), idRequest);
}
