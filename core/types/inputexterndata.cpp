#include "core/types/inputexterndata.h"

#include "core/types/corelog.h"

#include <QHash>
#include <QRegularExpression>

namespace {

struct TypeRow {
    IoExternalData::TypeData type;
    const char* name;
};

// The process-wide type table: its order is the order of the rows users choose from.
constexpr TypeRow kTypeTable[] = {
    {IoExternalData::Bit0, "Bit0"},
    {IoExternalData::Bit1, "Bit1"},
    {IoExternalData::Bit2, "Bit2"},
    {IoExternalData::Bit3, "Bit3"},
    {IoExternalData::Bit4, "Bit4"},
    {IoExternalData::Bit5, "Bit5"},
    {IoExternalData::Bit6, "Bit6"},
    {IoExternalData::Bit7, "Bit7"},
    {IoExternalData::S7Byte, "S7:BYTE"},
    {IoExternalData::S7Word, "S7:WORD"},
    {IoExternalData::S7DWord, "S7:DWORD"},
    {IoExternalData::S7Char, "S7:CHAR"},
    {IoExternalData::S7Int, "S7:INT"},
    {IoExternalData::S7DInt, "S7:DINT"},
    {IoExternalData::S7Real, "S7:REAL"},
    {IoExternalData::S7S5Time, "S7:S5TIME"},
    {IoExternalData::S7Time, "S7:TIME"},
    {IoExternalData::S7Date, "S7:DATE"},
    {IoExternalData::S7TimeOfDay, "S7:TIME_OF_DAY"},
    {IoExternalData::S7DateAndTime, "S7:DATE_AND_TIME"},
    {IoExternalData::Bool, "bool"},
    {IoExternalData::UChar, "uchar"},
    {IoExternalData::UShort, "ushort"},
    {IoExternalData::UInt, "uint"},
    {IoExternalData::Char, "char"},
    {IoExternalData::Short, "short"},
    {IoExternalData::Int, "int"},
    {IoExternalData::Float, "float"},
    {IoExternalData::Double, "double"},
    {IoExternalData::Bool, "BOOL"},
    {IoExternalData::UChar, "BYTE"},
    {IoExternalData::UShort, "WORD"},
    {IoExternalData::UInt, "DWORD"},
    {IoExternalData::Float, "REAL"},
    {IoExternalData::String, "STRING"},
    {IoExternalData::String, "string"},
};
constexpr int kTypeRows = static_cast<int>(sizeof(kTypeTable) / sizeof(kTypeTable[0]));
static_assert(kTypeRows == 36);

const QString& unknownTypeText()
{
    static const QString text = QStringLiteral("Unknown type");
    return text;
}

IoExternalData::TypeData bitType(unsigned bit)
{
    return static_cast<IoExternalData::TypeData>(bit % 8);
}

// The bit addresses of byte, word and double word: the whole pattern and the prefix before the
// bit number.
struct BitGrammar {
    QRegularExpression whole;
    QRegularExpression prefix;
};

// The patterns of the type names (with an optional "S7:" before the width).
struct TypeNamePatterns {
    BitGrammar bits[3] = {
        {QRegularExpression(QStringLiteral("(?i)^(S7:)?BYTE\\.(bit)?[0-7]$")),
         QRegularExpression(QStringLiteral("(?i)(S7:)?BYTE\\.(bit)?"))},
        {QRegularExpression(QStringLiteral("(?i)^(S7:)?WORD\\.(bit)?(1[0-5]|(0)?[0-9])$")),
         QRegularExpression(QStringLiteral("(?i)(S7:)?WORD\\.(bit)?"))},
        {QRegularExpression(QStringLiteral("(?i)^(S7:)?DWORD\\.(bit)?(3[0-1]|2[0-9]|1[0-9]|(0)?[0-9])$")),
         QRegularExpression(QStringLiteral("(?i)(S7:)?DWORD\\.(bit)?"))},
    };
    QRegularExpression string{QStringLiteral(
        "(?i)^STRING(\\s*\\[\\s*([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-4])\\s*\\])?$")};
};

// The patterns and the name table of the C-style notation.
struct CNotation {
    BitGrammar bits[3] = {
        {QRegularExpression(QStringLiteral("(?i)^byte\\.(bit)?([0-7])$")),
         QRegularExpression(QStringLiteral("(?i)byte\\.(bit)?"))},
        {QRegularExpression(QStringLiteral("(?i)^word\\.(bit)?(1[0-5]|(0)?[0-9])$")),
         QRegularExpression(QStringLiteral("(?i)word\\.(bit)?"))},
        {QRegularExpression(QStringLiteral("(?i)^dword\\.(bit)?(3[0-1]|2[0-9]|1[0-9]|(0)?[0-9])$")),
         QRegularExpression(QStringLiteral("(?i)dword\\.(bit)?"))},
    };
    QRegularExpression string{QStringLiteral(
        "(?i)^STRING(\\s*\\[\\s*([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])\\s*\\])?$")};
    QHash<QString, IoExternalData::TypeData> names{
        {QStringLiteral("bool"), IoExternalData::Bool},     {QStringLiteral("char"), IoExternalData::Char},
        {QStringLiteral("short"), IoExternalData::Short},   {QStringLiteral("int"), IoExternalData::Int},
        {QStringLiteral("uchar"), IoExternalData::UChar},   {QStringLiteral("uint"), IoExternalData::UInt},
        {QStringLiteral("ushort"), IoExternalData::UShort}, {QStringLiteral("byte"), IoExternalData::UChar},
        {QStringLiteral("word"), IoExternalData::UShort},   {QStringLiteral("dword"), IoExternalData::UInt},
        {QStringLiteral("float"), IoExternalData::Float},   {QStringLiteral("real"), IoExternalData::Float},
        {QStringLiteral("double"), IoExternalData::Double},
    };
};

// The patterns and the type table of the S7 data-block notation.
struct S7Notation {
    QRegularExpression blockPrefix{QStringLiteral("(?i)^db\\d{1,5}.")};
    QRegularExpression boolType{QStringLiteral("(?i)BOOL")};
    QRegularExpression boolAddress{QStringLiteral("(?i)^(DBX)(\\d{1,5})\\.([0-7])$")};
    QRegularExpression numberType{QStringLiteral(
        "(?i)(S7\\:)?(BYTE|CHAR|WORD|INT|DWORD|DINT|REAL|S5TIME|TIME|DATE|TIME_OF_DAY|DATE_AND_TIME)")};
    QRegularExpression numberAddress{QStringLiteral("(?i)^(DB[B|W|D])(\\d{1,5}).*")};
    QRegularExpression stringType{QStringLiteral(
        "(?i)^STRING(\\s*\\[\\s*([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])\\s*\\])$")};
    QRegularExpression stringAddress{QStringLiteral("(?i)^(DBB)(\\d{1,5}).*")};
};

// Built once, on first use, by the thread-safe initialisation of function-local statics.
const TypeNamePatterns& typeNamePatterns()
{
    static const TypeNamePatterns patterns;
    return patterns;
}
const CNotation& cNotation()
{
    static const CNotation notation;
    return notation;
}
const S7Notation& s7Notation()
{
    static const S7Notation notation;
    return notation;
}

// The byte number of an S7 address: up to five digits, which the 16-bit offset field may not hold.
bool readByteNumber(const QString& digits, unsigned short& offset)
{
    bool ok = false;
    const uint number = digits.toUInt(&ok);
    if (!ok || number > 0xFFFFu)
        return false;
    offset = static_cast<unsigned short>(number);
    return true;
}

} // namespace

IoExternalData::IoExternalData(TypeData type, unsigned short offset, unsigned char size)
{
    setType(type);
    setOffset(offset);
    setSize(size != 0 ? size : sizeofType(type));
}

IoExternalData::IoExternalData(const QString& type, unsigned short offset, unsigned char size)
    : IoExternalData(typeFromString(type), offset, size)
{
}

IoExternalData::IoExternalData(QLatin1String type, unsigned short offset, unsigned char size)
    : IoExternalData(typeFromString(type), offset, size)
{
}

bool IoExternalData::isTypeBit(TypeData type)
{
    return (type >= Bit0 && type <= Bit7) || type == Bool;
}

bool IoExternalData::isTypeS7(TypeData type)
{
    return type >= S7Word && type <= S7TimeOfDay;
}

unsigned char IoExternalData::sizeofType(TypeData type)
{
    switch (type) {
    case Bit0: case Bit1: case Bit2: case Bit3: case Bit4: case Bit5: case Bit6: case Bit7:
    case S7Byte: case S7Char: case Bool: case UChar: case Char:
        return 1;
    case S7Word: case S7Int: case S7S5Time: case S7Date: case UShort: case Short:
        return 2;
    case S7DWord: case S7DInt: case S7Real: case S7Time: case S7TimeOfDay: case UInt: case Int: case Float:
        return 4;
    case S7DateAndTime: case Double:
        return 8;
    case String: case UnknownType:
        return 0;
    }
    ulvoCritical("IoExternalData::sizeofType") << "Unsupport type" << typeString(type);
    return 0;
}

int IoExternalData::getItemCount()
{
    return kTypeRows;
}

IoExternalData::TypeData IoExternalData::typeIndex(int row)
{
    return row >= 0 && row < kTypeRows ? kTypeTable[row].type : UnknownType;
}

QString IoExternalData::typeString(int row)
{
    return row >= 0 && row < kTypeRows ? QString::fromLatin1(kTypeTable[row].name) : unknownTypeText();
}

int IoExternalData::indexType(TypeData type)
{
    for (int row = 0; row < kTypeRows; ++row)
        if (kTypeTable[row].type == type)
            return row;
    return -1;
}

QString IoExternalData::typeString(TypeData type)
{
    const int row = indexType(type);
    return row >= 0 ? QString::fromLatin1(kTypeTable[row].name) : unknownTypeText();
}

IoExternalData::TypeData IoExternalData::typeFromString(const QString& text)
{
    QString name = text;
    name.replace(QLatin1String("S7 "), QLatin1String("S7:"));
    name.remove(QLatin1String("C++ "));

    const TypeNamePatterns& p = typeNamePatterns();
    for (const BitGrammar& bits : p.bits) {
        if (bits.whole.match(name).hasMatch()) {
            QString number = name;
            number.remove(bits.prefix);
            return bitType(number.toUInt());
        }
    }
    if (p.string.match(name).hasMatch())
        return String;
    for (const TypeRow& row : kTypeTable)
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return row.type;
    return UnknownType;
}

IoExternalData::TypeData IoExternalData::typeFromString(QLatin1String text)
{
    return typeFromString(QString(text));
}

IoExternalData IoExternalData::fromString(const QString& text)
{
    const QString lower = text.toLower();
    const CNotation& n = cNotation();

    for (const BitGrammar& bits : n.bits) {
        if (bits.whole.match(lower).hasMatch()) {
            QString number = lower;
            number.remove(bits.prefix);
            bool ok = false;
            unsigned bit = number.toUInt(&ok);
            if (!ok) {
                ulvoCritical("IoExternalData::fromString") << "parse error" << text;
                bit = 0;
            }
            return IoExternalData(bitType(bit), static_cast<unsigned short>(bit / 8), 1);
        }
    }

    const QRegularExpressionMatch string = n.string.match(lower);
    if (string.hasMatch()) {
        IoExternalData data(String, 0, 0);
        data.setSize(0);
        if (string.capturedLength(2) > 0) {
            bool ok = false;
            const uint length = string.captured(2).toUInt(&ok);
            if (ok && length <= 255)
                data.setSize(static_cast<unsigned char>(length));
            else
                ulvoCritical("IoExternalData::fromString") << "String '" << text << "' len is invalid";
        }
        return data;
    }

    const auto found = n.names.constFind(lower);
    TypeData type = UnknownType;
    if (found != n.names.constEnd())
        type = found.value();
    else
        ulvoCritical("IoExternalData::fromString") << "Unknown type" << text;
    return IoExternalData(type, 0, 0);
}

IoExternalData::TypeData IoExternalData::s7NumberType(const QString& name)
{
    static const QHash<QString, TypeData> types{
        {QStringLiteral("BYTE"), IoExternalData::S7Byte},
        {QStringLiteral("WORD"), IoExternalData::S7Word},
        {QStringLiteral("DWORD"), IoExternalData::S7DWord},
        {QStringLiteral("CHAR"), IoExternalData::S7Char},
        {QStringLiteral("INT"), IoExternalData::S7Int},
        {QStringLiteral("DINT"), IoExternalData::S7DInt},
        {QStringLiteral("REAL"), IoExternalData::S7Real},
        {QStringLiteral("S5TIME"), IoExternalData::S7S5Time},
        {QStringLiteral("TIME"), IoExternalData::S7Time},
        {QStringLiteral("DATE"), IoExternalData::S7Date},
        {QStringLiteral("TIME_OF_DAY"), IoExternalData::S7TimeOfDay},
        {QStringLiteral("DATE_AND_TIME"), IoExternalData::S7DateAndTime},
    };
    return types.value(name, UnknownType);
}

IoExternalData IoExternalData::fromAddressS7(const QString& address, const QString& type)
{
    const S7Notation& n = s7Notation();
    QString stripped = address;
    stripped.remove(n.blockPrefix);

    if (n.boolType.match(type).hasMatch()) {
        const QRegularExpressionMatch m = n.boolAddress.match(stripped);
        unsigned short offset = 0;
        if (!m.hasMatch() || !readByteNumber(m.captured(2), offset))
            return IoExternalData();
        return IoExternalData(bitType(m.captured(3).toUInt()), offset, 1);
    }

    if (n.numberType.match(type).hasMatch()) {
        const QRegularExpressionMatch m = n.numberAddress.match(stripped);
        unsigned short offset = 0;
        if (!m.hasMatch() || !readByteNumber(m.captured(2), offset))
            return IoExternalData();
        QString key = type.toUpper();
        key.remove(QLatin1String("S7:"));
        const TypeData t = s7NumberType(key);
        IoExternalData data(t, offset, 0);
        data.setSize(sizeofType(t));
        return data;
    }

    const QRegularExpressionMatch s = n.stringType.match(type);
    if (s.hasMatch()) {
        const QRegularExpressionMatch m = n.stringAddress.match(stripped);
        unsigned short offset = 0;
        if (!m.hasMatch() || !readByteNumber(m.captured(2), offset))
            return IoExternalData();
        return IoExternalData(String, offset, static_cast<unsigned char>(s.captured(2).toUInt()));
    }
    return IoExternalData();
}

QString IoExternalData::toString() const
{
    return QStringLiteral("type: %1, offset: %2, size: %3").arg(typeString()).arg(offset()).arg(size());
}
