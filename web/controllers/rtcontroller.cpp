#include "web/controllers/rtcontroller.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/valueevent.h"
#include "web/jsonforms.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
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

} // namespace

RtController::RtController(const QString& route, QObject* parent) : Controller(parent) { setRoute(route); }

RtController::~RtController()
{
    for (const Subscription& subscription : qAsConst(m_subscriptions)) {
        subscription.source->disconnect(this);
        subscription.source->close();
        delete subscription.source;
    }
    m_subscriptions.clear();
    m_bySource.clear();
}

int RtController::subscriptionCount(QWebSocket* client) const
{
    if (!client)
        return m_subscriptions.size();
    int count = 0;
    for (const Subscription& subscription : m_subscriptions)
        count += subscription.owner == client ? 1 : 0;
    return count;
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

RtController::Subscription* RtController::ofSender()
{
    const auto found = m_bySource.constFind(sender());
    if (found == m_bySource.constEnd())
        return nullptr;
    const auto it = m_subscriptions.find(found.value());
    return it != m_subscriptions.end() && it->owner ? &*it : nullptr;
}

void RtController::end(quint64 rt)
{
    const auto it = m_subscriptions.find(rt);
    if (it == m_subscriptions.end())
        return;
    const Subscription subscription = *it;
    m_subscriptions.erase(it);
    m_bySource.remove(subscription.source);
    if (subscription.historyInFlight)
        m_historyInFlight[subscription.owner] -= subscription.historyInFlight;
    subscription.source->disconnect(this);
    subscription.source->close();
    // A source may be the sender of the signal being handled: it goes when that is done.
    subscription.source->deleteLater();
}

void RtController::ioClientDisconnected(QWebSocket* client)
{
    QList<quint64> handles;
    for (const Subscription& subscription : qAsConst(m_subscriptions))
        if (subscription.owner == client)
            handles.append(subscription.rt);
    for (quint64 rt : qAsConst(handles))
        end(rt);
    m_historyInFlight.remove(client);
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
        auto* source = new ValueSourceParameter(this);
        source->setGID(describe.gid());
        Subscription subscription;
        subscription.rt = m_nextRt = m_nextRt >= kMaxHandle ? 1 : m_nextRt + 1;
        subscription.source = source;
        subscription.owner = client;
        m_subscriptions.insert(subscription.rt, subscription);
        m_bySource.insert(source, subscription.rt);
        // Each signal reaches the subscription by its handle: the slots of the same names find it
        // by sender(), which costs a walk over every connection of the controller.
        const quint64 handle = subscription.rt;
        connect(source, &AbstractValueSource::describeConnected, this, [this, handle] { onDescribe(handle, "opened"); });
        connect(source, &AbstractValueSource::describeDisconnected, this, [this, handle] { onDescribe(handle, "closed"); });
        connect(source, &AbstractValueSource::describeChanged, this, [this, handle] { onDescribe(handle, "chgProperty"); });
        connect(source, &AbstractValueSource::dataStateChanged, this,
                [this, handle](CValueEvent event) { sendValue(handle, "chgState", event); });
        connect(source, &AbstractValueSource::dataValueChanged, this,
                [this, handle](CValueEvent event) { sendValue(handle, "chgValue", event); });
        connect(source, &AbstractValueSource::dataVectorChanged, this,
                [this, handle](VectorEventPtr vector) { sendVector(handle, "chgVector", vector); });
        connect(source, &AbstractValueSource::historyRequestReply, this,
                [this, handle](VectorEventPtr vector) { sendVector(handle, "replyHistory", vector); });
        connect(source, &AbstractValueSource::historyRequestEnd, this,
                [this, handle](UINT idRequest) { onHistoryEnd(handle, idRequest); });
        const quint64 rt = subscription.rt;
        source->open(QFlags<AbstractValueSource::Post>(QFlag(uint(postsOf(request.value(QStringLiteral("posts")))))));
        // The source may have reported during its opening; it is still ours unless the client went.
        const auto it = m_subscriptions.constFind(rt);
        request.insert(QStringLiteral("rt"), qint64(rt));
        request.insert(QStringLiteral("data"),
                       describeParameterToJson(it != m_subscriptions.constEnd() ? it->source->describe() : describe));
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
    if (Subscription* subscription = owned(client, request))
        subscription->source->setPosts(
            QFlags<AbstractValueSource::Post>(QFlag(uint(postsOf(request.value(QStringLiteral("posts")))))));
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
    QString error;
    if (m_historyInFlight.value(client) >= kMaxHistoryInFlight) {
        error = QStringLiteral("too many history requests");
    } else if (!subscription->source->requestHistory(range, id)) {
        error = QStringLiteral("requestHistory failed");
    }
    if (!error.isEmpty()) {
        trace(error, webtrace::kWarn);
        emitData(str("eofHistory"),
                 QJsonObject{{QStringLiteral("data"), qint64(id)},
                             {QStringLiteral("rt"), qint64(subscription->rt)},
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
    if (!subscription)
        return;
    if (!client->property("httpgate.mayWrite").toBool()) {
        trace(QStringLiteral("fireEvent refused: the connection has no account allowed to write"), webtrace::kWarn);
        return;
    }
    const QJsonValue timeValue = request.value(QStringLiteral("time"));
    const TimeUlvo time = timeValue.isUndefined() ? TimeUlvo::systemTime()
                                                  : TimeUlvo::fromMSecsSinceEpoch(qint64(unsignedOf(timeValue)));
    const QJsonValue stateValue = request.value(QStringLiteral("state"));
    const int code = stateValue.isUndefined() ? 1 : int(stateValue.toDouble());
    const QString text = request.value(QStringLiteral("value")).toString();
    ValueEvent event(QVariant(), time, StateObject(CStateObject(std::uint8_t(code))));
    switch (subscription->source->describe().type()) {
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
    subscription->source->fireEvent(event);
}

RtController::Subscription* RtController::live(quint64 rt)
{
    const auto it = m_subscriptions.find(rt);
    return it != m_subscriptions.end() && it->owner ? &*it : nullptr;
}

void RtController::onDescribe(quint64 rt, const char* event)
{
    Subscription* subscription = live(rt);
    if (!subscription)
        return;
    const QJsonValue data = std::strcmp(event, "chgProperty") == 0
                                ? QJsonValue(describeParameterToJson(subscription->source->describe()))
                                : QJsonValue(0);
    emitData(str(event), QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("rt"), qint64(rt)}},
             subscription->owner);
}

void RtController::sendValue(quint64 rt, const char* event, const CValueEvent& valueEvent)
{
    if (Subscription* subscription = live(rt)) {
        QJsonObject data{{QStringLiteral("rt"), qint64(rt)}};
        emitData(str(event), valueRecord(valueEvent), subscription->owner, data);
    }
}

void RtController::sendVector(quint64 rt, const char* event, const VectorEventPtr& vector)
{
    if (Subscription* subscription = live(rt)) {
        QJsonObject data{{QStringLiteral("rt"), qint64(rt)}};
        QByteArray bytes(1, char(4));
        if (vector) {
            webrecords::appendRecords(bytes, vector.data());
            if (const quint32 word = vector->Data())
                data.insert(QStringLiteral("id"), qint64(word));
        }
        emitData(str(event), bytes, subscription->owner, data);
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

// The slots: the same for a connection made by name to a source of the table.
void RtController::describeChanged()
{
    if (Subscription* subscription = ofSender())
        onDescribe(subscription->rt, "chgProperty");
}

void RtController::describeConnected()
{
    if (Subscription* subscription = ofSender())
        onDescribe(subscription->rt, "opened");
}

void RtController::describeDisconnected()
{
    if (Subscription* subscription = ofSender())
        onDescribe(subscription->rt, "closed");
}

void RtController::dataValueChanged(CValueEvent valueEvent)
{
    if (Subscription* subscription = ofSender())
        sendValue(subscription->rt, "chgValue", valueEvent);
}

void RtController::dataStateChanged(CValueEvent valueEvent)
{
    if (Subscription* subscription = ofSender())
        sendValue(subscription->rt, "chgState", valueEvent);
}

void RtController::dataVectorChanged(VectorEventPtr vector)
{
    if (Subscription* subscription = ofSender())
        sendVector(subscription->rt, "chgVector", vector);
}

void RtController::historyRequestReply(VectorEventPtr vector)
{
    if (Subscription* subscription = ofSender())
        sendVector(subscription->rt, "replyHistory", vector);
}

void RtController::historyRequestEnd(UINT idRequest)
{
    if (Subscription* subscription = ofSender())
        onHistoryEnd(subscription->rt, idRequest);
}
