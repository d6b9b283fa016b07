// Discrete conversions: parsing and rendering the conversion text.
#include "core/model/conversiondiscrete.h"

namespace {

bool startsWith(const QString& text, const char* keyword)
{
    return text.startsWith(QLatin1String(keyword), Qt::CaseInsensitive);
}

} // namespace

ConversionDiscreteParameter::ConversionDiscreteParameter(const DescribeParameter& describe) : describe_(describe)
{
    parse(describe.units());
}

ConversionDiscreteParameter::ConversionDiscreteParameter(const QString& text)
{
    parse(text);
}

ConversionDiscreteParameter ConversionDiscreteParameter::fromString(const QString& text)
{
    return ConversionDiscreteParameter(text);
}

// Clears the width, case and unit of an earlier text before the tests, and each branch sets the
// type, so an object parsed again through setCustom keeps nothing but its handle. For example,
// "HEX16" gives Hex, Word and upper case, while "rpm" matches no keyword and becomes Dec with
// "rpm" as its unit.
void ConversionDiscreteParameter::parse(const QString& text)
{
    custom_.clear();
    numberWidth_ = NumberWidth::Auto;
    // Stays true for each type but Hex, where the text decides. setType(Type::Hex) on an object
    // parsed from "dec" therefore renders as "HEX".
    uppercase_ = true;
    if (text.isEmpty()) {
        type_ = Type::Table;
    } else if (isDec(text)) {
        type_ = Type::Dec;
    } else if (isHex(text)) {
        type_ = Type::Hex;
        numberWidth_ = numberWidthFromString(text);
        // Index 2 exists because isHex has just matched three characters. That match ignores case,
        // so the x can still be in either: "hex16" gives false here, "HEX16" true.
        uppercase_ = text.at(2).isUpper();
    } else if (isBin(text)) {
        type_ = Type::Bin;
        numberWidth_ = numberWidthFromString(text);
    } else if (isTimeSec(text)) {
        // The order of the two time tests is free: the keywords differ at their sixth character,
        // so neither is a prefix of the other.
        type_ = Type::TimeSec;
    } else if (isTimeSpanSec(text)) {
        type_ = Type::TimeSpanSec;
    } else {
        type_ = Type::Dec;
        custom_ = text;
    }
}

void ConversionDiscreteParameter::setCustom(const QString& text)
{
    // parse would turn an empty text into Table, so it is replaced first; this setter never yields
    // Table.
    parse(text.isEmpty() ? QStringLiteral("dec") : text);
}

bool ConversionDiscreteParameter::operator==(const ConversionDiscreteParameter& other) const
{
    // The records are compared by pointer, so two parameters with the same units text give unequal
    // conversions.
    return type_ == other.type_ && numberWidth_ == other.numberWidth_ && uppercase_ == other.uppercase_ &&
           custom_ == other.custom_ && describe_.ptr() == other.describe_.ptr();
}

bool ConversionDiscreteParameter::isDec(const QString& text) { return startsWith(text, "dec"); }
bool ConversionDiscreteParameter::isHex(const QString& text) { return startsWith(text, "hex"); }
bool ConversionDiscreteParameter::isBin(const QString& text) { return startsWith(text, "bin"); }
bool ConversionDiscreteParameter::isTimeSec(const QString& text) { return startsWith(text, "TimeSec"); }
bool ConversionDiscreteParameter::isTimeSpanSec(const QString& text) { return startsWith(text, "TimeSpanSec"); }

ConversionDiscreteParameter::NumberWidth ConversionDiscreteParameter::numberWidthFromString(const QString& text)
{
    // The four suffixes end in different digits, so at most one can match and the order of the
    // tests doesn't matter. "hex" and "bin" alone fall through to Auto.
    if (text.endsWith(QLatin1String("8")))
        return NumberWidth::Byte;
    if (text.endsWith(QLatin1String("16")))
        return NumberWidth::Word;
    if (text.endsWith(QLatin1String("32")))
        return NumberWidth::DWord;
    if (text.endsWith(QLatin1String("64")))
        return NumberWidth::QWord;
    return NumberWidth::Auto;
}

ConversionDiscreteParameter::NumberWidth ConversionDiscreteParameter::identifyNumberWidth(const std::uint64_t& value)
{
    // Tests run from the widest down, and any bit above bit 31 decides at once. 65536 passes the
    // second test and gives DWord, 65535 fails it and gives Word, 255 fails all three and gives
    // Byte. Zero is Byte too; Auto is never answered.
    if (value >> 32)
        return NumberWidth::QWord;
    if (value > 0xFFFF)
        return NumberWidth::DWord;
    if (value >= 256)
        return NumberWidth::Word;
    return NumberWidth::Byte;
}

QString ConversionDiscreteParameter::numberWidthToString(const NumberWidth& width)
{
    switch (width) {
    case NumberWidth::Byte: return QStringLiteral("8");
    case NumberWidth::Word: return QStringLiteral("16");
    case NumberWidth::DWord: return QStringLiteral("32");
    case NumberWidth::QWord: return QStringLiteral("64");
    // With no suffix for Auto, toString renders the bare keyword "hex" or "bin", which parses back
    // to Auto.
    default: return QString();
    }
}

QString ConversionDiscreteParameter::toString() const
{
    switch (type_) {
    case Type::UnknownType: return custom_;
    case Type::Table: return QString();
    // setType leaves custom_ alone, so a unit survives a change to another type and shows again
    // when the type returns to Dec.
    case Type::Dec: return custom_.isEmpty() ? QStringLiteral("dec") : custom_;
    case Type::Hex: {
        const QString text = QStringLiteral("hex") + numberWidthToString();
        // Raising the whole text also raises the x, the character parse reads the case from, so
        // the setting survives a round trip.
        return uppercase_ ? text.toUpper() : text;
    }
    case Type::Bin: return QStringLiteral("bin") + numberWidthToString();
    case Type::TimeSec: return QStringLiteral("TimeSec");
    case Type::TimeSpanSec: return QStringLiteral("TimeSpanSec");
    }
    // Reached only when type_ holds a number outside the enumeration, which setType would store
    // unchecked.
    return QString();
}

QVariant ConversionDiscreteParameter::toVariant() const
{
    return QVariant::fromValue(*this);
}

const QList<QPair<QString, ConversionDiscreteParameter::Type>>& ConversionDiscreteParameter::items()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const QList<QPair<QString, Type>> list{
        {QStringLiteral("Текст из таблицы"), Type::Table},
        {QStringLiteral("Десятичное число с ед.измерения"), Type::Dec},
        {QStringLiteral("Шестнадцатиричное число"), Type::Hex},
        {QStringLiteral("Битовое число"), Type::Bin},
        {QStringLiteral("Время"), Type::TimeSec},
        {QStringLiteral("Длительность времени"), Type::TimeSpanSec},
    };
    return list;
}

QString ConversionDiscreteParameter::descriptionItem(const Type& type)
{
    for (const auto& item : items())
        if (item.second == type)
            return item.first;
    return QObject::tr("Unknown conversion");
}

QString ConversionDiscreteParameter::descriptionItem(const QString& text)
{
    // parse never leaves UnknownType, so each text finds an entry: an empty one gets the Table
    // description, "rpm" that of Dec.
    return descriptionItem(ConversionDiscreteParameter(text).type());
}
