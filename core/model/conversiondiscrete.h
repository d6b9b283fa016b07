#pragma once
// How the value of a discrete parameter is shown as text: from the table of state captions, as a
// decimal number with a unit, as a number in base 16 or 2 of a given width, as a time in seconds or
// as a time span in seconds. A discrete parameter keeps its conversion as a short text in the
// units field of its record; this class parses that text and renders it again with toString.
//
// Conversion texts: empty (the table of captions); a keyword "dec", "hex", "bin", "TimeSec" or
// "TimeSpanSec" at the start, without regard to case; for "hex" and "bin" an optional width
// suffix "8", "16", "32" or "64" at the end; for "hex" the case of its x tells whether the digits
// are shown in upper case ("HEX16", "hex16"); any other text is a unit shown after a decimal number.
//
// A Qt gadget and meta-type ("ConversionDiscreteParameter").
#include "core/model/describeparameter.h"
#include "core/ulvocore_api.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <cstdint>

class ULVOCORE_API ConversionDiscreteParameter {
    Q_GADGET
public:
    enum class Type : int {
        Table = 0,
        Dec = 1,
        Hex = 2,
        Bin = 3,
        TimeSec = 4,
        TimeSpanSec = 5,
        UnknownType = -1,
    };
    Q_ENUM(Type)

    enum class NumberWidth : int {
        Auto = 0,
        Byte = 1,
        Word = 2,
        DWord = 3,
        QWord = 4,
    };
    Q_ENUM(NumberWidth)

    // Null describe, UnknownType, Auto, not upper case, no custom text.
    ConversionDiscreteParameter() = default;
    // Parses the parameter's units text and keeps the handle.
    explicit ConversionDiscreteParameter(const DescribeParameter& describe);
    // Parses the text.
    explicit ConversionDiscreteParameter(const QString& text);
    static ConversionDiscreteParameter fromString(const QString& text);
    ConversionDiscreteParameter(const ConversionDiscreteParameter&) = default;
    ConversionDiscreteParameter(ConversionDiscreteParameter&&) = default;
    ConversionDiscreteParameter& operator=(const ConversionDiscreteParameter&) = default;
    ConversionDiscreteParameter& operator=(ConversionDiscreteParameter&&) = default;
    ~ConversionDiscreteParameter() = default;

    // Equal types, widths, case, custom texts and records (the handles' pointers).
    bool operator==(const ConversionDiscreteParameter& other) const;
    bool operator!=(const ConversionDiscreteParameter& other) const { return !(*this == other); }

    Type type() const { return type_; }
    void setType(const Type& type) { type_ = type; }
    NumberWidth numberWidth() const { return numberWidth_; }
    void setNumberWidth(const NumberWidth& width) { numberWidth_ = width; }
    bool isUppercase() const { return uppercase_; }
    void setUppercase(bool on) { uppercase_ = on; }
    const QString& custom() const { return custom_; }
    // Parses the object again from the text (the handle stays); an empty text is parsed as "dec".
    void setCustom(const QString& text);
    const DescribeParameter& describe() const { return describe_; }

    bool isTypeTable() const { return type_ == Type::Table; }
    bool isTypeDec() const { return type_ == Type::Dec; }
    bool isTypeHex() const { return type_ == Type::Hex; }
    bool isTypeBin() const { return type_ == Type::Bin; }
    bool isTypeTimeSec() const { return type_ == Type::TimeSec; }
    bool isTypeTimeSpanSec() const { return type_ == Type::TimeSpanSec; }

    // Whether the text starts with the keyword, case ignored.
    static bool isDec(const QString& text);
    static bool isHex(const QString& text);
    static bool isBin(const QString& text);
    static bool isTimeSec(const QString& text);
    static bool isTimeSpanSec(const QString& text);

    // The width whose suffix ends the text ("8", "16", "32", "64", compared with case); Auto
    // otherwise.
    static NumberWidth numberWidthFromString(const QString& text);
    // The smallest width that holds the value: Byte up to 255, Word up to 65535, DWord up to
    // 2^32 - 1, else QWord.
    static NumberWidth identifyNumberWidth(const std::uint64_t& value);
    // The suffix of the width; empty for Auto.
    static QString numberWidthToString(const NumberWidth& width);
    QString numberWidthToString() const { return numberWidthToString(numberWidth_); }

    // The conversion text: "" (table), the unit or "dec", "hex16" or "HEX16", "bin8", "TimeSec",
    // "TimeSpanSec"; the custom text for UnknownType.
    QString toString() const;
    QVariant toVariant() const;

    // (description, type) of Table, Dec, Hex, Bin, TimeSec, TimeSpanSec, in this order.
    static const QList<QPair<QString, Type>>& items();
    // The description of the type; "Unknown conversion" (translated) for a type not in items().
    static QString descriptionItem(const Type& type);
    // The description of the type the text parses to.
    static QString descriptionItem(const QString& text);

private:
    void parse(const QString& text);

    DescribeParameter describe_;
    Type type_ = Type::UnknownType;
    NumberWidth numberWidth_ = NumberWidth::Auto;
    bool uppercase_ = false;
    QString custom_;
};

Q_DECLARE_METATYPE(ConversionDiscreteParameter)
