// Row checks by tag kind (the presentation columns of an analog, discrete or string tag), the
// option and precision checks of an analog row, and the values a row gives the download (kind of a
// numeric variable, scale range, folder path).
#include "sheet_loader/model/downloadmodel.h"

#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/types/corelog.h"
#include "core/types/inputexterndata.h"
#include "core/types/options.h"
#include "sheet_loader/model/tagsyntax.h"

#include <QRegularExpression>

#include <cmath>

using namespace sheetloader;

namespace {

// The pattern is compiled on the first call and shared by later ones. Checking and download values
// both go through these accessors, so a cell is judged and read by the same grammar.
const QRegularExpression& hexValue()
{
    static const QRegularExpression pattern(hexValuePattern());
    return pattern;
}

const QRegularExpression& decimalNumber()
{
    static const QRegularExpression pattern(decimalNumberPattern());
    return pattern;
}

// The search is not anchored, so the option may stand anywhere in the text. "/scale=10",
// "/scale=0.5" and "/scale=.5" match; "/scale=" and "/scale=-2" do not, as at least one digit must
// follow and no sign is taken.
const QRegularExpression& scaleOption()
{
    static const QRegularExpression pattern(QStringLiteral("\\/scale=[0-9]*[.]?[0-9]+\\s*"));
    return pattern;
}

// The hexadecimal value of a text: the second group of its first match, as an unsigned 32-bit
// number.
bool readHex(const QString& text, double& value)
{
    const QRegularExpressionMatch match = hexValue().match(text);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    // Digits that do not fit 32 bits make toUInt fail. The caller's value is then left as it was,
    // just as when nothing matches. A double holds each 32-bit number exactly, so the conversion
    // loses nothing.
    const uint number = match.captured(2).toUInt(&ok, 16);
    if (ok)
        value = number;
    return ok;
}

// Works on its own copy and changes the first character alone; an empty text comes back empty,
// since index 0 may not be touched there.
QString upperFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

// Goes through the row by groups of columns: state cells, range, alarm limits, units, precision,
// scale option. A finding is reported and marked on its cell but never ends the check, so one pass
// shows the faults of all groups.
void DownloadModel::checkParameterAnalog(int row)
{
    // State texts and letters belong to discrete tags. A filled cell is reported and keeps its
    // text; an empty one gets the idle colour.
    for (int kind : {Value0, Status0, Value1, Status1}) {
        if (!userText(kind, row).isEmpty()) {
            const QString msg = QStringLiteral("Ячейка '%1' не заполняется для аналоговых тегов").arg(userColumns().at(kind).name);
            warningAt(row, kind, 201, msg);
            markUser(kind, row, msg);
        } else {
            setUserColour(kind, row, IdleColour);
        }
    }

    checkValueRange(row);

    // A scratch parameter that collects the row's limits so that the analog property's own
    // validators can judge them. The borders start inactive, and a limit becomes active only once
    // its cell has been read as a number.
    PropertyAnalogParameterDummy borders;
    borders.setActivedBorders(PropertyAnalogParameter::BorderFlagAll, false);
    // Ties an alarm column to its flag, setter and validator through member pointers, so that both
    // loops below treat the four limits alike.
    struct Border {
        int kind;
        const char* name;
        PropertyAnalogParameter::BorderFlag flag;
        void (PropertyAnalogParameter::*set)(const double&);
        bool (PropertyAnalogParameter::*valid)(QString*) const;
    };
    static const Border kBorders[] = {
        {HH_Alarm, "HH", PropertyAnalogParameter::BorderFlagHH, &PropertyAnalogParameter::setBorderHH,
         &PropertyAnalogParameter::isValidBorderHH},
        {H_Alarm, "H", PropertyAnalogParameter::BorderFlagH, &PropertyAnalogParameter::setBorderH,
         &PropertyAnalogParameter::isValidBorderH},
        {L_Alarm, "L", PropertyAnalogParameter::BorderFlagL, &PropertyAnalogParameter::setBorderL,
         &PropertyAnalogParameter::isValidBorderL},
        {LL_Alarm, "LL", PropertyAnalogParameter::BorderFlagLL, &PropertyAnalogParameter::setBorderLL,
         &PropertyAnalogParameter::isValidBorderLL},
    };
    for (const Border& b : kBorders) {
        QString text = userText(b.kind, row);
        // A decimal comma is accepted: "12,5" is read as 12.5. QString::toFloat expects a point
        // whatever the locale.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        if (text.isEmpty())
            continue;
        bool ok = false;
        // The limit passes through float before it is widened, so 0.1 reaches the validator as
        // about 0.1000000015. A text that is no number leaves its border inactive.
        const float value = text.toFloat(&ok);
        if (ok) {
            borders.setActivedBorder(b.flag, true);
            (borders.*b.set)(static_cast<double>(value));
        } else {
            const QString msg = QStringLiteral("Значение порога '%1' должно быть числом").arg(QLatin1String(b.name));
            errorAt(row, b.kind, 219, msg);
            markUser(b.kind, row, msg);
        }
    }
    // A second loop, because the validators look at the shared object: they run after every
    // readable limit is in it. The warning text comes from the validator.
    for (const Border& b : kBorders) {
        QString text;
        if (!(borders.*b.valid)(&text)) {
            warningAt(row, b.kind, 219, text);
            markUser(b.kind, row, text);
        }
    }

    // Taken without simplified(), unlike most texts here: a lone space would become empty and draw
    // warning 224, although the hint below offers a space as the way to say that no units are
    // needed.
    QString units = userText(ValueUnits, row);
    // The question mark becomes a 3 only if the full name in the system row holds one of these
    // words, in any letter case: "м?/ч" for a name with "расход" is written back as "м3/ч".
    // Otherwise the cell stays as it is.
    if (units.contains(QStringLiteral("м?"))) {
        static const QStringList volumeWords{QStringLiteral("плотность"), QStringLiteral("объем"),
                                             QStringLiteral("потребление"), QStringLiteral("расход"),
                                             QStringLiteral("уставка на газ")};
        const QString fullName = systemText(Name, row);
        for (const QString& word : volumeWords) {
            if (fullName.contains(word, Qt::CaseInsensitive)) {
                units.replace(QLatin1Char('?'), QLatin1Char('3'));
                setUserText(ValueUnits, row, units);
                break;
            }
        }
    }
    // One place of the field is held back. If lenUnits() were 16, the limit would be 15 and a text
    // of 17 characters would be reported as losing 2. The cell itself is not shortened.
    const int unitsLimit = DescribeParameter::lenUnits() - 1;
    if (units.isEmpty()) {
        const QString msg = QStringLiteral("Единицы измерения не заданы");
        warningAt(row, ValueUnits, 224, msg);
        markUser(ValueUnits, row, msg + QStringLiteral(", если не нужны, то задайте <-> или <ПРОБЕЛ>"));
    } else if (units.size() > unitsLimit) {
        const QString msg = QStringLiteral("Единицы измерения слишком длинные, %1").arg(lostCharacters(units.size() - unitsLimit));
        warningAt(row, ValueUnits, 225, msg);
        markUser(ValueUnits, row, msg);
    }

    checkPrecision(row);
    checkScaleOption(row);
}

// Reports a missing bound as warning 217 and an unreadable one as error 218; equal or reversed
// bounds give warning 218. It hands nothing on: valueRange() reads the same cells again and puts
// defaults in place of what it cannot read.
void DownloadModel::checkValueRange(int row)
{
    const auto prepared = [&](int kind) {
        QString text = userText(kind, row).simplified().toLower();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        return text;
    };
    const QString minText = prepared(ValueMin);
    const QString maxText = prepared(ValueMax);

    // Both empty cells are marked, but the row gets a single warning, worded for the case at hand.
    // Nothing is left to compare afterwards.
    if (minText.isEmpty() || maxText.isEmpty()) {
        if (minText.isEmpty())
            markUser(ValueMin, row, QStringLiteral("Минимальное значение не задано"));
        if (maxText.isEmpty())
            markUser(ValueMax, row, QStringLiteral("Максимальное значение не задано"));
        if (minText.isEmpty() && maxText.isEmpty())
            warningAt(row, ValueMin, 217, QStringLiteral("Максимальное и минимальное значения не заданы"));
        else if (minText.isEmpty())
            warningAt(row, ValueMin, 217, QStringLiteral("Минимальное значение не задано"));
        else
            warningAt(row, ValueMax, 217, QStringLiteral("Максимальное значение не задано"));
        return;
    }

    double minimum = 0;
    double maximum = 0;
    bool minOk = false;
    bool maxOk = false;
    const auto fail = [&](int kind, const QString& msg) {
        errorAt(row, kind, 218, msg);
        markUser(kind, row, msg);
    };
    // With units "hex" in any letter case the decimal pattern is not tried at all, so a text of
    // plain digits is not taken as decimal. Units such as "hex16" do not equal "hex" and take the
    // other branch.
    if (userText(ValueUnits, row).compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0) {
        minOk = readHex(minText, minimum);
        if (!minOk)
            fail(ValueMin, QStringLiteral("Минимальное значение должно быть шеснадцатиричным числом"));
        maxOk = readHex(maxText, maximum);
        if (!maxOk)
            fail(ValueMax, QStringLiteral("Максимальное значение должно быть шеснадцатиричным числом"));
    } else {
        // The members are references to the locals above, so writing s.value and s.ok through the
        // const array still sets minimum, maximum and their flags.
        struct Side {
            const QString& text;
            int kind;
            double& value;
            bool& ok;
            const char* notFloat;
            const char* notHex;
            const char* notNumber;
        };
        const Side sides[] = {
            {minText, ValueMin, minimum, minOk, "Минимальное значение не является числом c плавающей точкой",
             "Минимальное значение не шеснадцатиричное число", "Минимальное значение не число"},
            {maxText, ValueMax, maximum, maxOk, "Максимальное значение не является числом c плавающей точкой",
             "Максимальное значение не шеснадцатиричное число", "Максимальное значение не число"},
        };
        for (const Side& s : sides) {
            if (decimalNumber().match(s.text).hasMatch()) {
                s.value = s.text.toDouble(&s.ok);
                if (!s.ok)
                    fail(s.kind, QString::fromUtf8(s.notFloat));
            } else if (hexValue().match(s.text).hasMatch()) {
                s.ok = readHex(s.text, s.value);
                if (!s.ok)
                    fail(s.kind, QString::fromUtf8(s.notHex));
            } else {
                fail(s.kind, QString::fromUtf8(s.notNumber));
            }
        }
    }
    // A bound that could not be read has had its error already, and its variable holds no value
    // worth comparing.
    if (!minOk || !maxOk)
        return;
    // Equality is relative, to about twelve digits: 100 and 100.1 give 1e11 against 100 and count
    // as different, while 0 and 0 give 0 <= 0 and count as equal. It is tested before the order,
    // so nearly equal bounds are told to differ, not to swap.
    if (std::abs(minimum - maximum) * 1e12 <= std::min(std::abs(minimum), std::abs(maximum))) {
        warningAt(row, ValueMin, 218, QStringLiteral("Максимальное и минимальное значения должны быть разные"));
        markUser(ValueMin, row, QStringLiteral("Минимальное значение должны быть не равно максимальному значению"));
        markUser(ValueMax, row, QStringLiteral("Маскимальное значение должны быть не равно минимальному значению"));
    } else if (minimum > maximum) {
        const QString msg = QStringLiteral("Максимальное значение должно быть больше минимального значения");
        warningAt(row, ValueMin, 218, msg);
        markUser(ValueMin, row, QStringLiteral("Минимальное значение должны быть меньше максимального значения"));
        markUser(ValueMax, row, msg);
    }
}

// The units cell decides the course. A display format (dec, hex, bin, TimeSec) makes the tag a
// number to be shown, which may have a range but needs no state texts; otherwise both states need
// a text and a status letter.
void DownloadModel::checkParameterDiscrete(int row)
{
    QString units = userText(ValueUnits, row).simplified();
    // Brought to this spelling first, so that the comparison further down recognises it and spares
    // it from toLower(). "BIN8", by contrast, ends as "bin8".
    if (units == QLatin1String("timesec"))
        units = QStringLiteral("TimeSec");
    bool displayFormat = false;
    if (!units.isEmpty()) {
        const int unitsLimit = DescribeParameter::lenUnits() - 1;
        if (units.size() > unitsLimit) {
            const QString msg =
                QStringLiteral("Единицы измерения параметра слишком длинные, %1").arg(lostCharacters(units.size() - unitsLimit));
            warningAt(row, ValueUnits, 225, msg);
            markUser(ValueUnits, row, msg);
        }
        if (isDisplayFormat(units)) {
            displayFormat = true;
            if (units.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
                const IoExternalData data(userText(PlcType, row), 0, 0);
                if (!data.isTypeUnknown()) {
                    if (data.size() == 0)
                        ulvoCritical("DownloadModel::checkParameterDiscrete") << "Size data = 0";
                    // The width follows the size of the PLC type, not the suffix typed: "hex32" on
                    // a type of size 1 becomes HEX8. With an unknown type the text stays as typed.
                    units = data.size() == 1 ? QStringLiteral("HEX8")
                                             : data.size() == 2 ? QStringLiteral("HEX16") : QStringLiteral("HEX");
                }
            } else if (units != QLatin1String("TimeSec")) {
                units = units.toLower();
            }
            setUserText(ValueUnits, row, units);
            // A display format takes no precision. Clearing the cell before the loop below means
            // the loop finds it empty and gives it the idle colour instead of a warning.
            setUserText(ValuePresition, row, QString());
        } else {
            const QString msg = QStringLiteral("Недопустимое значение в ячейке 'ValueUnits' для дискретного параметра, "
                                               "допустимо: dec | hex[8|16|32] | bin[8|16|32] | TimeSec");
            errorAt(row, ValueUnits, 226, msg);
            markUser(ValueUnits, row, msg);
        }
    }

    // Range and units are passed over for a display format, which may use them. Options is
    // qualified because core/types/options.h brings a global class of the same name, and the bare
    // name would be ambiguous.
    for (int kind : {ValueMin, ValueMax, ValueUnits, ValuePresition, LL_Alarm, L_Alarm, H_Alarm, HH_Alarm, sheetloader::Options}) {
        if (displayFormat && (kind == ValueMin || kind == ValueMax || kind == ValueUnits))
            continue;
        if (!userText(kind, row).isEmpty()) {
            const QString msg = QStringLiteral("Ячейка '%1' не заполняется для дискретного тега").arg(userColumns().at(kind).name);
            warningAt(row, kind, 202, msg);
            markUser(kind, row, msg);
        } else {
            setUserColour(kind, row, IdleColour);
        }
    }
    if (displayFormat)
        return;

    // One entry per state, 0 and 1, with its two columns and its messages. Only tooLong carries a
    // %1, for the count of lost characters.
    struct Value {
        int captionKind;
        int statusKind;
        const char* noText;
        const char* tooLong;
        const char* noState;
        const char* badState;
    };
    static const Value kValues[] = {
        {Value0, Status0, "Для значения '0' текст не задан", "Для значения '0' текст слишком длинный, %1",
         "Состояние '0' не задано, должно быть одно из Н,П,А", "Неизвестное состояние '0', должно быть одно из Н,П,А"},
        {Value1, Status1, "Для значения '1' текст не задан", "Для значения '1' текст слишком длинный, %1",
         "Состояние '1' не задано, должно быть  одно из Н,П,А", "Неизвестное состояние '1', должно быть одно из Н,П,А"},
    };
    const int captionLimit = static_cast<int>(PropertyDiscreteParameter::lenStateCaption()) - 1;
    QString captions[2];
    StateObject states[2];
    bool known[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        const Value& v = kValues[k];
        QString caption = userText(v.captionKind, row).simplified();
        if (caption.isEmpty()) {
            const QString msg = QString::fromUtf8(v.noText);
            errorAt(row, v.captionKind, 220, msg);
            markUser(v.captionKind, row, msg);
        } else {
            caption = upperFirst(caption);
            if (caption.size() > captionLimit) {
                const QString msg = QString::fromUtf8(v.tooLong).arg(lostCharacters(caption.size() - captionLimit));
                warningAt(row, v.captionKind, 222, msg);
                markUser(v.captionKind, row, msg);
            }
            // The tidied text is written back even when it is too long, in full: "  закрыт
            // клапан" becomes "Закрыт клапан".
            setUserText(v.captionKind, row, caption);
        }
        captions[k] = caption;

        const QString status = userText(v.statusKind, row).simplified();
        if (status.isEmpty()) {
            const QString msg = QString::fromUtf8(v.noState);
            errorAt(row, v.statusKind, 223, msg);
            markUser(v.statusKind, row, msg);
        }
        states[k] = stateOfStatusLetter(status);
        if (states[k] == StateObject(StateObject::Unknown)) {
            const QString msg = QString::fromUtf8(v.badState);
            errorAt(row, v.statusKind, 223, msg);
            markUser(v.statusKind, row, msg);
        } else {
            // Known means only that the letter maps to a state. An empty cell has been reported
            // above and is not written back, whatever it maps to.
            known[k] = true;
            if (!status.isEmpty())
                setUserText(v.statusKind, row, upperFirst(status));
        }
    }

    // Runs only if both letters were understood; two unknown states would otherwise compare as
    // equal and add a misleading error.
    if (known[0] && known[1]) {
        const auto code = [&](int k) { return states[k].code(); };
        const bool sameAbnormal = code(0) == code(1) && code(0) != StateObject::Normal;
        const bool alarmPair = (code(0) == StateObject::Emergency && code(1) == StateObject::Preemergency) ||
                               (code(0) == StateObject::Preemergency && code(1) == StateObject::Emergency);
        // At least one side has to be Normal among the alarm states: Emergency with Emergency, or
        // Emergency with Preemergency in either order, is refused, while Normal with Normal or
        // Normal with Emergency passes. One error is raised, and both cells are marked.
        if (sameAbnormal || alarmPair) {
            const QString msg = QStringLiteral("Одно из состояний должно быть Н");
            errorAt(row, Status0, 223, msg);
            markUser(Status0, row, msg);
            markUser(Status1, row, msg);
        }
    }
    // Empty texts are left out, as they have their own error 220 and would count as equal. Letter
    // case does not make a difference: "Открыт" and "ОТКРЫТ" are the same text.
    if (!captions[0].isEmpty() && !captions[1].isEmpty() &&
        captions[0].compare(captions[1], Qt::CaseInsensitive) == 0) {
        const QString msg = QStringLiteral("Для значений '0' и '1' задан одинаковый текст");
        errorAt(row, Value0, 221, msg);
        markUser(Value0, row, msg);
        markUser(Value1, row, msg);
    }
}

void DownloadModel::checkParameterString(int row)
{
    // Relies on the order of the column constants: everything from Value0 to Options must be a
    // presentation column. A constant inserted between them falls under this check too.
    for (int kind = Value0; kind <= sheetloader::Options; ++kind) {
        if (!userText(kind, row).isEmpty()) {
            const QString msg = QStringLiteral("Ячейка '%1' не заполняется для строкового тега").arg(userColumns().at(kind).name);
            warningAt(row, kind, 203, msg);
            markUser(kind, row, msg);
        } else {
            setUserColour(kind, row, IdleColour);
        }
    }
}

void DownloadModel::checkScaleOption(int row)
{
    // The colour is reset before the check, so a mark from an earlier pass disappears once the
    // cell is right, and a mark set below stays visible.
    setUserColour(sheetloader::Options, row, WhiteColour);
    const QString text = userText(sheetloader::Options, row).simplified();
    if (text.isEmpty())
        return;
    if (!scaleOption().match(text).hasMatch()) {
        const QString msg = QStringLiteral("Ошибка, должно быть '/scale=<число>'");
        errorAt(row, sheetloader::Options, 228, msg);
        markUser(sheetloader::Options, row, msg);
    }
}

// Stops at the first rule broken, so a cell gets at most one warning. An empty cell is accepted
// without comment.
void DownloadModel::checkPrecision(int row)
{
    const QString text = userText(ValuePresition, row).simplified();
    if (text.isEmpty())
        return;
    const auto warn = [&](const QString& msg) {
        warningAt(row, ValuePresition, 227, msg);
        markUser(ValuePresition, row, msg);
    };
    bool ok = false;
    // Only a whole decimal number is read; "2.5" or "2,0" counts as not a number.
    const int precision = text.toInt(&ok, 10);
    if (!ok) {
        warn(QStringLiteral("Точность должна быть числом"));
        return;
    }
    const int low = PropertyAnalogParameter::minPrecision();
    const int high = PropertyAnalogParameter::maxPrecision();
    if (precision < low || precision > high) {
        warn(QStringLiteral("Точность должна быть числом в интервале с %1 по %2").arg(low).arg(high));
        return;
    }
    // Zero decimals can never be too many, so the integer rule below does not concern them.
    if (precision == 0)
        return;
    static const QStringList integerTypes{QStringLiteral("BYTE"), QStringLiteral("WORD"), QStringLiteral("DWORD"),
                                          QStringLiteral("CHAR"), QStringLiteral("SHORT"), QStringLiteral("INT"),
                                          QStringLiteral("DINT")};
    const QString type = userText(PlcType, row);
    // Compared in upper case, so "Int" and "INT" are alike. For other types, such as REAL,
    // decimals are meaningful and the check ends.
    if (!integerTypes.contains(type.toUpper()))
        return;
    const ::Options options(userText(sheetloader::Options, row));
    double scale = 1;
    if (options.hasOption(QStringLiteral("scale")))
        scale = options.option(QStringLiteral("scale")).toDouble();
    // An integer times a whole scale has no fraction to show. Scale 10, or 1 when the option is
    // absent, equals its floor and draws the warning; scale 0.1 has floor 0 and makes the decimals
    // useful.
    if (std::floor(scale) == scale)
        warn(QStringLiteral("Для целого типа данных '%1' указана излишняя точность '%2'").arg(type, text));
}

// Chooses between discrete and analog for a numeric variable. An unknown type raises error 212 but
// is still returned as analog, so the caller has to learn of the failure from the error, not from
// the result.
QString DownloadModel::numericTagKind(int row, const QString& type, const QString& units)
{
    if (isDisplayFormat(units) || isTcpBoolType(type))
        return discreteKind();
    // A type the data source's own grammar takes as numeric (FLOAT, TIME, S5TIME...) is one the
    // driver reads: only a type outside it is unknown.
    bool accepted = false;
    switch (m_typeDataSource) {
    case S7:
    case S7H:
    case DMV:
        accepted = isS7NumericType(type);
        break;
    case OPC:
        accepted = isOpcNumericType(type);
        break;
    case TCP:
    case TCS:
    case TDC:
        accepted = isTcpNumericType(type);
        break;
    // Without a known source no grammar applies, and isKnownNumericType() alone decides.
    case Unknown:
        break;
    }
    if (!accepted && !isKnownNumericType(type))
        errorAt(row, -1, 212, QStringLiteral("Неизвестный тип данных %1").arg(type));
    return analogKind();
}

// Returns the maximum first and the minimum second; swapping them when unpacking turns the scale
// over. It reports nothing, since that is the work of checkValueRange().
QPair<double, double> DownloadModel::valueRange(int row)
{
    const auto prepared = [&](int kind) {
        QString text = userText(kind, row).simplified().toLower();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        return text;
    };
    const QString minText = prepared(ValueMin);
    const QString maxText = prepared(ValueMax);
    // One missing bound drops the other as well: a minimum of 5 with an empty maximum gives {1000,
    // 0}, not {1000, 5}.
    if (minText.isEmpty() || maxText.isEmpty())
        return {1000, 0};
    double minimum = 0;
    double maximum = 1000;
    if (userText(ValueUnits, row).compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0) {
        if (!readHex(minText, minimum))
            minimum = 0;
        double value = 0;
        // The maximum is rounded to float precision, so 16777217 becomes 16777216. An unreadable
        // text gives 1000.
        maximum = readHex(maxText, value) ? static_cast<double>(static_cast<float>(value)) : 1000;
        return {maximum, minimum};
    }
    // Tries decimal before hexadecimal, in the same order as checkValueRange(). Each side falls
    // back on its own: an unreadable minimum beside a maximum of 50 gives {50, 0}.
    const auto read = [](const QString& text, double fallback) {
        double value = fallback;
        if (decimalNumber().match(text).hasMatch()) {
            bool ok = false;
            value = text.toDouble(&ok);
            return ok ? value : fallback;
        }
        if (hexValue().match(text).hasMatch())
            return readHex(text, value) ? value : fallback;
        return fallback;
    };
    return {read(maxText, 1000), read(minText, 0)};
}

QStringList DownloadModel::folderPathParts(int row)
{
    // The three names go in column order and as they stand in the cells; any tidying or dropping
    // of empty parts is left to folderPathOfNames().
    return folderPathOfNames({userText(Name1, row), userText(Name2, row), userText(Name3, row)});
}
