#include "explorer/shell/eventsourcedebug.h"

#include "core/model/describeinput.h"
#include "core/model/describeparameter.h"
#include "core/types/corelog.h"
#include "core/types/timeulvo.h"
#include "core/types/vectoreventptr.h"
#include "runtime/aids/parameter.h"
#include "tracing/tracer.h"

#include <QLocale>

EventSourceDebug::EventSourceDebug(QObject* parent) : AbstractValueSource(parent)
{
    connect(this, &AbstractValueSource::dataVectorChanged, this, &EventSourceDebug::slotDataVectorChanged);
    connect(this, &AbstractValueSource::dataValueChanged, this, &EventSourceDebug::slotDataValueChanged);
    connect(this, &AbstractValueSource::dataStateChanged, this, &EventSourceDebug::slotDataValueChanged);
    connect(this, &AbstractValueSource::dataStateBlinkChanged, this, &EventSourceDebug::slotDataValueChanged);
}

EventSourceDebug::EventSourceDebug(QObject* parent, const GID_Input& gid, UINT userData, const QFlags<Post>& posts)
    : EventSourceDebug(parent)
{
    openInput(gid, userData, posts);
}

EventSourceDebug::EventSourceDebug(QObject* parent, const GID_Par& gid, UINT userData, const QFlags<Post>& posts)
    : EventSourceDebug(parent)
{
    openParameter(gid, userData, posts);
}

EventSourceDebug::~EventSourceDebug()
{
    if (isOpened())
        close();
}

bool EventSourceDebug::openOn(const QVariant& gid, UINT userData, const QFlags<Post>& posts)
{
    if (isOpened() && m_gid == gid)
        return false;
    if (isOpened())
        close();
    m_gid = gid;
    m_userData = userData;
    return AbstractValueSource::open(posts);
}

bool EventSourceDebug::openInput(const GID_Input& gid, UINT userData, const QFlags<Post>& posts)
{
    if (gid.isEmpty())
        return false;
    return openOn(QVariant::fromValue(gid), userData, posts);
}

bool EventSourceDebug::openParameter(const GID_Par& gid, UINT userData, const QFlags<Post>& posts)
{
    if (gid.isEmpty())
        return false;
    return openOn(QVariant::fromValue(gid), userData, posts);
}

bool EventSourceDebug::createChannel()
{
    if (!m_gid.isValid())
        return false;
    if (m_gid.userType() == qMetaTypeId<GID_Par>())
        return getChannel()->Create(m_gid.value<GID_Par>().toCGID_Par(), nullptr) != 0;
    if (m_gid.userType() == qMetaTypeId<GID_Input>())
        return getChannel()->Create(m_gid.value<GID_Input>().toCGID_Input(), nullptr) != 0;
    ulvoCritical("EventSourceDebug::createChannel") << "Use unsupported type gid";
    return false;
}

bool EventSourceDebug::inject(const QVariant& number, const QString& text, bool isText, const StateObject& state)
{
    const Describe record = describe();
    if (record.isNull()) {
        ulvoCritical("EventSourceDebug::fireValue") << "describe is null ";
        return false;
    }
    enum class Form { Analog, Discrete, String, None } form = Form::None;
    if (record.isDescribeInput()) {
        const DescribeInput input(record);
        form = input.isAnalog() ? Form::Analog : input.isDiscrete() ? Form::Discrete : input.isString() ? Form::String : Form::None;
        if (form == Form::None) {
            ulvoCritical("EventSourceDebug::fireValue") << "Use unsupported type describe input";
            return false;
        }
    } else if (record.isDescribeParameter()) {
        const DescribeParameter parameter(record);
        form = parameter.isAnalog() ? Form::Analog
               : parameter.isDiscrete() ? Form::Discrete
               : parameter.isString() ? Form::String
                                        : Form::None;
        if (form == Form::None) {
            ulvoCritical("EventSourceDebug::fireValue") << "Use unsupported type describe parameter";
            return false;
        }
    } else {
        ulvoCritical("EventSourceDebug::fireValue") << "Use unsupported describe" << record.typeDescribeString();
        return false;
    }
    QVariant value;
    switch (form) {
    case Form::Analog:
        value = isText ? QLocale().toDouble(text) : number.toDouble();
        break;
    case Form::Discrete:
        value = isText ? text.toUInt(nullptr, 10) : uint(qRound(number.toDouble()));
        break;
    case Form::String:
        value = isText ? text : QString::number(number.toDouble(), 'g', 6);
        break;
    case Form::None:
        return false;
    }
    const ValueEvent event(value, TimeUlvo::systemTime(), state);
    ulvo::TracerCommonPage::log(QStringLiteral("EventSourceDebug: inject %1 <%2> state %3")
                                    .arg(record.typeDescribeString(), value.toString(), state.name()));
    return fireEvent(event);
}

bool EventSourceDebug::fireValue(const double& value, const StateObject& state)
{
    return inject(QVariant(value), QString(), false, state);
}

bool EventSourceDebug::fireValue(const QString& value, const StateObject& state)
{
    return inject(QVariant(), value, true, state);
}

void EventSourceDebug::slotDataValueChanged(const CValueEvent& event)
{
    const Describe record = describe();
    if (record.isNull()) {
        ulvoCritical("EventSourceDebug::slotDataValueChanged") << "describe is null ";
        return;
    }
    if (record.isDescribeParameter())
        emit dataChanged(ValueEvent(event, DescribeParameter(record)), m_userData);
    else if (record.isDescribeInput())
        emit dataChanged(ValueEvent(event, DescribeInput(record)), m_userData);
    else
        ulvoCritical("EventSourceDebug::slotDataValueChanged") << "Use unsupported describe" << record.typeDescribeString();
}

void EventSourceDebug::slotDataVectorChanged(const VectorEventPtr& vector)
{
    if (!vector || vector->Count() == 0)
        return;
    if (m_allEvents) {
        for (unsigned i = 0; i < vector->Count(); ++i)
            slotDataValueChanged((*vector)[i]);
    } else {
        slotDataValueChanged(*vector->Last());
    }
}
