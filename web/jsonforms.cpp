/*
 * Turns parameter descriptions, folders and value events into JSON, and stored events into fixed
 * 13-byte binary records. The JSON forms of an event share valueToJson for the value and stateCode
 * for the state; appendValueEventArray writes the text of valueEventToJsonArray directly, so the
 * two must change together. The binary form works on CValueEvent and shares only the five-bit
 * state mask with the rest. The appending functions add to the caller's buffer and leave what it
 * already holds.
 */
#include "web/jsonforms.h"

#include "core/model/describefolder.h"
#include "core/model/describeparameter.h"
#include "core/types/valueevent.h"
#include "runtime/events/vector.h"
#include "web/http/jsonwriter.h"

#include <QtEndian>

#include <cstring>

namespace {

// Keeps the low five bits, 0 to 31: a code of 0x25 comes out as 5. appendRecord applies the same
// mask by itself, so a change here must be made there too.
int stateCode(const StateObject& state) { return state.code() & 0x1F; }

// An inactive border becomes null instead of being left out, so the others keep their places in
// the array.
QJsonValue border(bool active, double value) { return active ? QJsonValue(value) : QJsonValue(QJsonValue::Null); }

} // namespace

QJsonObject describeParameterToJson(const DescribeParameter& parameter)
{
    const GID_Par gid = parameter.gid();
    // The members common to all kinds; an empty gid is written as null, not as an empty text. The
    // kind's own member is added below, and a parameter of no kind tested there gets none.
    QJsonObject json{
        {QStringLiteral("gid"), gid.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(gid.toString())},
        {QStringLiteral("name"), parameter.name()},
        {QStringLiteral("shortName"), parameter.shortName()},
        {QStringLiteral("units"), parameter.units()},
        {QStringLiteral("folder"), qint64(parameter.gidFolder().toUINT())},
        {QStringLiteral("enable"), parameter.isEnableWork()},
        {QStringLiteral("type"), parameter.typeString()},
        {QStringLiteral("source"), parameter.sourceInfo()},
    };
    if (parameter.isAnalog()) {
        const PropertyAnalogParameter analog = parameter.propertyAnalog();
        // The borders go from the highest to the lowest, HH, H, L, LL: with only H active at 80
        // the array is [null,80,null,null].
        json.insert(QStringLiteral("analog"),
                    QJsonObject{
                        {QStringLiteral("precision"), analog.precision()},
                        {QStringLiteral("max"), analog.maxViewport()},
                        {QStringLiteral("min"), analog.minViewport()},
                        {QStringLiteral("borders"),
                         QJsonArray{border(analog.isActivedBorderHH(), analog.borderHH()),
                                    border(analog.isActivedBorderH(), analog.borderH()),
                                    border(analog.isActivedBorderL(), analog.borderL()),
                                    border(analog.isActivedBorderLL(), analog.borderLL())}},
                    });
    } else if (parameter.isDiscrete()) {
        const PropertyDiscreteParameter discrete = parameter.propertyDiscrete();
        QJsonArray logic;
        // One [caption, state code] pair for each item, in the order of the items; a parameter
        // without items gives an empty array.
        for (unsigned i = 0; i < discrete.count(); ++i) {
            const PropertyDiscreteParameter::StateItem item = discrete.item(i);
            logic.append(QJsonArray{item.caption, stateCode(item.state)});
        }
        json.insert(QStringLiteral("logic"), logic);
    } else if (parameter.isOutflow()) {
        // Nothing to describe for this kind: the presence of the empty object is what marks it, as
        // with "string" below.
        json.insert(QStringLiteral("outflow"), QJsonObject());
    } else if (parameter.isString()) {
        json.insert(QStringLiteral("string"), QJsonObject());
    }
    return json;
}

QJsonObject folderToJson(const DescribeFolder& folder)
{
    return QJsonObject{
        {QStringLiteral("id"), qint64(folder.gid().toUINT())},
        {QStringLiteral("name"), folder.name()},
        {QStringLiteral("parent"), qint64(folder.gidParent().toUINT())},
    };
}

// The first matching kind decides the JSON type: a number for analog and discrete, a text for
// string and outflow. An event of no such kind gives null, so callers get a value in every case.
QJsonValue valueToJson(const ValueEvent& event)
{
    if (event.isAnalog())
        return double(event.dataAnalog());
    if (event.isDiscrete())
        return qint64(event.dataDiscrete());
    if (event.isString())
        return event.dataString();
    if (event.isOutflow())
        return event.dataOutflow().toString();
    return QJsonValue(QJsonValue::Null);
}

QJsonObject valueEventToJson(const ValueEvent& event)
{
    return QJsonObject{
        {QStringLiteral("time"), event.time().toMSecsSinceEpoch()},
        {QStringLiteral("state"), stateCode(event.state())},
        {QStringLiteral("value"), valueToJson(event)},
    };
}

QJsonArray valueEventToJsonArray(const ValueEvent& event)
{
    // The position gives the meaning here: time, value, state, whereas the object form above names
    // them.
    return QJsonArray{event.time().toMSecsSinceEpoch(), valueToJson(event), stateCode(event.state())};
}

void appendValueEventArray(QByteArray& out, const ValueEvent& event)
{
    // The same three values as above, each as QJsonValue holds it (a number as a double), so the
    // text is the same; numbers go straight into the text, with no QJsonValue made for them.
    out.append('[');
    // Milliseconds of present-day times lie far below 2^53, so the double holds them exactly and
    // they are written as whole numbers. With time 1700000000000, analog value 2.5 and state code
    // 5 the text is [1700000000000,2.5,5].
    webjson::appendNumber(out, double(event.time().toMSecsSinceEpoch()));
    out.append(',');
    // An analog value that is infinite or NaN comes out as null, since appendNumber writes it so.
    if (event.isAnalog())
        webjson::appendNumber(out, double(event.dataAnalog()));
    else if (event.isDiscrete())
        webjson::appendNumber(out, double(qint64(event.dataDiscrete())));
    else
        webjson::appendValue(out, valueToJson(event));
    out.append(',');
    // The masked code is a small whole number, for which the integer text and the number text are
    // the same.
    webjson::appendInteger(out, stateCode(event.state()));
    out.append(']');
}

namespace webrecords {

double msecsOf(const CValueEvent& event) { return double(TimeUlvo(event.m_Time).toMSecsSinceEpoch()); }

void appendRecord(QByteArray& out, const CValueEvent& event)
{
    // Bytes 0 to 7 hold the time as a double, 8 to 11 the value, 12 the state. There is no padding
    // and no mark of the value's kind, so a reader must know that from elsewhere.
    char record[13];
    const double ms = msecsOf(event);
    quint64 bits = 0;
    // The double's bits are copied into an integer so that the byte order can be set; a value of
    // 258 is likewise stored as 02 01 00 00 on any machine.
    std::memcpy(&bits, &ms, sizeof bits);
    qToLittleEndian<quint64>(bits, record);
    qToLittleEndian<quint32>(event.m_Value, record + 8);
    record[12] = char(event.m_State.m_State & 0x1F);
    out.append(record, sizeof record);
}

void appendRecords(QByteArray& out, const CVectorEvent* vector)
{
    // A null vector adds nothing, the same result as an empty one.
    if (!vector)
        return;
    // Room for the whole run at once, 13000 bytes for 1000 events, so the loop need not grow the
    // buffer. No count or separator is written: the length divided by 13 gives the number of
    // records.
    out.reserve(out.size() + 13 * int(vector->Count()));
    for (unsigned i = 0; i < vector->Count(); ++i)
        appendRecord(out, (*vector)[i]);
}

} // namespace webrecords
