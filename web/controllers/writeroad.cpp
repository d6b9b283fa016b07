#include "web/controllers/writeroad.h"

#include "core/model/describeinput.h"
#include "core/types/gid.h"
#include "core/types/inputexterndata.h"
#include "core/types/options.h"
#include "iodrivers/modbuspoll/modbusplace.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"

#include <cmath>
#include <limits>

namespace webwrite {

namespace {

Refusal refuse(int status, const QString& why) { return Refusal{status, why.toUtf8()}; }

// The numbers a place of a data type holds once its driver encoded a written number for it.
struct Place {
    double lowest = 0;
    double highest = 0;
    bool whole = true; // only whole numbers: a fraction would reach the device cut off
    bool numeric = true;
};

Place placeOf(IoExternalData::TypeData type)
{
    using T = IoExternalData;
    switch (type) {
    case T::Bit0: case T::Bit1: case T::Bit2: case T::Bit3: case T::Bit4: case T::Bit5: case T::Bit6: case T::Bit7:
    case T::Bool:
        return {0, 1};
    case T::UChar: case T::S7Byte:
        return {0, 255};
    case T::Char: case T::S7Char:
        return {-128, 127};
    case T::UShort: case T::S7Word:
        return {0, 65535};
    case T::Short: case T::S7Int:
        return {-32768, 32767};
    case T::UInt: case T::S7DWord:
        return {0, 4294967295.0};
    case T::Int: case T::S7DInt:
        return {-2147483648.0, 2147483647.0};
    case T::Float: case T::S7Real:
        return {-double(std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max()), false};
    case T::Double:
        return {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), false};
    default:
        // Times, dates and texts: the drivers encode no written number for them.
        return {0, 0, true, false};
    }
}

// An input record (not an output) takes a written value only where its driver writes the place
// and reads it back with its next answer: the Modbus driver's coils and holding registers, by the
// driver's own rule. Every other input is read from the device only.
bool writablePlace(const DescribeInput& input) { return modbuspoll::placeOf(input.extAddress()).takesWrittenValues(); }

// The input record a parameter of this station is bound to; a null handle when it has none
// (the parameter keeps a written value itself).
DescribeInput inputOf(const DescribeParameter& describe)
{
    const CDescribeOfParameter* record = describe.ptr();
    if (!record || foreign(describe.gid()))
        return DescribeInput();
    const GID_Input address(record->gidInput);
    if (address.isEmpty() || !address.isInput())
        return DescribeInput();
    return DescribeInput::find(address);
}

// Whether the device place a parameter's input writes holds whole numbers only: there a written
// number must reach it as it was sent.
bool wholePlace(const DescribeParameter& describe)
{
    const DescribeInput input = inputOf(describe);
    if (!input.isValid() || input.isNull())
        return false;
    const Place place = placeOf(IoExternalData::fromString(input.extType().trimmed()).type());
    return place.numeric && place.whole;
}

// An analog parameter keeps a written number in single precision: a whole number for a place of
// whole numbers that single precision does not hold exactly (16777217) would reach the device as
// another one.
Refusal checkSingle(const DescribeParameter& describe, double number, const QString& text)
{
    if (double(float(number)) == number || !wholePlace(describe))
        return Refusal{};
    return refuse(400, QStringLiteral("%1 is no number the parameter %2 holds exactly (it keeps single precision, "
                                      "%3): the value was not written")
                           .arg(text.trimmed(), describe.gid().toString())
                           .arg(double(float(number)), 0, 'g', 10));
}

} // namespace

Refusal checkNumber(const DescribeParameter& describe, double number, const QString& text)
{
    const QString gid = describe.gid().toString();
    if (!std::isfinite(number))
        return refuse(400, QStringLiteral("\"%1\" is no finite number: the parameter %2 takes none").arg(text, gid));
    const CDescribeOfParameter* record = describe.ptr();
    if (!record || foreign(describe.gid()) || GID_Input(record->gidInput).isEmpty())
        return Refusal{};
    const DescribeInput input = inputOf(describe);
    if (!input.isValid() || input.isNull())
        return refuse(403, QStringLiteral("the parameter %1 is bound to the input %2, which does not exist: "
                                          "the value was not written")
                               .arg(gid, GID_Input(record->gidInput).toString()));
    if (!input.isOutput() && !writablePlace(input))
        return refuse(403, QStringLiteral("the parameter %1 is read from the input \"%2\" (%3), which takes no "
                                          "written value: the value was not written")
                               .arg(gid, input.name(), input.extAddress()));
    // The drivers write a value as it stands: an input that scales what it reads would read a
    // written value back as another one.
    const Options options(input.options());
    if (options.hasOption(QStringLiteral("scale"))) {
        QString scaleText = options.option(QStringLiteral("scale"));
        scaleText.replace(QLatin1Char(','), QLatin1Char('.'));
        const double scale = scaleText.trimmed().toDouble();
        if (std::fabs(scale - 1.0) > 1e-5)
            return refuse(403, QStringLiteral("the input \"%1\" of the parameter %2 scales what it reads by %3, while "
                                              "its driver writes a value unscaled: the value was not written")
                                   .arg(input.name(), gid, scaleText.trimmed()));
    }
    const QString type = input.extType().trimmed();
    const Place place = placeOf(IoExternalData::fromString(type).type());
    if (!place.numeric)
        return refuse(403, QStringLiteral("the output \"%1\" of the parameter %2 (%3) takes no written number")
                               .arg(input.name(), gid, type));
    if (number < place.lowest || number > place.highest || (place.whole && number != std::trunc(number))) {
        const QString range = place.highest == 1 && place.lowest == 0
                                  ? QStringLiteral("0 or 1")
                                  : QStringLiteral("%1%2 to %3")
                                        .arg(place.whole ? QStringLiteral("whole numbers ") : QString())
                                        .arg(place.lowest, 0, 'g', 10)
                                        .arg(place.highest, 0, 'g', 10);
        return refuse(400, QStringLiteral("%1 does not fit the output \"%2\" of the parameter %3 (%4 %5 holds %6): "
                                          "the value was not written")
                               .arg(text.trimmed(), input.name(), gid, type, input.extAddress(), range));
    }
    return Refusal{};
}

Refusal prepare(const ValueSourceParameter& source, const QString& text, const TimeUlvo& time,
                const StateObject& state, ValueEvent& event)
{
    const DescribeParameter& describe = source.describe();
    event = ValueEvent(QVariant(), time, state);
    bool ok = true;
    switch (describe.type()) {
    case DescribeParameter::Type::Outflow:
        event.setData(GID_Par(text));
        break;
    case DescribeParameter::Type::Analog: {
        // Read as a double first: a number beyond the single-precision range is refused as such
        // rather than stored as an infinity.
        const double number = text.trimmed().toDouble(&ok);
        if (!ok)
            return refuse(400, QStringLiteral("\"%1\" is not a number").arg(text));
        const float value = float(number);
        if (std::isfinite(number) && !std::isfinite(value))
            return refuse(400, QStringLiteral("%1 is beyond the numbers the parameter %2 holds")
                                   .arg(text.trimmed(), describe.gid().toString()));
        // The number as sent, not as single precision made it: 65535.0000001 or 1e-320 would pass a
        // check for whole numbers once rounded, and reach the device as 65535 or 0.
        if (Refusal refusal = checkNumber(describe, number, text))
            return refusal;
        if (Refusal refusal = checkSingle(describe, number, text))
            return refusal;
        event.setData(double(value));
        break;
    }
    case DescribeParameter::Type::Discrete: {
        const uint value = text.trimmed().toUInt(&ok);
        if (!ok)
            return refuse(400, QStringLiteral("\"%1\" is not a whole number of 0 or more").arg(text));
        if (Refusal refusal = checkNumber(describe, double(value), text))
            return refusal;
        event.setData(value);
        break;
    }
    case DescribeParameter::Type::String: {
        // A text is kept by a parameter without an input; no driver writes texts to a device.
        const DescribeInput input = inputOf(describe);
        if (input.isValid() && !input.isNull())
            return refuse(403, QStringLiteral("the parameter %1 is read from the input \"%2\" (%3), which takes no "
                                              "written text: the value was not written")
                                   .arg(describe.gid().toString(), input.name(), input.extAddress()));
        event.setData(text);
        break;
    }
    default:
        return refuse(403, QStringLiteral("the parameter %1 has no type that takes a written value")
                               .arg(describe.gid().toString()));
    }
    return Refusal{};
}

bool foreign(const GID_Par& gid)
{
    const std::uint16_t station = gid.idRegistrator();
    return !gid.isEmpty() && station != 0 && station != project::GetIdStation();
}

bool ownerAnswers(const ValueSourceParameter& source)
{
    if (!foreign(source.gid()))
        return true;
    return source.isOpened() && source.getLastEvent().m_State.Code() != 0;
}

Refusal unlinked(const ValueSourceParameter& source)
{
    return refuse(503, QStringLiteral("station %1 does not answer for the parameter %2 over the station link: "
                                      "the value was not written")
                           .arg(source.gid().idRegistrator())
                           .arg(source.gid().toString()));
}

} // namespace webwrite
