/*
 * Turns a parameter's event into display text, and a user group id into a name or an icon.
 * valueEventToString settles a null parameter and a state code of 0 first, then picks a formatter
 * by the parameter's type; analog and discrete values are split further by their conversion rule.
 * The texts go through fill into the lower-cased template, except a discrete table's caption,
 * which skips it. A type or rule that no formatter takes ends in a critical log line and an empty
 * string.
 */
#include "core/types/displaytext.h"

#include "core/model/conversiondiscrete.h"
#include "core/model/describeparameter.h"
#include "core/model/describeusergroup.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/types/corelog.h"
#include "core/types/placeholders_p.h"
#include "core/types/stringconvert.h"
#include "core/types/timeulvo.h"
#include "runtime/events/valueevent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpressionMatchIterator>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ulvo::text {

const QRegularExpression& valuePlaceholder()
{
    // Both patterns match lower-case placeholders only, so the template must be lower-cased
    // beforehand, as valueEventToString does. The braces are escaped because bare ones are
    // quantifier syntax.
    static const QRegularExpression pattern(QStringLiteral("\\{value\\}"));
    return pattern;
}

const QRegularExpression& unitsPlaceholder()
{
    static const QRegularExpression pattern(QStringLiteral("\\{units\\}"));
    return pattern;
}

} // namespace ulvo::text

namespace {

using Conversion = ConversionDiscreteParameter;

// Every match of `pattern` in `text` replaced by `with`, taken literally (a record's units text
// may hold back-slashes, which QString::replace would read as references).
QString replaceAll(const QString& text, const QRegularExpression& pattern, const QString& with)
{
    QString out;
    int from = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Matches are found in the original text, not in out, so a placeholder inside the inserted
        // text is not replaced in the same pass.
        out += text.midRef(from, match.capturedStart() - from);
        out += with;
        from = match.capturedEnd();
    }
    out += text.midRef(from);
    return out;
}

// A float rounded as qRound does (halves upward), kept within the range of int so that no value
// of an event makes the conversion undefined; NaN gives 0.
qint32 roundToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // Widened to double before the addition, since in float 0.49999997 + 0.5 would round up to 1.
    // Here 2.5 gives 3 and -2.5 gives -2; the infinities end at the limits below.
    const double rounded = std::floor(static_cast<double>(value) + 0.5);
    if (rounded >= static_cast<double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(rounded);
}

// The 32 bits of a number in base 16 or 2, as wide as the rule's width (found from the value for
// Auto), zero-filled.
QString numberText(std::uint32_t bits, const Conversion& rule, int base)
{
    Conversion::NumberWidth width = rule.numberWidth();
    if (width == Conversion::NumberWidth::Auto)
        width = Conversion::identifyNumberWidth(static_cast<std::uint64_t>(bits));
    std::uint64_t value = bits;
    int digits = 0;
    switch (width) {
    case Conversion::NumberWidth::Byte:
        // The mask keeps the text within its width, because rightJustified pads but does not cut:
        // 0x1234 as a byte gives 34 in base 16.
        value = bits & 0xFFu;
        digits = base == 16 ? 2 : 8;
        break;
    case Conversion::NumberWidth::Word:
        value = bits & 0xFFFFu;
        digits = base == 16 ? 4 : 16;
        break;
    case Conversion::NumberWidth::QWord:
        digits = base == 16 ? 16 : 64;
        break;
    default:
        digits = base == 16 ? 8 : 32;
        break;
    }
    QString text = QString::number(static_cast<qulonglong>(value), base).rightJustified(digits, QLatin1Char('0'));
    if (base == 16 && rule.isUppercase())
        text = text.toUpper();
    return text;
}

QString timeText(qint64 secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
}

QString spanText(qint64 seconds) { return TimeUlvoSpan(seconds * CTimeUlvoBase::Second).toString(QStringLiteral("hh:mm:ss")); }

// The template filled: value first, then units (or units first where asked), simplified.
QString fill(const QString& pattern, const QString& value, const QString& units, bool unitsFirst = false)
{
    QString text = pattern;
    // The order counts when an inserted text holds a placeholder itself: the second pass fills
    // that one too. With units first, a units text such as {value} m gets the number; with value
    // first, it stays as written.
    if (unitsFirst) {
        text = replaceAll(text, ulvo::text::unitsPlaceholder(), units);
        text = replaceAll(text, ulvo::text::valuePlaceholder(), value);
    } else {
        text = replaceAll(text, ulvo::text::valuePlaceholder(), value);
        text = replaceAll(text, ulvo::text::unitsPlaceholder(), units);
    }
    return text.simplified();
}

QString analogText(const CValueEvent& event, const QString& pattern, const DescribeParameter& parameter)
{
    const float value = event.GetFloat();
    const qint32 rounded = roundToInt(value);
    // The bits are two's complement, so -1 shows as ffffffff at 32-bit width.
    const auto bits = static_cast<std::uint32_t>(rounded);
    const Conversion rule(parameter);
    switch (rule.type()) {
    case Conversion::Type::Hex:
        return fill(pattern, numberText(bits, rule, 16), QString());
    case Conversion::Type::Bin:
        return fill(pattern, numberText(bits, rule, 2), QString());
    case Conversion::Type::TimeSec:
        return fill(pattern, timeText(rounded), QString());
    case Conversion::Type::TimeSpanSec:
        return fill(pattern, spanText(rounded), QString());
    default:
        break;
    }
    const QString units = parameter.units();
    if (Conversion::isDec(units))
        return fill(pattern, QString::number(rounded), QString());
    // A precision outside 0 to 6 is brought to the nearest limit, so 9 prints six decimals. This
    // path prints the unrounded value, unlike the ones above.
    const int precision = std::clamp(parameter.propertyAnalog().precision(), 0, 6);
    return fill(pattern, QString::number(static_cast<double>(value), 'f', precision), units, true);
}

// Empty when the rule is none of the discrete ones (the caller then treats the parameter as one
// of unknown type).
bool discreteText(const CValueEvent& event, const QString& pattern, const DescribeParameter& parameter, QString& out)
{
    const std::uint32_t value = event.m_Value;
    const Conversion rule(parameter);
    switch (rule.type()) {
    case Conversion::Type::Table: {
        const PropertyDiscreteParameter states = parameter.propertyDiscrete();
        // The word is an index into the states, and the check keeps it in range: with 3 states, a
        // value of 3 gives #3.
        out = value < states.count() ? states.item(value).caption : QStringLiteral("#%1").arg(value);
        return true;
    }
    case Conversion::Type::Dec:
        out = fill(pattern, QString::number(value), rule.custom());
        return true;
    case Conversion::Type::Hex:
        out = fill(pattern, numberText(value, rule, 16), QString());
        return true;
    case Conversion::Type::Bin:
        out = fill(pattern, numberText(value, rule, 2), QString());
        return true;
    case Conversion::Type::TimeSec:
        // The unsigned word widens to 64 bits unchanged, so 3000000000 stays a positive time,
        // whereas the analog path stops at 2147483647.
        out = fill(pattern, timeText(value), QString());
        return true;
    case Conversion::Type::TimeSpanSec:
        out = fill(pattern, spanText(value), QString());
        return true;
    default:
        return false;
    }
}

QString stringText(const CValueEvent& event)
{
    // Zero is answered before Text() is asked, which keeps it apart from an id that finds no text.
    if (event.m_Value == 0)
        return QStringLiteral("NullPointerString");
    // The word is an id of a lent text; one that names none (from a file or another process) is
    // never read as an address.
    const char* text = event.Text();
    if (!text)
        return QStringLiteral("BadPointerString");
    return TextCodecWindows1251::instance()->toUnicode(text, -1);
}

} // namespace

QString valueEventToString(const CValueEvent& event, const QString& format, const DescribeParameter& parameter)
{
    if (parameter.Describe::isNull())
        return QStringLiteral("Describe parameter is invalid");
    // Tested before the value is looked at, so an event with state code 0 shows no number,
    // whatever its word holds.
    if (event.m_State.Code() == 0)
        return QCoreApplication::translate("QObject", "No data");
    // Lower-casing lets {VALUE} match the patterns. The format's other words come out in lower
    // case too, while value and units, put in later, keep their case.
    QString pattern = format.toLower();
    if (pattern.isEmpty())
        pattern = QStringLiteral("{value} {units}");

    switch (parameter.type()) {
    case DescribeParameter::Type::Analog:
        return analogText(event, pattern, parameter);
    case DescribeParameter::Type::Discrete: {
        QString text;
        if (discreteText(event, pattern, parameter, text))
            return text;
        break;
    }
    case DescribeParameter::Type::Outflow:
        return fill(pattern, GID_Par(event.m_Value).toString(), QString());
    case DescribeParameter::Type::String:
        return fill(pattern, stringText(event), QString());
    default:
        break;
    }
    ulvoCritical("valueEventToString") << "Use unknown type of describe of parameter";
    return QString();
}

QString userGroupToString(const GID_UserGroup& group)
{
    // An empty id is not looked up but gives its own text, so the Unknown text below is left to
    // ids that find no group.
    if (group.isEmpty())
        return group.toString();
    const DescribeUserGroup describe = DescribeUserGroup::find(group);
    if (!describe.isNull())
        return describe.name();
    return QStringLiteral("Unknown user group <%1>").arg(group.toString());
}

QIcon userGroupToIcon(const GID_UserGroup& group)
{
    // Only emptiness is tested: an id without a matching group still gets the group icon, though
    // its text says Unknown.
    return QIcon(group.isEmpty() ? QStringLiteral(":/Resources/exclamation.png") : QStringLiteral(":/Resources/group.png"));
}
