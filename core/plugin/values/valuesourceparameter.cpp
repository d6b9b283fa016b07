/*
 * Binds a value source to one parameter and decides how numbers are written from that parameter's
 * record. Opening creates a channel from m_gidPar; the connection notice then fills describe_,
 * from the data server or else by a lookup with the preferred type. The writing methods and
 * history requests depend on that record and fail without it. A change of identifier on an open
 * source closes it, stores the identifier and opens again with the same posts.
 */
#include "core/plugin/values/valuesourceparameter.h"

#include "core/types/corelog.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/aids/parameter.h"

#include <QtGlobal>
#include <QThread>

#include <bit>

ValueSourceParameter::ValueSourceParameter(QObject* parent)
    : AbstractValueSource(parent), describe_(DescribeParameter::getNullDescribe(DescribeParameter::Type::UnknownType))
{
}

// Called before anyone hears of the change, as a slot connected first would be; a source of
// each of thousands of parameters then costs no connection of its own.
void ValueSourceParameter::connectionChanged(bool connected)
{
    if (connected)
        onConnect();
    else
        onDisconnect();
}

// Closed here, while the source is still a ValueSourceParameter, so that its own bookkeeping of
// the disconnection runs on a whole object and not from the base destructor.
ValueSourceParameter::~ValueSourceParameter()
{
    // From another thread the base destructor reports the misuse and takes the subscription down
    // without a signal.
    if (isOpened() && thread() == QThread::currentThread())
        close();
}

bool ValueSourceParameter::createChannel()
{
    if (m_gidPar.isEmpty())
        return false;
    return getChannel()->Create(m_gidPar.toCGID_Par(), nullptr) != 0;
}

bool ValueSourceParameter::open(const QFlags<Post>& posts) { return AbstractValueSource::open(posts); }

bool ValueSourceParameter::open(const GID_Par& gid, const QFlags<Post>& posts)
{
    if (!checkThread("ValueSourceParameter::open"))
        return false;
    if (gid.isEmpty() || (gid == m_gidPar && isOpened()))
        return false;
    // Closed before m_gidPar changes, so the disconnection is handled under the old identifier. If
    // the open below fails, the source stays closed but keeps the new identifier.
    if (isOpened())
        close();
    m_gidPar = gid;
    return open(posts);
}

void ValueSourceParameter::setGID(const GID_Par& gid)
{
    if (!checkThread("ValueSourceParameter::setGID") || gid == m_gidPar)
        return;
    const bool wasOpened = isOpened();
    // Taken before close(), so the reopening uses the posts that were in force.
    const QFlags<Post> current = posts();
    if (wasOpened)
        close();
    m_gidPar = gid;
    if (wasOpened)
        open(current);
}

void ValueSourceParameter::setPreferType(const DescribeParameter::Type& type)
{
    if (!checkThread("ValueSourceParameter::setPreferType") || type == preferType_)
        return;
    preferType_ = type;
    // Repeats the record lookup with the new type. On a closed source onConnect() returns at once,
    // and the type waits for the next connection.
    onConnect();
}

void ValueSourceParameter::onConnect()
{
    if (!checkThread("ValueSourceParameter::onConnect") || !isOpened())
        return;
    describe_ = AbstractValueSource::describe();
    // The preferred type matters only here: a record given by the data server wins over it.
    if (!describe_.ptr())
        describe_ = DescribeParameter::find(m_gidPar, preferType_);
    // The type really found replaces the preference, so a later setPreferType() compares against
    // the record's type and not against the earlier wish.
    if (describe_.ptr())
        preferType_ = describe_.type();
}

void ValueSourceParameter::onDisconnect() { checkThread("ValueSourceParameter::onDisconnect"); }

bool ValueSourceParameter::fireEvent(const CValueEvent& event)
{
    if (DescribeParameter::isNullDescribe(describe_))
        return false;
    return AbstractValueSource::fireEvent(event);
}

bool ValueSourceParameter::fireEvent(const VectorEventPtr& vector)
{
    if (DescribeParameter::isNullDescribe(describe_))
        return false;
    return AbstractValueSource::fireEvent(vector);
}

bool ValueSourceParameter::fireEvent(const ValueEvent& event)
{
    if (DescribeParameter::isNullDescribe(describe_))
        return false;
    return AbstractValueSource::fireEvent(event);
}

// Takes the number in both encodings because only the record tells which one applies. The value
// goes out as 32 raw bits, with the server time and normal state.
bool ValueSourceParameter::fireNumber(std::uint32_t analogBits, std::uint32_t discrete)
{
    if (!checkThread("ValueSourceParameter::fireEvent") || !isOpened() || DescribeParameter::isNullDescribe(describe_))
        return false;
    CValueEvent event(CTimeUlvo::GetServerTime(), 0, CStateObject::StateNormal);
    switch (describe_.type()) {
    case DescribeParameter::Type::Analog:
        event.m_Value = analogBits;
        break;
    case DescribeParameter::Type::Discrete:
        event.m_Value = discrete;
        break;
    default:
        // Numbers are written only to analog and discrete parameters.
        ulvoCritical("ValueSourceParameter::fireEvent")
            << "A number is written only to an analog or discrete parameter" << m_gidPar.toString();
        return false;
    }
    return AbstractValueSource::fireEvent(event);
}

bool ValueSourceParameter::fireEvent(const UINT& value)
{
    // For 3 the analog form is the bit pattern of 3.0f (0x40400000) and the discrete form is 3.
    // Above 16777216 a float cannot hold every integer: 16777217 goes to an analog parameter as
    // 16777216.
    return fireNumber(std::bit_cast<std::uint32_t>(static_cast<float>(value)), value);
}

bool ValueSourceParameter::fireEvent(const float& value)
{
    // 2.6 is written to a discrete parameter as 3, while an analog one gets the exact bits of the
    // float.
    return fireNumber(std::bit_cast<std::uint32_t>(value), static_cast<std::uint32_t>(qRound(value)));
}

// Goes straight to the channel's parameter and needs no record, only an open source.
bool ValueSourceParameter::fireBlink(bool on)
{
    if (!isOpened())
        return false;
    getChannel()->m_pParameter->FireBlink(on ? 1 : 0);
    return true;
}

void ValueSourceParameter::lockStream(bool on)
{
    if (checkThread("ValueSourceParameter::lockStream") && isOpened())
        getChannel()->m_pParameter->LockStream(on ? 1 : 0);
}

bool ValueSourceParameter::requestHistory(const TimeUlvoRange& range, const UINT& idRequest)
{
    if (m_gidPar.isEmpty()) {
        ulvoCritical("ValueSourceParameter::requestHistory")
            << "ValueSourceParameter. Query history is failed. m_gidPar is empty";
        return false;
    }
    // The base request is not tried without a record; the failure line further down also takes the
    // parameter's name from it.
    if (!describe_.ptr()) {
        ulvoCritical("ValueSourceParameter::requestHistory")
            << "ValueSourceParameter. Query history is failed. Describe with gid" << m_gidPar.toString()
            << " is not exists";
        return false;
    }
    if (!AbstractValueSource::requestHistory(range, idRequest)) {
        ulvoCritical("ValueSourceParameter::requestHistory")
            << "Query history is failed. Parameter" << m_gidPar.toString() << describe_.name();
        return false;
    }
    return true;
}
