/*
 * Turns record handles into JSON through Qt's property system, so the keys of a record follow the
 * properties its class declares. A single record goes through parceTo, which picks properties from
 * the class's meta-object and has propertyToJson read and convert each one. A list goes through
 * listToJson, which calls the single-record overload for every element. Parameters also get a
 * "property" block, assembled by the analog or discrete helpers. Property types that Qt does not
 * know need a converter to QString registered beforehand. Problems are reported as text inside the
 * JSON, as log lines, or both, so callers should look for an "error" key.
 */
#include "core/model/jsonparcer.h"

#include "core/model/borderalgorithm.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/types/corelog.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMetaObject>
#include <QMetaProperty>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <cstdint>

namespace {

// One property of the gadget into the object, under the property's name.
void propertyToJson(const void* gadget, const QMetaProperty& property, QJsonObject& object)
{
    // The gadget arrives as an untyped pointer, so it must point to an object of the class whose
    // meta-object gave the property. parceTo keeps the two together by taking both from Record.
    QVariant value = property.readOnGadget(gadget);
    // An unreadable property is only logged here. The invalid value still reaches the insert
    // below, where it becomes a JSON null, so the key is present.
    if (!value.isValid()) {
        ulvoCritical("propertyToJson") << "Can't read property" << property.name() << "on gadget";
    } else if (value.type() == QVariant::UserType
               && !QMetaType::hasRegisteredConverterFunction(value.userType(), QMetaType::QString)) {
        ulvoCritical("propertyToJson") << "Property" << property.name() << "can't register converter function from"
                                       << value.typeName() << "to QString";
        // The message replaces the value, so the key stays in the object and tells the reader why
        // there is no value.
        value = QStringLiteral("Property '%1' can't convert to string").arg(QLatin1String(property.name()));
    }
    // Numbers, booleans and strings keep their JSON type. A registered user type becomes a string
    // through its converter, so an input's type code reads as "AnalogInput" and not as a number.
    object.insert(QLatin1String(property.name()), QJsonValue::fromVariant(value));
}

// The keys of a record: all properties of its class, or those named, in the order given.
template <typename Record>
QJsonObject parceTo(const Record& record, const QStringList& fields)
{
    QJsonObject object;
    // Stops before any property is read, since accessors such as DescribeUserGroup::gid write a
    // log line for a null handle. The qualified call uses the base class test even if a record
    // class declares its own isNull.
    if (record.Describe::isNull()) {
        object.insert(QStringLiteral("error"), QStringLiteral("describe is invalid"));
        return object;
    }
    const QMetaObject& meta = Record::staticMetaObject;
    if (fields.isEmpty()) {
        // Counting from 0 takes in properties inherited through the meta-object chain; starting at
        // propertyOffset() would drop them.
        for (int i = 0; i < meta.propertyCount(); ++i)
            propertyToJson(&record, meta.property(i), object);
        return object;
    }
    for (const QString& field : fields) {
        // The match is exact and case-sensitive, and gives -1 for a name the class does not
        // declare.
        const int index = meta.indexOfProperty(field.toLatin1().constData());
        if (index >= 0) {
            propertyToJson(&record, meta.property(index), object);
            continue;
        }
        const QString error = QStringLiteral("describe of %1 does not contains field '%2'").arg(record.typeDescribeString(), field);
        ulvoCritical("parceTo") << qUtf8Printable(error);
        // An unknown field does not stop the others. All such errors share one key and insert
        // replaces, so asking for "name", "foo" and "bar" from a class with only "name" gives
        // "name" plus the error for "bar", while the log has both errors.
        object.insert(QStringLiteral("error"), error);
    }
    return object;
}

// Calls the public overload and not parceTo, so that parameters in a list keep their "property"
// block. A null handle contributes its error object, so the array has one entry per record, in the
// same order.
template <typename Record>
QJsonArray listToJson(const QList<Record>& records, const QStringList& fields)
{
    QJsonArray array;
    for (const Record& record : records)
        array.append(JsonParcer::toJson(record, fields));
    return array;
}

// ---- the property block of a parameter

QJsonObject borderToJson(bool actived, double value)
{
    // "actived" is a JSON boolean here, but the number 0 or 1 in the delay and step entries below;
    // readers of the output have to accept both.
    return QJsonObject{{QStringLiteral("actived"), actived}, {QStringLiteral("value"), value}};
}

QJsonObject delayToJson(const CPropertyAnalogParameter::CDelay& entry)
{
    // Only the set delay decides "actived": set 0 with reset 5 gives "actived" 0, and the reset
    // value is still written.
    return QJsonObject{{QStringLiteral("actived"), entry.setDelay != 0 ? 1 : 0},
                       {QStringLiteral("set"), entry.setDelay},
                       {QStringLiteral("reset"), entry.resetDelay}};
}

// Steps and hysteresis widths: a NaN counts as set (it is not 0).
QJsonObject stepToJson(float step, std::int32_t timeToLeave)
{
    // JSON numbers are doubles, so the widened float shows its rounding: a step of 0.1f appears as
    // about 0.10000000149.
    return QJsonObject{{QStringLiteral("actived"), step != 0.0f ? 1 : 0},
                       {QStringLiteral("step"), static_cast<double>(step)},
                       {QStringLiteral("timeToLeave"), timeToLeave}};
}

// The four entries, each under the key of its own border.
template <typename Entries, typename Entry>
QJsonObject bordersToJson(const Entries& entries, Entry entry)
{
    // `entry` is any callable that turns one border's settings into an object, so the delay, step
    // and hysteresis blocks share one layout.
    return QJsonObject{{QStringLiteral("HH"), entry(entries.HH)},
                       {QStringLiteral("H"), entry(entries.H)},
                       {QStringLiteral("L"), entry(entries.L)},
                       {QStringLiteral("LL"), entry(entries.LL)}};
}

QJsonObject algorithmToJson(const BorderAlgorithm& algorithm)
{
    // "type" is written for every algorithm. Settings follow only under the key of the type in
    // force, and a type without a case below yields "type" alone.
    QJsonObject object{{QStringLiteral("type"), BorderAlgorithm::typeToString(algorithm.type())}};
    switch (algorithm.type()) {
    case BorderAlgorithm::Type::Delay:
        object.insert(QStringLiteral("delay"), bordersToJson(algorithm.delay(), delayToJson));
        break;
    case BorderAlgorithm::Type::Step:
        object.insert(QStringLiteral("step"),
                      bordersToJson(algorithm.step(), [](const CPropertyAnalogParameter::CStep& e) {
                          // Steps and hysteresis share one entry shape.
                          return stepToJson(e.step, e.timeLeave);
                      }));
        break;
    case BorderAlgorithm::Type::Hysteresis:
        object.insert(QStringLiteral("hysteresis"),
                      bordersToJson(algorithm.hysteresis(), [](const CPropertyAnalogParameter::CHysteresis& e) {
                          // The width is therefore written under the key "step", and a reader
                          // tells the two apart by the enclosing "hysteresis" key.
                          return stepToJson(e.width, e.timeLeave);
                      }));
        break;
    default:
        break;
    }
    return object;
}

QJsonObject analogToJson(const PropertyAnalogParameter& property)
{
    // "algorithm" sits beside the four borders in the same object, so code that loops over the
    // keys of "borders" must treat it separately.
    const QJsonObject borders{
        {QStringLiteral("LL"), borderToJson(property.isActivedBorderLL(), property.borderLL())},
        {QStringLiteral("L"), borderToJson(property.isActivedBorderL(), property.borderL())},
        {QStringLiteral("H"), borderToJson(property.isActivedBorderH(), property.borderH())},
        {QStringLiteral("HH"), borderToJson(property.isActivedBorderHH(), property.borderHH())},
        {QStringLiteral("algorithm"), algorithmToJson(property.bordersAlgorithm())},
    };
    return QJsonObject{{QStringLiteral("minViewport"), property.minViewport()},
                       {QStringLiteral("maxViewport"), property.maxViewport()},
                       {QStringLiteral("precision"), property.precision()},
                       {QStringLiteral("borders"), borders}};
}

QJsonObject discreteToJson(const PropertyDiscreteParameter& property)
{
    const QStringList captions = property.captions();
    const QStringList states = property.stringStateObjects(CStateObjectBase::ViewShortName);
    QJsonArray items;
    // Captions and states are paired by index, and the shorter list sets the length: three
    // captions with two states give two items, which keeps both lookups in range.
    const int count = std::min(captions.size(), states.size());
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{QStringLiteral("value"), captions[i]}, {QStringLiteral("state"), states[i]}});
    return QJsonObject{{QStringLiteral("states"), items}};
}

} // namespace

// ---- records

QJsonObject JsonParcer::toJson(const DescribeStation& record, const QStringList& fields) { return parceTo(record, fields); }
// The templates are local to this source, so each kind needs its own overload here, and a matching
// list overload further down if lists of it are to be converted.
QJsonObject JsonParcer::toJson(const DescribeConnection& record, const QStringList& fields) { return parceTo(record, fields); }
QJsonObject JsonParcer::toJson(const DescribeUserGroup& record, const QStringList& fields) { return parceTo(record, fields); }
QJsonObject JsonParcer::toJson(const DescribeDevice& record, const QStringList& fields) { return parceTo(record, fields); }
QJsonObject JsonParcer::toJson(const DescribeComplex& record, const QStringList& fields) { return parceTo(record, fields); }
QJsonObject JsonParcer::toJson(const DescribeModule& record, const QStringList& fields) { return parceTo(record, fields); }
QJsonObject JsonParcer::toJson(const DescribeInput& record, const QStringList& fields) { return parceTo(record, fields); }
QJsonObject JsonParcer::toJson(const DescribeFolder& record, const QStringList& fields) { return parceTo(record, fields); }
QJsonObject JsonParcer::toJson(const DescribeArchive& record, const QStringList& fields) { return parceTo(record, fields); }
QJsonObject JsonParcer::toJson(const DescribeAlgorithm& record, const QStringList& fields) { return parceTo(record, fields); }

QJsonObject JsonParcer::toJson(const DescribeParameter& record, const QStringList& fields)
{
    QJsonObject object = parceTo(record, fields);
    // A null parameter already holds its "error" entry and has no settings to read, so the type
    // tests below are not reached.
    if (record.Describe::isNull())
        return object;
    // The block is added whatever `fields` names: asking an analog parameter for "name" alone
    // still returns "property". String and outflow parameters get an empty object, and a parameter
    // matching none of these tests gets no such key from here.
    if (record.isAnalog())
        object.insert(QStringLiteral("property"), analogToJson(record.propertyAnalog()));
    else if (record.isDiscrete())
        object.insert(QStringLiteral("property"), discreteToJson(record.propertyDiscrete()));
    else if (record.isString() || record.isOutflow())
        object.insert(QStringLiteral("property"), QJsonObject());
    return object;
}

// ---- lists of handles

QJsonArray JsonParcer::toJson(const QList<DescribeStation>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeConnection>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeUserGroup>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeDevice>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeComplex>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeModule>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeInput>& records, const QStringList& fields) { return listToJson(records, fields); }
// Overload resolution inside listToJson picks the parameter version of toJson, which adds the
// "property" block to each element.
QJsonArray JsonParcer::toJson(const QList<DescribeParameter>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeFolder>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeArchive>& records, const QStringList& fields) { return listToJson(records, fields); }
QJsonArray JsonParcer::toJson(const QList<DescribeAlgorithm>& records, const QStringList& fields) { return listToJson(records, fields); }
