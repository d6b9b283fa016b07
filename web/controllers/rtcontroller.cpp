/*
 * Lets web-socket clients subscribe to parameters and passes on what the parameters' sources
 * report. `create` gives a client a handle, and `attach` ties it to a Feed, the observer of one
 * source, which subscriptions with equal parameter and posts can share. Reports run from the Feed
 * through `onDescribe`, `onValue` or `onVector` to the sockets; for a client that lags, values and
 * states are held and `flush` sends the latest. `detach` and `end` undo the ties. Opening a source
 * or sending can lead back into this class, so subscriptions are looked up again by handle
 * afterwards.
 */
#include "web/controllers/rtcontroller.h"
#include "web/controllers/writeroad.h"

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

// Handles travel as JSON numbers and are read back as doubles, which hold every integer up to this
// one exactly.
constexpr quint64 kMaxHandle = (quint64(1) << 53) - 1;

QString str(const char* text) { return QString::fromLatin1(text); }

// A JSON number truncated to an unsigned 64-bit value (0 for anything else or out of range).
quint64 unsignedOf(const QJsonValue& value, quint64 fallback = 0)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    // Converting a double outside the target's range is undefined in C++, so the range is tested
    // first; the upper limit is 2^64. A number that fails gives 0, not the fallback.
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
    // QJsonDocument writes only arrays and objects, so the number is wrapped and the brackets cut
    // off: "[42]" has four characters, and the two from index 1 are "42".
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(text.mid(1, text.size() - 2));
}

// Appends a handle as the JSON writer writes it (a plain integer: handles stay below 2^53).
void appendHandle(QString& text, quint64 rt)
{
    // The largest 64-bit value has 20 digits. They are filled in from the right: 507 puts '7' at
    // index 19, '0' at 18 and '5' at 17. The loop runs at least once, so 0 gives "0".
    char digits[20];
    int n = 0;
    do {
        digits[sizeof digits - 1 - n++] = char('0' + rt % 10);
        rt /= 10;
    } while (rt);
    text += QLatin1String(digits + sizeof digits - n, n);
}

// Posts with either of these flags get a source that is not shared; `attach` and `setPosts` decide
// by this mask.
constexpr quint32 kOwnSource = AbstractValueSource::ReflectFireEvent | AbstractValueSource::OnlyForFireEvent;

} // namespace

RtController::RtController(const QString& route, QObject* parent) : Controller(parent)
{
    setRoute(route);
    // Held events also go when a connection reports no progress of its own.
    m_flushTimer = new QTimer(this);
    // The timer is only prepared here: `sendLatest` starts it when an event is held, and
    // `flushAll` stops it when none waits.
    m_flushTimer->setInterval(100);
    connect(m_flushTimer, &QTimer::timeout, this, &RtController::flushAll);
}

RtController::~RtController()
{
    // The list is a copy, since deleting a source takes it out of `children()`. Feeds are found
    // through their sources, because those that are not shared are not in `m_feeds`.
    const QObjectList sources = children();
    for (QObject* child : sources) {
        Feed* feed = feedOf(child);
        if (!feed)
            continue;
        ValueSourceParameter* source = feed->source;
        // Observer and connections go before `close`, so that closing cannot report into a
        // controller that is being destroyed.
        source->setObserver(nullptr);
        source->disconnect(this);
        source->close();
        delete source;
        delete feed;
    }
    for (const History& history : qAsConst(m_histories)) {
        history.source->disconnect(this);
        history.source->close();
        delete history.source;
    }
    m_subscriptions = HandleTable<Subscription>();
    m_feeds.clear();
    m_historyOf.clear();
    m_histories.clear();
    m_connections.clear();
}

// A null client asks for the count over all connections; a client without a connection record has
// 0.
int RtController::subscriptionCount(QWebSocket* client) const
{
    if (!client)
        return m_subscriptions.size();
    const auto it = m_connections.constFind(client);
    return it == m_connections.constEnd() ? 0 : it->handles.size();
}

// A parameter can be named in three ways: by its number, by a text such as "12.345", or by name.
// Whatever fits none of them, or is out of range, gives a default-constructed description, which
// `create` turns into a refusal.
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
    // Only the part after the last slash counts: "a/b/c" looks for "c". Without a slash,
    // lastIndexOf gives -1 and the text is taken from index 0, that is, whole.
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        return DescribeParameter();
    // Several parameters may carry the name; the first of the list is taken.
    DescribeParameterList list(new DescribeParameterList::FilterByName(name));
    return list.isEmpty() ? DescribeParameter() : list.first();
}

// Reads a set of 32 flags from a JSON number. Script code computes flags as signed 32-bit
// integers, so a set with its top bit on may arrive negative; anything outside both 32-bit ranges
// gives 0.
quint32 RtController::postsOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d <= -2147483649.0 || d >= 4294967296.0)
        return 0;
    // -2147483648 becomes 0x80000000 and -1 becomes 0xFFFFFFFF. The step through qint32 matters,
    // as converting a negative double straight to an unsigned type is undefined.
    return d < 0 ? quint32(qint32(d)) : quint32(d);
}

// The gate for requests that name a handle: it finds a subscription only if this client owns it,
// so guessing another client's handle gains nothing. A missing "rt" reads as 0, which `create`
// never gives out.
RtController::Subscription* RtController::owned(QWebSocket* client, const QJsonObject& argument)
{
    Subscription* subscription = m_subscriptions.find(unsignedOf(argument.value(QStringLiteral("rt"))));
    return subscription && ownerOf(*subscription) == client ? subscription : nullptr;
}

// The cast relies on `attach` setting nothing but a Feed as observer of a source that has this
// controller as parent. After `dropSource` the observer is null, and so is the result.
RtController::Feed* RtController::feedOf(QObject* object) const
{
    auto* source = qobject_cast<ValueSourceParameter*>(object);
    return source && source->parent() == this ? static_cast<Feed*>(source->observer()) : nullptr;
}

RtController::Subscription* RtController::live(quint64 rt) { return m_subscriptions.find(rt); }

// Finds the record of a client or makes it on first use. A subscription stores the small
// connection number instead of a pointer, and `m_sockets` leads from that number back to the
// socket.
RtController::Connection& RtController::connectionOf(QWebSocket* client)
{
    auto it = m_connections.find(client);
    if (it != m_connections.end())
        return *it;
    Connection connection;
    // A number given back by a client that left is used again before the table grows; its slot in
    // `m_sockets` was set to null then.
    if (!m_freeNumbers.isEmpty()) {
        connection.number = m_freeNumbers.takeLast();
        m_sockets[int(connection.number)] = client;
    } else {
        connection.number = quint32(m_sockets.size());
        m_sockets.append(client);
    }
    return *m_connections.insert(client, connection);
}

// Ties a subscription to a source, joining a shared feed if one fits and opening a new source if
// not. `opening` is true for a new subscription and false when `setPosts` moves an existing one,
// whose client must not hear "opened" again.
void RtController::attach(quint64 rt, const GID_Par& gid, quint32 posts, bool opening)
{
    Subscription* subscription = live(rt);
    if (!subscription)
        return;
    const bool shared = (posts & kOwnSource) == 0;
    // The parameter fills the upper 32 bits and the posts the lower ones: parameter 0x00010002
    // with posts 5 gives 0x0001000200000005.
    const quint64 key = quint64(gid.toUINT()) << 32 | posts;
    if (Feed* feed = shared ? m_feeds.value(key) : nullptr) {
        feed->handles.append(rt);
        subscription->feed = feed;
        // The source will not repeat what it reported before this subscription joined, so the
        // newcomer is brought up to date from the feed: "opened" first, then the last state, then
        // the last value, the latter two only if its posts ask for them.
        if (opening && feed->connected)
            sendDescribe(*subscription, "opened");
        if ((posts & AbstractValueSource::State) && feed->hasState)
            sendLatest(*subscription, true, binaryHead("chgState"), valueRecord(feed->lastState));
        if ((posts & AbstractValueSource::Value) && feed->hasValue)
            sendLatest(*subscription, false, binaryHead("chgValue"), valueRecord(feed->lastValue));
        return;
    }
    auto* feed = new Feed(this);
    feed->shared = shared;
    feed->key = key;
    feed->posts = posts;
    feed->source = new ValueSourceParameter(this);
    feed->source->setGID(gid);
    // The handle, the subscription's feed and the entry in `m_feeds` must be in place before the
    // source is opened, because it can report from within `open` and its events go to the handles
    // listed by then.
    feed->handles.append(rt);
    subscription->feed = feed;
    if (shared)
        m_feeds.insert(key, feed);
    ++m_feedCount;
    ValueSourceParameter* source = feed->source;
    source->setObserver(feed);
    // A subscription that only changes its posts onto a new source was opened long ago.
    m_quietRt = opening ? 0 : rt;
    // The result of the open is not checked: a parameter that is not there yet connects later.
    source->open(QFlags<AbstractValueSource::Post>(QFlag(uint(posts))));
    // No handle is 0, so from here on "opened" reaches this subscription again, for instance when
    // its source reconnects.
    m_quietRt = 0;
}

// Takes a subscription off its feed and drops the source with the last one. The subscription
// itself stays, without a feed, so that `setPosts` can attach it anew and `end` can finish
// removing it.
void RtController::detach(quint64 rt)
{
    Subscription* subscription = m_subscriptions.find(rt);
    if (!subscription || !subscription->feed)
        return;
    Feed* feed = subscription->feed;
    subscription->feed = nullptr;
    // Held events stay the ones of this feed, whatever the next one reports.
    for (quint32 kind = 0; kind < 2; ++kind)
        if ((subscription->held & (1u << kind)) && !m_heldApart.contains(rt * 2 + kind))
            m_heldApart.insert(rt * 2 + kind, valueRecord(kind ? feed->lastState : feed->lastValue));
    feed->handles.removeOne(rt);
    if (!feed->handles.isEmpty())
        return;
    if (feed->shared)
        m_feeds.remove(feed->key);
    --m_feedCount;
    dropSource(feed->source);
    // While a feed's event is being handed out, `onDescribe`, `onValue` or `onVector` still reads
    // the feed after its loop; deleting it here would leave them a dangling pointer.
    if (feed == m_dispatching)
        feed->dead = true; // freed when its event has been handed out
    else
        delete feed;
}

// Retires a source for good. It is cut off from this controller before `close`, so that closing
// brings no more events for subscriptions that are on their way out.
void RtController::dropSource(ValueSourceParameter* source)
{
    source->setObserver(nullptr);
    source->disconnect(this);
    source->close();
    // A source may be the sender of the signal being handled: it goes when that is done.
    source->deleteLater();
}

// Removes a subscription and everything kept under its handle. An unknown handle does nothing, so
// ending twice does no harm.
void RtController::end(quint64 rt)
{
    detach(rt);
    const Subscription* found = m_subscriptions.find(rt);
    if (!found)
        return;
    // A copy is taken because `erase` ends the life of the entry that `found` points to, and its
    // owner, index and held bits are needed below.
    const Subscription subscription = *found;
    m_subscriptions.erase(rt);
    const History history = m_histories.take(rt);
    const auto connection = m_connections.find(ownerOf(subscription));
    if (connection != m_connections.end()) {
        QVector<quint64>& handles = connection->handles;
        const int at = int(subscription.ownerIndex);
        // The test fails when `ioClientDisconnected` has already emptied the list, and the
        // exchange is then skipped. Otherwise removal takes constant time: ending 4 in [4, 7, 9]
        // moves 9 to index 0 and leaves [9, 7].
        if (at < handles.size() && handles.at(at) == rt) {
            // The last handle takes its place.
            const quint64 last = handles.takeLast();
            if (last != rt) {
                handles[at] = last;
                if (Subscription* moved = m_subscriptions.find(last))
                    moved->ownerIndex = quint32(at) & 0x3FFFFFFFu;
            }
            // Assigning a fresh vector also gives back the memory of the old one.
            if (handles.isEmpty())
                handles = QVector<quint64>();
        }
        connection->historyInFlight -= history.inFlight;
        // Bit 1 stands for a held value and bit 2 for a held state, so a subscription with both
        // lowers the count by 2. Its keys may remain in `order`; `flush` passes over them.
        connection->held -= int(bool(subscription.held & 1)) + int(bool(subscription.held & 2));
    }
    m_heldApart.remove(rt * 2);
    m_heldApart.remove(rt * 2 + 1);
    if (history.source) {
        m_historyOf.remove(history.source);
        dropSource(history.source);
    }
}

// Ends the subscriptions of a client that left and frees its connection number, then lets the base
// class do its part.
void RtController::ioClientDisconnected(QWebSocket* client)
{
    const auto connection = m_connections.find(client);
    if (connection != m_connections.end()) {
        // The list is moved out first, so that `end` does not reorder the vector this loop walks.
        const QVector<quint64> handles = std::exchange(connection->handles, QVector<quint64>());
        for (quint64 rt : handles)
            end(rt);
        // The record is looked up again, since the iterator from above may not have outlived the
        // calls of `end`.
        const auto left = m_connections.find(client);
        if (left != m_connections.end()) {
            if (left->hooked)
                client->disconnect(this);
            // The slot is emptied before the number is offered for reuse, so it does not lead to a
            // socket that is gone.
            m_sockets[int(left->number)] = nullptr;
            m_freeNumbers.append(left->number);
            m_connections.erase(left);
        }
    }
    Controller::ioClientDisconnected(client);
}

// Answers every request with "created": the request's own members come back with "rt" and "data"
// set. A refused one, for an unknown parameter or a full client, gets handle 0 and the null
// description, so 0 tells the client that it has no subscription.
void RtController::create(QWebSocket* client, QJsonValue& argument)
{
    QJsonObject request = argument.toObject();
    const DescribeParameter describe = resolve(request.value(QStringLiteral("gid")));
    const bool full = subscriptionCount(client) >= m_maxSubscriptions;
    if (full)
        trace(QStringLiteral("create refused: %1 subscriptions").arg(m_maxSubscriptions), webtrace::kWarn);
    if (describe.isValid() && !describe.isNull() && !full) {
        Subscription subscription;
        // After the largest handle the count starts again at 1 and leaves out 0, the mark of a
        // refusal.
        subscription.rt = m_nextRt = m_nextRt >= kMaxHandle ? 1 : m_nextRt + 1;
        Connection& connection = connectionOf(client);
        subscription.connection = connection.number;
        QVector<quint64>& handles = connection.handles;
        // The size before the append is the index the new handle gets; `end` depends on it to find
        // the handle without a search.
        subscription.ownerIndex = quint32(handles.size()) & 0x3FFFFFFFu;
        const quint64 rt = subscription.rt;
        handles.append(rt);
        // The subscription must be in the table before `attach`, which finds it there by its
        // handle.
        m_subscriptions.insert(subscription);
        attach(rt, describe.gid(), postsOf(request.value(QStringLiteral("posts"))), true);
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

// A handle that is unknown or belongs to another client is passed over without an answer.
void RtController::release(QWebSocket* client, QJsonValue& argument)
{
    if (Subscription* subscription = owned(client, argument.toObject()))
        end(subscription->rt);
}

// Changes what a subscription asks for. Equal posts change nothing, a source of its own is
// adjusted in place where possible, and in the remaining cases the subscription moves to another
// feed, as a shared source must keep the posts its other subscribers rely on.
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
        // Only the lower half of the key, the posts, is replaced; the upper half still names the
        // parameter.
        feed->key = (feed->key & ~quint64(0xFFFFFFFFu)) | posts;
        feed->source->setPosts(QFlags<AbstractValueSource::Post>(QFlag(uint(posts))));
        return;
    }
    // Both are copied out first: `detach` frees the feed if this was its last subscription.
    const quint64 rt = subscription->rt;
    const GID_Par gid = feed->gid();
    detach(rt);
    attach(rt, gid, posts, false);
}

// Passes a history request to the source. Records come back as "replyHistory" and the end as
// "eofHistory" with the request's id. A request that is refused gets "eofHistory" at once, with an
// error, so the client does not wait for an end that will not come.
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
    // The limit counts the open requests of the whole connection, over its subscriptions together.
    if (m_connections.value(client).historyInFlight >= kMaxHistoryInFlight) {
        error = QStringLiteral("too many history requests");
    } else {
        // The source is made at the first request and serves later ones too, until `end` drops it
        // with the subscription.
        if (!m_histories.contains(rt)) {
            if (!subscription->feed)
                return;
            // The history of a subscription comes on a source of its own: the replies of a
            // shared source could not tell whose request they answer.
            auto* history = new ValueSourceParameter(this);
            history->setGID(subscription->feed->gid());
            m_histories[rt].source = history;
            m_historyOf.insert(history, rt);
            // The lambdas carry the handle and no pointer to the subscription, so a late reply for
            // one that has ended finds nothing and is dropped.
            connect(history, &AbstractValueSource::historyRequestReply, this,
                    [this, rt](VectorEventPtr vector) { sendHistory(rt, vector); });
            connect(history, &AbstractValueSource::historyRequestEnd, this,
                    [this, rt](UINT idRequest) { onHistoryEnd(rt, idRequest); });
            history->open(QFlags<AbstractValueSource::Post>(AbstractValueSource::Nothing));
        }
        // Opening the history source may have led to the end of this subscription, so the pointer
        // from above is not used again.
        subscription = live(rt);
        if (!subscription)
            return;
        if (!m_histories.value(rt).source->requestHistory(range, id))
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
    // Only an accepted request is counted. The subscription's count and the connection's rise
    // together, and `onHistoryEnd` and `end` lower them together.
    ++m_histories[rt].inFlight;
    ++connectionOf(client).historyInFlight;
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

// Sends the request back with the station's time added as "ts", in milliseconds since the epoch.
void RtController::getTime(QWebSocket* client, QJsonValue& argument)
{
    QJsonObject request = argument.toObject();
    request.insert(QStringLiteral("ts"), TimeUlvo::systemTime().toMSecsSinceEpoch());
    emitData(str("time"), request, client);
}

// Writes a value to a parameter on behalf of a client. The order is fixed: the account first, then
// the value and the link to its owner, and only then the source. From the account check on, each
// outcome is answered with "fired".
void RtController::fireEvent(QWebSocket* client, QJsonValue& argument)
{
    const QJsonObject request = argument.toObject();
    Subscription* subscription = owned(client, request);
    if (!subscription || !subscription->feed)
        return;
    // A socket on which the property was never set gives an invalid variant, which reads as false:
    // without a mark, writing is refused.
    if (!client->property("httpgate.mayWrite").toBool()) {
        const QString why = QStringLiteral("the connection has no account allowed to write: the value was not written");
        trace(QStringLiteral("fireEvent refused: ") + why, webtrace::kWarn);
        emitData(str("fired"), QJsonObject{{QStringLiteral("rt"), request.value(QStringLiteral("rt"))},
                                           {QStringLiteral("ok"), false},
                                           {QStringLiteral("status"), 403},
                                           {QStringLiteral("error"), why}},
                 client);
        return;
    }
    ValueSourceParameter* source = subscription->feed->source;
    const QJsonValue timeValue = request.value(QStringLiteral("time"));
    // Only a missing time means now. One that is present but not a number reads as 0, the epoch.
    const TimeUlvo time = timeValue.isUndefined() ? TimeUlvo::systemTime()
                                                  : TimeUlvo::fromMSecsSinceEpoch(qint64(unsignedOf(timeValue)));
    const QJsonValue stateValue = request.value(QStringLiteral("state"));
    const int code = stateValue.isUndefined() ? 1 : int(stateValue.toDouble());
    const QJsonValue value = request.value(QStringLiteral("value"));
    // With 17 significant digits a double survives the way through text unchanged; 0.1 is written
    // as "0.10000000000000001".
    const QString text = value.isDouble() ? QString::number(value.toDouble(), 'g', 17) : value.toString();
    ValueEvent event;
    webwrite::Refusal refusal =
        webwrite::prepare(*source, text, time, StateObject(CStateObject(std::uint8_t(code))), event);
    // A parameter of another station takes a value only once its owner answers over the link for
    // the subscription (the data server would drop it until then).
    if (!refusal && !webwrite::ownerAnswers(*source))
        refusal = webwrite::unlinked(*source);
    // The writer hears what became of its value: "fired" with ok, and why when it went nowhere.
    QJsonObject answer{{QStringLiteral("rt"), request.value(QStringLiteral("rt"))}};
    // The first hindrance decides the answer: a refusal brings its own status and reason, a source
    // that does not take the event gives 500, and "ok" is true only after `fireEvent` succeeded.
    if (refusal) {
        trace(QStringLiteral("fireEvent refused: ") + QString::fromUtf8(refusal.why), webtrace::kWarn);
        answer.insert(QStringLiteral("ok"), false);
        answer.insert(QStringLiteral("status"), refusal.status);
        answer.insert(QStringLiteral("error"), QString::fromUtf8(refusal.why));
    } else if (!source->fireEvent(event)) {
        answer.insert(QStringLiteral("ok"), false);
        answer.insert(QStringLiteral("status"), 500);
        answer.insert(QStringLiteral("error"), QStringLiteral("the data server did not take the value"));
    } else {
        answer.insert(QStringLiteral("ok"), true);
    }
    emitData(str("fired"), answer, client);
}

// ---- events of the sources

QString RtController::binaryHead(const char* event, quint32 id) const
{
    // msgPackPreBin's frame with the members sorted: data, id (when not 0), rt.
    QString head = QStringLiteral("451-/") + route() + QStringLiteral(",[\"") + QLatin1String(event) +
                   QStringLiteral("\",{\"data\":{\"_placeholder\":true,\"num\":0},");
    if (id)
        head += QStringLiteral("\"id\":") + jsonNumber(qint64(id)) + QLatin1Char(',');
    // The head stops just before the handle, so an event for many subscriptions builds it once and
    // `sendBinary` adds only what differs.
    return head + QStringLiteral("\"rt\":");
}

void RtController::sendBinary(const Subscription& subscription, const QString& head, const QByteArray& bytes)
{
    QString text;
    // Room for the longest handle, 20 digits, and the closing "}]", so the text grows without a
    // second allocation.
    text.reserve(head.size() + 22);
    text += head;
    appendHandle(text, subscription.rt);
    text += QLatin1String("}]");
    emitBinaryFrames(text, bytes, ownerOf(subscription));
}

// Adds up the held events of one client, or of all clients when `client` is null.
int RtController::heldCount(QWebSocket* client) const
{
    int count = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        if (!client || it.key() == client)
            count += it->held;
    return count;
}

// Sends a value or state at once, or holds it if the client lags. A held event is only a bit and a
// place in the queue; its record is read from the feed when it is sent. `onValue` must therefore
// store the event in the feed before it calls this.
void RtController::sendLatest(Subscription& subscription, bool state, const QString& head, const QByteArray& record)
{
    QWebSocket* client = ownerOf(subscription);
    Connection* connection = &connectionOf(client);
    // While anything is held, a new event has to wait too, even if the socket has drained, or it
    // would overtake the older ones.
    const bool behind = connection->held > 0 || client->bytesToWrite() > kConflateAbove;
    if (!behind) {
        sendBinary(subscription, head, record);
        return;
    }
    if (!connection->hooked) {
        // One connection to the signal per client is enough; a second would run `flush` twice for
        // each report of progress.
        connection->hooked = true;
        connect(client, &QWebSocket::bytesWritten, this, [this, client] { flush(client); });
    }
    // Handle 7 gives key 14 for its value and 15 for its state, so key / 2 is the handle again and
    // key % 2 the kind.
    const quint64 key = subscription.rt * 2 + (state ? 1 : 0);
    const quint32 bit = state ? 2 : 1;
    // The record is the feed's last from now on; one kept over a change of source is of no more use.
    m_heldApart.remove(key);
    // A kind already held is not queued again: if 1, 2 and 3 arrive while the client lags, one
    // record with 3 goes out, in the place the first one took.
    if (!(subscription.held & bit)) {
        subscription.held |= bit;
        ++connection->held;
        connection->order.append(key);
    }
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

// Gives the record for a held event. One set aside by `detach` comes first and is used up by this;
// otherwise the feed's last value or state counts. Without either, the result is empty and `flush`
// sends nothing.
QByteArray RtController::heldRecord(const Subscription& subscription, quint64 key)
{
    const auto apart = m_heldApart.find(key);
    if (apart != m_heldApart.end()) {
        const QByteArray record = *apart;
        m_heldApart.erase(apart);
        return record;
    }
    if (!subscription.feed)
        return QByteArray();
    return valueRecord(key % 2 ? subscription.feed->lastState : subscription.feed->lastValue);
}

// Sends held events in the order they were queued until the queue is empty or the socket has too
// much unsent again.
void RtController::flush(QWebSocket* client)
{
    auto connection = m_connections.find(client);
    // Sending can make the socket report progress, which calls this again; the flag keeps a nested
    // call from sending the same keys.
    if (connection == m_connections.end() || connection->flushing)
        return;
    connection->flushing = true;
    int taken = 0;
    const QString heads[2] = {binaryHead("chgValue"), binaryHead("chgState")};
    while (taken < connection->order.size() && client->bytesToWrite() <= kConflateAbove) {
        const quint64 key = connection->order.at(taken++);
        Subscription* subscription = live(key / 2);
        const quint32 bit = key % 2 ? 2 : 1;
        if (!subscription || !(subscription->held & bit))
            continue; // its subscription has ended
        // Bit and count are cleared before sending, so an event that arrives from then on is
        // queued as a new one.
        subscription->held = subscription->held & ~bit;
        --connection->held;
        const QByteArray record = heldRecord(*subscription, key);
        if (!record.isEmpty())
            sendBinary(*subscription, heads[key % 2], record);
    }
    // Sending may have ended the connection, so its record is looked up again before it is
    // changed.
    connection = m_connections.find(client);
    if (connection == m_connections.end())
        return;
    connection->flushing = false;
    // Keys are removed in one step, since taking them off the front one by one would shift the
    // rest each time. Those not reached stay for the next call.
    connection->order.remove(0, taken);
    if (connection->order.isEmpty())
        connection->order = QVector<quint64>(); // its capacity goes too
}

void RtController::flushAll()
{
    bool left = false;
    // The keys are copied, as a flush may change `m_connections` during the loop.
    const QList<QWebSocket*> clients = m_connections.keys();
    for (QWebSocket* client : clients) {
        flush(client);
        const auto connection = m_connections.constFind(client);
        left = left || (connection != m_connections.constEnd() && !connection->order.isEmpty());
    }
    // With nothing left waiting, the timer rests until `sendLatest` holds an event again.
    if (!left)
        m_flushTimer->stop();
}

void RtController::sendDescribe(const Subscription& subscription, const char* event)
{
    // This keeps back the "opened" that a new source reports inside `attach` for a subscription
    // that only changed its posts.
    if (subscription.rt == m_quietRt && std::strcmp(event, "opened") == 0)
        return;
    // Only "chgProperty" carries the description, read fresh from the source; "opened" and
    // "closed" carry 0.
    const QJsonValue data = std::strcmp(event, "chgProperty") == 0 && subscription.feed
                                ? QJsonValue(describeParameterToJson(subscription.feed->source->describe()))
                                : QJsonValue(0);
    emitData(str(event), QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("rt"), qint64(subscription.rt)}},
             ownerOf(subscription));
}

void RtController::onDescribe(Feed* feed, const char* event)
{
    // Marks the feed as in use, so that `detach` leaves its deletion to the end of this method.
    m_dispatching = feed;
    // The handles are copied, since sending may end subscriptions and so change the feed's list;
    // each is then looked up and skipped if it has gone.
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
    // The event is stored before it is handed out: held events are read from here, and so is the
    // first record for a subscription that joins later.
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
        if (Subscription* subscription = live(rt))
            sendLatest(*subscription, state, head, record);
    m_dispatching = nullptr;
    if (feed->dead)
        delete feed;
}

// Vectors go out at once and are not held like single values, as each carries records that a later
// one does not replace.
void RtController::onVector(Feed* feed, const VectorEventPtr& vector)
{
    // A null vector still gives a message, with the format byte alone and no id.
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

// Sends a batch of history to the one subscription that asked, straight from its own source
// without a feed. The vector's data word goes along as "id", left out when it is 0.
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
    const auto history = m_histories.find(rt);
    // The test keeps both counts from falling below zero if an end comes without a counted
    // request; "eofHistory" is sent either way.
    if (history != m_histories.end() && history->inFlight > 0) {
        --history->inFlight;
        --connectionOf(ownerOf(*subscription)).historyInFlight;
    }
    emitData(str("eofHistory"), QJsonObject{{QStringLiteral("data"), qint64(idRequest)}, {QStringLiteral("rt"), qint64(rt)}},
             ownerOf(*subscription));
}

// What a feed's source reports.
void RtController::Feed::sourceConnected()
{
    // `attach` reads this flag to decide whether a subscription that joins later is told "opened"
    // at once.
    connected = true;
    controller->onDescribe(this, "opened");
}

void RtController::Feed::sourceDisconnected()
{
    connected = false;
    controller->onDescribe(this, "closed");
}

void RtController::Feed::sourceChanged() { controller->onDescribe(this, "chgProperty"); }
void RtController::Feed::sourceValue(const CValueEvent& event) { controller->onValue(this, "chgValue", event); }
void RtController::Feed::sourceState(const CValueEvent& event) { controller->onValue(this, "chgState", event); }
void RtController::Feed::sourceVector(const VectorEventPtr& vector) { controller->onVector(this, vector); }

// The slots: the same for a connection made by name to a source of the controller.
void RtController::describeChanged()
{
    // `sender()` is set only while a signal is being handled, so a plain call of this slot finds
    // no feed and does nothing. The slots below rely on the same.
    if (Feed* feed = feedOf(sender()))
        onDescribe(feed, "chgProperty");
}

void RtController::describeConnected()
{
    if (Feed* feed = feedOf(sender()))
        onDescribe(feed, "opened");
}

void RtController::describeDisconnected()
{
    if (Feed* feed = feedOf(sender()))
        onDescribe(feed, "closed");
}

void RtController::dataValueChanged(CValueEvent valueEvent)
{
    if (Feed* feed = feedOf(sender()))
        onValue(feed, "chgValue", valueEvent);
}

void RtController::dataStateChanged(CValueEvent valueEvent)
{
    if (Feed* feed = feedOf(sender()))
        onValue(feed, "chgState", valueEvent);
}

void RtController::dataVectorChanged(VectorEventPtr vector)
{
    if (Feed* feed = feedOf(sender()))
        onVector(feed, vector);
}

void RtController::historyRequestReply(VectorEventPtr vector)
{
    // History sources have no feed, so their subscription is found through `m_historyOf`; `end`
    // removes the entry, and a reply after that is dropped.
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
