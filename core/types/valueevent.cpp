/*
 * Turns the runtime's 32-bit value word into a typed QVariant and back, and writes controller
 * values as text. On the way in, the record's handle selects a form through dataForm(), and
 * setWord() or setVariant() stores the value in that form; a null handle leaves the stored value
 * alone. On the way out, toValueEvent() combines the stored type with the requested form to fill
 * the word. Text words go through lendText(), whose lease must outlive each use of the word it
 * returns. The text helpers near the end cut integers to the controller type's width before
 * printing them.
 */
#include "core/types/valueevent.h"

#include "core/model/describecomplex.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/types/corelog.h"
#include "core/types/displaytext.h"
#include "core/types/inputexterndata.h"
#include "core/types/stringconvert.h"

#include <QCoreApplication>
#include <QRegularExpression>


#include <cmath>
#include <cstdint>
#include <limits>

// Bytes lent to the process-wide handle table for the value word of a string event: registered
// while this object lives. The bytes are an implicitly shared copy of the event's own value, so
// they stay put while the event is unchanged.
class ValueEvent::LentText {
public:
    // The pointer registered is that of the member copy, not of the argument, so the caller's
    // array may go away at once.
    explicit LentText(const QByteArray& bytes) : bytes_(bytes), id_(CValueEvent::RegisterText(bytes_.constData())) {}
    ~LentText()
    {
        // An id of 0 stands for no registration, so there is nothing to take back; lendText()
        // tests for the same 0 and tries again on the next conversion.
        if (id_)
            CValueEvent::UnregisterText(id_);
    }
    // A copy would hold the same id and unregister it twice. Events that are copied share one
    // lease through the QSharedPointer instead.
    LentText(const LentText&) = delete;
    LentText& operator=(const LentText&) = delete;

    const QByteArray& bytes() const { return bytes_; }
    std::uint32_t id() const { return id_; }

private:
    // Must stay declared before id_: members are initialised in declaration order, and the
    // registration of id_ reads bytes_.constData().
    QByteArray bytes_;
    std::uint32_t id_;
};

namespace {

constexpr const char* kSetData = "ValueEvent::setData";
constexpr const char* kToValueEvent = "ValueEvent::toValueEvent";
constexpr const char* kToString = "ValueEvent::toString";

// A double rounded to the nearest integer, halves toward positive infinity. Values out of range
// saturate and NaN gives 0, so no value can make the conversion undefined.
qint64 roundHalfUp(double value)
{
    if (std::isnan(value))
        return 0;
    // Adding a half before floor sends halves upward for both signs: 2.5 gives 3 and -2.5 gives
    // -2.
    const double rounded = std::floor(value + 0.5);
    // As a double this literal is 2^63, one above the largest qint64, so >= catches the first
    // value that the cast below could not hold.
    if (rounded >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}

// The id of a declared meta-type is found at run time and cannot be a case label, which is why
// toValueEvent() tests for it in the default branch of its type switch.
bool isGidPar(const QVariant& value) { return value.userType() == qMetaTypeId<GID_Par>(); }

QByteArray toWindows1251(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text); }
QString fromWindows1251(const QByteArray& bytes) { return TextCodecWindows1251::instance()->toUnicode(bytes); }

// The text of a string event's value word: the lent text, "NullPointerString" for the word 0, and
// "BadPointerString" (logged) for a word that names no lent text, e.g. one from another process.
QByteArray eventText(const CValueEvent& event)
{
    // Tested before the lookup so that an empty word gives its own text and no critical line.
    if (event.m_Value == 0)
        return QByteArrayLiteral("NullPointerString");
    const char* text = event.Text();
    if (!text) {
        ulvoCritical(kSetData) << "BadPointerString";
        return QByteArrayLiteral("BadPointerString");
    }
    // Copies the characters up to the terminating zero, so the event no longer depends on how long
    // the lender keeps its text registered.
    return QByteArray(text);
}

} // namespace

// ---- construction

ValueEvent::ValueEvent(const QVariant& data, const TimeUlvo& time, const StateObject& state)
    : data_(data), time_(time), state_(state)
{
}

// The members start at their defaults, so a null handle yields a null value that still carries the
// event's time and state.
ValueEvent::ValueEvent(const CValueEvent& event, const DescribeParameter& describe) { set(event, describe); }
ValueEvent::ValueEvent(const CValueEvent& event, const DescribeInput& describe) { set(event, describe); }
ValueEvent::ValueEvent(const CValueEvent& event, const DescribeModule& describe) { set(event, describe); }
ValueEvent::ValueEvent(const CValueEvent& event, const DescribeComplex& describe) { set(event, describe); }

// ---- set

#define ULVO_VALUEEVENT_SET(Handle)                                   \
    void ValueEvent::set(const CValueEvent& event, const Handle& describe) \
    {                                                                 \
        setData(event, describe);                                     \
        time_ = TimeUlvo(event.m_Time);                               \
        state_ = StateObject(event.m_State);                          \
    }
// setData() reports nothing back to set(): after a null handle the old value stays, while time and
// state are still taken from the new event.
ULVO_VALUEEVENT_SET(DescribeParameter)
ULVO_VALUEEVENT_SET(DescribeInput)
ULVO_VALUEEVENT_SET(DescribeModule)
ULVO_VALUEEVENT_SET(DescribeComplex)
#undef ULVO_VALUEEVENT_SET

// ---- forms of the records

ValueEvent::Form ValueEvent::formOf(const DescribeParameter& describe, Form kindForUnknown)
{
    // Callers choose the fallback by direction: dataForm() passes Discrete, so an unknown type is
    // read as an unsigned number, while toValueEvent() passes Zero, so the same type is sent as
    // the word 0.
    switch (describe.type()) {
    case DescribeParameter::Type::Analog:
        return Form::Analog;
    case DescribeParameter::Type::Discrete:
        return Form::Discrete;
    case DescribeParameter::Type::String:
        return Form::String;
    case DescribeParameter::Type::Outflow:
        return Form::Outflow;
    default:
        return kindForUnknown;
    }
}

ValueEvent::Form ValueEvent::formOf(const DescribeInput& describe, Form kindForUnknown)
{
    switch (describe.type()) {
    case DescribeInput::Type::AnalogInput:
    case DescribeInput::Type::AnalogOutput:
        return Form::Analog;
    case DescribeInput::Type::DiscreteInput:
    case DescribeInput::Type::DiscreteOutput:
        return Form::Discrete;
    case DescribeInput::Type::StringInput:
        return Form::String;
    default:
        return kindForUnknown;
    }
}

// ---- setData from a runtime event

void ValueEvent::setWord(const CValueEvent& event, Form form)
{
    switch (form) {
    case Form::Analog:
        // Widening float to double is exact, so the stored value shows the float's own error: a
        // word holding 0.1f is kept as about 0.100000001490116. Storing a double is also what
        // makes isAnalog() true.
        setData(static_cast<double>(event.GetFloat()));
        break;
    case Form::String:
        // The bytes are stored undecoded; data() and dataString() decode them when read.
        setData(eventText(event));
        break;
    case Form::Outflow:
        setData(GID_Par(event.m_Value));
        break;
    default:
        setData(static_cast<unsigned int>(event.m_Value));
        break;
    }
}

ValueEvent::Form ValueEvent::dataForm(const DescribeParameter& describe)
{
    // The placeholder records count as null for isNull(); they still carry a value form.
    if (describe.Describe::isNull()) {
        ulvoCritical(kSetData) << "Describe parameter is null";
        return Form::None;
    }
    return formOf(describe, Form::Discrete);
}

ValueEvent::Form ValueEvent::dataForm(const DescribeInput& describe)
{
    if (describe.isNull()) {
        ulvoCritical(kSetData) << "Describe input is null";
        return Form::None;
    }
    return formOf(describe, Form::Discrete);
}

ValueEvent::Form ValueEvent::dataForm(const DescribeModule& describe)
{
    if (describe.isNull()) {
        ulvoCritical(kSetData) << "Describe module is null";
        return Form::None;
    }
    // Modules and complexes have no value type to choose by here, so their word is taken as an
    // unsigned number.
    return Form::Discrete;
}

ValueEvent::Form ValueEvent::dataForm(const DescribeComplex& describe)
{
    if (describe.isNull()) {
        ulvoCritical(kSetData) << "Describe complex is null";
        return Form::None;
    }
    return Form::Discrete;
}

template <class Describe>
void ValueEvent::setInForm(const CValueEvent& event, const Describe& describe)
{
    // Overload resolution picks the dataForm() for the handle's class. None means that it has
    // already logged the null handle, and returning without a store keeps the previous value.
    if (const Form form = dataForm(describe); form != Form::None)
        setWord(event, form);
}

void ValueEvent::setData(const CValueEvent& event, const DescribeParameter& describe) { setInForm(event, describe); }

void ValueEvent::setData(const CValueEvent& event, const DescribeInput& describe) { setInForm(event, describe); }

void ValueEvent::setData(const CValueEvent& event, const DescribeModule& describe) { setInForm(event, describe); }

void ValueEvent::setData(const CValueEvent& event, const DescribeComplex& describe) { setInForm(event, describe); }

// ---- setData from a variant

void ValueEvent::setVariant(const QVariant& value, Form form)
{
    switch (form) {
    case Form::Analog:
        // A variant that does not convert is stored as 0.0, so a text such as "abc" replaces the
        // previous value instead of keeping it. The unsigned case below acts likewise with 0.
        setData(value.toDouble());
        break;
    case Form::String:
        // Passes through the QString overload, so the result is held as Windows-1251 bytes and
        // isString() becomes true.
        setData(value.toString());
        break;
    case Form::Outflow:
        // The identifier held, or the variant's conversion; empty when it does not convert.
        setData(value.value<GID_Par>());
        break;
    default:
        setData(value.toUInt());
        break;
    }
}

template <class Describe>
void ValueEvent::setInForm(const QVariant& value, const Describe& describe)
{
    if (const Form form = dataForm(describe); form != Form::None)
        setVariant(value, form);
}

void ValueEvent::setData(const QVariant& value, const DescribeParameter& describe) { setInForm(value, describe); }

void ValueEvent::setData(const QVariant& value, const DescribeInput& describe) { setInForm(value, describe); }

void ValueEvent::setData(const QVariant& value, const DescribeModule& describe) { setInForm(value, describe); }

void ValueEvent::setData(const QVariant& value, const DescribeComplex& describe) { setInForm(value, describe); }

void ValueEvent::setData(const QString& value) { data_ = QVariant(toWindows1251(value)); }

// ---- reading

QVariant ValueEvent::data() const
{
    // Only byte arrays are decoded. A QString given through setData(QVariant) is no string event
    // for isString() and comes back as it was stored.
    if (isString())
        return QVariant(dataString());
    return data_;
}

QString ValueEvent::dataString() const { return fromWindows1251(data_.toByteArray()); }

GID_Par ValueEvent::dataOutflow() const
{
    if (isGidPar(data_))
        return data_.value<GID_Par>();
    // convert() changes the variant in place, so it works on a copy and this const reader leaves
    // data_ as it was.
    QVariant converted = data_;
    if (converted.convert(qMetaTypeId<GID_Par>()))
        return converted.value<GID_Par>();
    return GID_Par();
}

bool ValueEvent::isOutflow() const { return isGidPar(data_); }

bool ValueEvent::operator==(const ValueEvent& other) const
{
    // lent_ takes no part, so converting an event to the runtime's form does not change what it
    // equals.
    return data_ == other.data_ && state_.code() == other.state_.code() && time_ == other.time_;
}

// ---- the runtime's form

std::uint32_t ValueEvent::lendText(const QByteArray& bytes) const
{
    // One text is kept lent: a later conversion of the same bytes answers the same id, so the
    // word of an event converted before stays valid.
    if (!lent_ || lent_->bytes() != bytes || lent_->id() == 0)
        lent_ = QSharedPointer<const LentText>::create(bytes);
    // Copies made after a conversion share the lease. When one of them lends other bytes, it only
    // gives up its own share; the earlier id stays registered until the last holder lets go.
    return lent_->id();
}

CValueEvent ValueEvent::toValueEvent(Form form) const
{
    // The word starts at 0, so each path below that finds no form can simply leave it untouched.
    CValueEvent event(time_.value(), 0, CStateObject::StateNormal, 0);
    // The mask keeps the flag bits out of the runtime event: a state byte of 0x43 is sent as code
    // 0x03.
    event.m_State.SetCode(state_.code() & CStateObjectBase::kCodeMask);
    // Returns before the type check, so a word of 0 that was asked for does not log unsupported
    // data.
    if (form == Form::Zero)
        return event;

    const int type = data_.userType();
    bool supported = true;
    // The outer switch goes by the type stored, the inner ones by the form wanted. Bool, Int and
    // QString get here through the QVariant constructor or setData(QVariant), since the typed
    // setters do not store them.
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Double:
        switch (form) {
        // With no record to go by, the stored type alone decides. UInt and Double match the
        // discrete and analog forms; Bool and Int match neither and are reported.
        case Form::None:
            if (type == QMetaType::UInt)
                event.m_Value = data_.toUInt();
            else if (type == QMetaType::Double)
                event.SetFloat(data_.toFloat());
            else
                supported = false;
            break;
        case Form::Analog:
            if (type == QMetaType::Bool)
                event.SetFloat(data_.toBool() ? 1.0f : 0.0f);
            else if (type == QMetaType::Int)
                event.SetFloat(static_cast<float>(data_.toInt()));
            else if (type == QMetaType::UInt)
                event.SetFloat(static_cast<float>(data_.toUInt()));
            else
                event.SetFloat(data_.toFloat());
            break;
        // Negative numbers keep their two's complement bits: an Int of -1 gives 0xFFFFFFFF. A
        // Double is rounded first, so 2.5 gives 3.
        case Form::Discrete:
            if (type == QMetaType::Bool)
                event.m_Value = data_.toBool() ? 1u : 0u;
            else if (type == QMetaType::Int)
                event.m_Value = static_cast<std::uint32_t>(data_.toInt());
            else if (type == QMetaType::UInt)
                event.m_Value = data_.toUInt();
            else
                event.m_Value = static_cast<std::uint32_t>(roundHalfUp(data_.toFloat()));
            break;
        // The number is sent as its text, 12 as "12". Its characters are plain ASCII, which
        // Latin-1 and Windows-1251 encode alike.
        case Form::String:
            event.m_Value = lendText(data_.toString().toLatin1());
            break;
        default:
            supported = false;
            break;
        }
        break;
    case QMetaType::QString:
        switch (form) {
        case Form::None:
        case Form::String:
            event.m_Value = lendText(toWindows1251(data_.toString()));
            break;
        // Parsing follows the C locale, so "1.5" gives 1.5 while "1,5" gives 0. A failed parse is
        // not logged, here or in the discrete case.
        case Form::Analog:
            event.SetFloat(data_.toString().toFloat());
            break;
        case Form::Discrete:
            // Decimal only: "16" gives 16, but "0x10" does not parse and gives 0.
            event.m_Value = data_.toString().toUInt(nullptr, 10);
            break;
        default:
            supported = false;
            break;
        }
        break;
    case QMetaType::QByteArray:
        switch (form) {
        case Form::None:
        case Form::String:
            // The bytes are already Windows-1251, so they are lent without recoding.
            event.m_Value = lendText(data_.toByteArray());
            break;
        case Form::Analog:
            event.SetFloat(dataString().toFloat());
            break;
        case Form::Discrete:
            event.m_Value = dataString().toUInt(nullptr, 10);
            break;
        default:
            supported = false;
            break;
        }
        break;
    // A default-constructed event lands here too: its null variant has no form, so it logs and
    // keeps the word 0.
    default:
        if (isGidPar(data_) && (form == Form::None || form == Form::String || form == Form::Outflow))
            event.m_Value = data_.value<GID_Par>().toUINT();
        else
            supported = false;
        break;
    }
    // Only the value word is affected; the event returned still has its time and state code.
    if (!supported)
        ulvoCritical(kToValueEvent) << "Value event data is not supported, data type:" << data_.typeName();
    return event;
}

CValueEvent ValueEvent::toValueEvent() const { return toValueEvent(Form::None); }

CValueEvent ValueEvent::toValueEvent(const DescribeParameter& describe) const
{
    if (describe.Describe::isNull()) {
        ulvoCritical(kToValueEvent) << "Describe parameter is null";
        return toValueEvent(Form::Zero);
    }
    // A type outside the known ones gives Zero and therefore no critical line, unlike a null
    // handle.
    return toValueEvent(formOf(describe, Form::Zero));
}

CValueEvent ValueEvent::toValueEvent(const DescribeInput& describe) const
{
    if (describe.isNull()) {
        ulvoCritical(kToValueEvent) << "Describe input is null";
        return toValueEvent(Form::Zero);
    }
    // Only inputs are sent as events: outputs and string inputs give the word 0.
    switch (describe.type()) {
    case DescribeInput::Type::AnalogInput:
        return toValueEvent(Form::Analog);
    case DescribeInput::Type::DiscreteInput:
        return toValueEvent(Form::Discrete);
    default:
        return toValueEvent(Form::Zero);
    }
}

// ---- texts

QString ValueEvent::toString(const QString& format, const DescribeParameter& describe) const
{
    // Answered before toValueEvent(), which would log the null handle as an error; here the text
    // alone tells the caller.
    if (describe.Describe::isNull())
        return QStringLiteral("Describe parameter is invalid");
    // The runtime event is a temporary, but a text word in it stays resolvable because the lease
    // belongs to this object.
    return valueEventToString(toValueEvent(describe), format, describe);
}

// ---- controller values as text

namespace {

// "%1 / 0x%2": the number in decimal, and its `bits` low bits in upper-case hexadecimal.
QString numberAndHex(qint64 decimal, quint64 bits, int digits)
{
    // rightJustified() pads but does not cut, so callers must pass bits already reduced to the
    // type's width: 0xA with 2 digits gives "0x0A". Upper-casing the digits apart keeps the "0x"
    // prefix in lower case.
    return QStringLiteral("%1 / 0x%2").arg(decimal).arg(QString::number(bits, 16).toUpper().rightJustified(digits, QLatin1Char('0')));
}

// An integer of the controller's type: decimal (signed or not) and the bits of its width.
QString integerText(IoExternalData::TypeData type, quint64 raw)
{
    // The unsigned cast cuts the value to its width and a second, signed cast then gives the sign.
    // 300 as S7Byte prints "44 / 0x2C", and 254 as S7Char prints "-2 / 0xFE".
    switch (type) {
    case IoExternalData::S7Byte:
    case IoExternalData::UChar:
        return numberAndHex(static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw), 2);
    case IoExternalData::S7Char:
    case IoExternalData::Char:
        return numberAndHex(static_cast<std::int8_t>(static_cast<std::uint8_t>(raw)), static_cast<std::uint8_t>(raw), 2);
    case IoExternalData::S7Word:
    case IoExternalData::UShort:
        return numberAndHex(static_cast<std::uint16_t>(raw), static_cast<std::uint16_t>(raw), 4);
    case IoExternalData::S7Int:
    case IoExternalData::Short:
        return numberAndHex(static_cast<std::int16_t>(static_cast<std::uint16_t>(raw)), static_cast<std::uint16_t>(raw), 4);
    case IoExternalData::S7DWord:
    case IoExternalData::UInt:
        return numberAndHex(static_cast<std::uint32_t>(raw), static_cast<std::uint32_t>(raw), 8);
    case IoExternalData::S7DInt:
    case IoExternalData::Int:
        return numberAndHex(static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)), static_cast<std::uint32_t>(raw), 8);
    default:
        // The empty result is a signal as well: isIntegerType() probes with 0 and takes it to mean
        // that the type is no integer. A new integer type needs only a case above.
        return QString();
    }
}

bool isIntegerType(IoExternalData::TypeData type) { return !integerText(type, 0).isEmpty(); }

bool isBitType(IoExternalData::TypeData type)
{
    // The range test relies on Bit0 to Bit7 being consecutive enumerators with no other type
    // between them.
    return (type >= IoExternalData::Bit0 && type <= IoExternalData::Bit7) || type == IoExternalData::Bool;
}

// The text of a real or time value that both value forms write alike: the number alone for the
// real types, prefixed for the S5 time, S7 time and S7 date; a null text for any other type.
QString realOrTimeText(IoExternalData::TypeData type, const QString& number)
{
    switch (type) {
    case IoExternalData::S7Real:
    case IoExternalData::Float:
    case IoExternalData::Double:
        return number;
    case IoExternalData::S7S5Time:
        return QStringLiteral("S5Time:%1").arg(number);
    case IoExternalData::S7Time:
        return QStringLiteral("S7Time:%1").arg(number);
    case IoExternalData::S7Date:
        return QStringLiteral("S7Date:%1").arg(number);
    default:
        // Null, not merely empty, because both callers test isNull() to put their own unknown-type
        // text in its place.
        return QString();
    }
}

QString analogText(IoExternalData::TypeData type, double v)
{
    // Any value other than zero counts as set, even 0.5; NaN does too, since it does not compare
    // equal to 0.0.
    if (isBitType(type))
        return v == 0.0 ? QStringLiteral("false") : QStringLiteral("TRUE");
    // Rounding goes through the signed type so that a negative value keeps its low bits: -2.4
    // becomes -2, and S7Int prints "-2 / 0xFFFE".
    if (isIntegerType(type))
        return integerText(type, static_cast<quint64>(roundHalfUp(v)));
    // The default precision is six significant digits, so 1234567.0 appears as "1.23457e+06".
    const QString number = QString::number(v, 'g');
    switch (type) {
    case IoExternalData::S7TimeOfDay:
        return QStringLiteral("S7TimeOfDay:%1").arg(number);
    case IoExternalData::S7DateAndTime:
        return QStringLiteral("S7DateAndTime:%1").arg(number);
    default:
        break;
    }
    const QString text = realOrTimeText(type, number);
    return text.isNull() ? QCoreApplication::translate("ValueEvent", "Unknown data type") : text;
}

QString discreteText(IoExternalData::TypeData type, unsigned int u)
{
    if (isBitType(type))
        return u != 0 ? QStringLiteral("TRUE") : QStringLiteral("false");
    if (isIntegerType(type))
        return integerText(type, u);
    const QString number = QString::number(u);
    // The prefix differs from the analog one, which is why this type is handled outside
    // realOrTimeText(). S7DateAndTime has no discrete text and ends as unknown.
    if (type == IoExternalData::S7TimeOfDay)
        return QStringLiteral("TimeOfDay:%1").arg(number);
    const QString text = realOrTimeText(type, number);
    return text.isNull() ? QStringLiteral("Unknown data type") : text;
}

} // namespace

QString ValueEvent::toString(const QString& /*text*/, const DescribeInput& describe) const
{
    if (describe.isNull()) {
        ulvoCritical(kToString) << "Describe input is null";
        return QStringLiteral("Unknown type describe input");
    }
    // An address in a data block ("DBW10") names an S7 type even when the type text lacks the
    // "S7:" prefix.
    static const QRegularExpression dataBlock(QStringLiteral("^(DB[B|W|D])(\\d{1,5}).*"),
                                              QRegularExpression::CaseInsensitiveOption);
    // For address "DBW10" and type "INT" the lookup text becomes "S7:INT". A type that already has
    // the prefix, in either case, is not given a second one.
    QString typeText = describe.extType();
    if (dataBlock.match(describe.extAddress()).hasMatch() && !typeText.startsWith(QLatin1String("S7:"), Qt::CaseInsensitive))
        typeText.prepend(QLatin1String("S7:"));
    const IoExternalData::TypeData type = IoExternalData::typeFromString(typeText);

    switch (describe.type()) {
    case DescribeInput::Type::AnalogInput:
    case DescribeInput::Type::AnalogOutput:
        return analogText(type, static_cast<double>(dataAnalog()));
    case DescribeInput::Type::DiscreteInput:
    case DescribeInput::Type::DiscreteOutput:
        return discreteText(type, dataDiscrete());
    case DescribeInput::Type::StringInput:
        // The controller type plays no part for strings; quotation marks within the text are not
        // escaped.
        return QLatin1Char('"') + dataString() + QLatin1Char('"');
    default:
        return QStringLiteral("Unknown type describe input");
    }
}
