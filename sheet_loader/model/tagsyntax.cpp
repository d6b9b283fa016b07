/*
 * Decides what the texts of workbook cells and file names mean: data sources, addresses, types,
 * status letters, folder names and words. The regular expressions sit in one table of named rules;
 * thin predicates expose most of them, and the derivations combine those predicates with
 * upper-casing and lookups to give a normalised name, offset or area. Refusal is told by the
 * return value, and its form differs: an empty string, an "Unknown type" text, an Unknown state or
 * a false flag. The functions share no changing state beyond rules compiled on first use, so they
 * need no order of calls.
 */
#include "sheet_loader/model/tagsyntax.h"

#include "core/types/corelog.h"
#include "core/types/inputexterndata.h"

#include <QRegularExpression>
#include <QSet>

namespace sheetloader {

namespace {

// A rule compiled once; `holds` is a search, so anchors are the pattern's own.
struct Rule {
    // Patterns are read as UTF-8 because some hold Cyrillic letters; a Latin-1 reading would turn
    // those into other characters.
    explicit Rule(const char* pattern) : expression(QString::fromUtf8(pattern))
    {
        ULVO_ASSERT(expression.isValid(), "sheetloader::Rule");
    }
    bool holds(const QString& text) const { return expression.match(text).hasMatch(); }
    QRegularExpression expression;
};

// Each rule becomes a function with a local static: the pattern is compiled at the first call, C++
// makes that initialisation thread-safe, and no rule depends on the order of static
// initialisation.
#define SHEETLOADER_RULE(name, pattern)                                                                        \
    const Rule& name()                                                                                         \
    {                                                                                                          \
        static const Rule rule(pattern);                                                                       \
        return rule;                                                                                           \
    }

// The end anchor matters in this table. The source rules have none, so "DB12_pumps" is a DB
// source, and the S7 number and BOOL rules likewise test just the start of a type. The S7 address
// rules are closed and refuse leading zeros: "DBW7" holds, "DBW07" does not. The byte form allows
// ".0" but no other bit. String lengths run 1..254 for S7, where the brackets may be absent, and
// 1..255 for TCP, where they are required.
SHEETLOADER_RULE(dbSource, R"((?i)^DB\d+)")
SHEETLOADER_RULE(opcSource, R"((?i)^OPC)")
SHEETLOADER_RULE(tcpSource, R"((?i)^TCP)")
SHEETLOADER_RULE(s7Address, R"((?i)^DB[X|B|W|D](\d{1}|[1-9]\d{1,4})(\.[0-7])?$)")
SHEETLOADER_RULE(s7ByteAddress, R"((?i)^DB[X|B|W|D](\d{1}|[1-9]\d{1,4})(\.0)?$)")
SHEETLOADER_RULE(s7BitAddress, R"((?i)^DBX(\d{1}|[1-9]\d{1,4})\.[0-7]$)")
SHEETLOADER_RULE(s7BoolType, R"((?i)^BOOL)")
SHEETLOADER_RULE(s7NumericType, R"((?i)^(BYTE|CHAR|WORD|INT|DWORD|DINT|REAL|S5TIME|TIME|DATE|TIME_OF_DAY|DATE_AND_TIME))")
SHEETLOADER_RULE(s7StringType,
                 R"((?i)^STRING(\s*\[\s*([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-4])\s*\])?$)")
SHEETLOADER_RULE(opcDiscreteType,
                 R"((?i)^(BOOL|BYTE\.(bit)?([0-7])$|WORD\.(bit)?(1[0-5]|(0)?[0-9])$|DWORD\.(bit)?(3[0-1]|2[0-9]|1[0-9]|(0)?[0-9]))$)")
SHEETLOADER_RULE(opcNumericType, R"((?i)(BYTE|WORD|DWORD|U?CHAR|SHORT|D?INT|FLOAT|DOUBLE|REAL)$)")
SHEETLOADER_RULE(tcpAddress, R"(^\d{1,5}$)")
SHEETLOADER_RULE(tcpBitAddress,
                 R"(^\d{1,5}\.(bit)?(([0-7])|(1[0-5]|(0)?[0-9])|(3[0-1]|2[0-9]|1[0-9]|(0)?[0-9]))$)")
SHEETLOADER_RULE(tcpBoolType, R"((?i)^BOOL$)")
SHEETLOADER_RULE(tcpNumericType, R"((?i)^(BYTE|U?CHAR|WORD|SHORT|D?INT|DWORD|UINT|REAL|FLOAT|DOUBLE)$)")
SHEETLOADER_RULE(tcpStringType,
                 R"((?i)^(STRING|U?CHAR)\s*\[\s*([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])\s*\]$)")
SHEETLOADER_RULE(displayFormat, R"(^(?i)(TimeSec|((dec|hex|bin)(8|16|32)?))$)")
SHEETLOADER_RULE(knownNumericType, R"((?i)^BYTE|WORD|DWORD|UCHAR|USHORT|UINT|INT|REAL$)")
SHEETLOADER_RULE(s7OffsetAddress, R"((?i)^(DB[X|B|W|D])(\d{1,5})(\.[0-7])?$)")

// Address forms of the agreement test, searched anywhere.
SHEETLOADER_RULE(agreeBit, R"((?i)DBX\d{1,5}\.[0-7])")
SHEETLOADER_RULE(agreeByte, R"((?i)DBB\d{1,5})")
SHEETLOADER_RULE(agreeWord, R"((?i)DBW\d{1,5})")
SHEETLOADER_RULE(agreeDouble, R"((?i)DBD\d{1,5})")
SHEETLOADER_RULE(agreeWholeByte, R"((?i)DBX\d{1,5}\.0)")

SHEETLOADER_RULE(folderSeparator, R"(\s*\.\s+)")
SHEETLOADER_RULE(wordSeparators, R"([\s|~`'"_№@#°!$%^&*()\-+={}\[\];:<>?,.\\/]+)")
SHEETLOADER_RULE(cyrillicLetter, R"([А-Яа-яЁё]+)")
SHEETLOADER_RULE(latinLetter, R"([A-Za-z]+)")
SHEETLOADER_RULE(exemptDigit, R"(^\d+)")
SHEETLOADER_RULE(exemptCapital, R"(^[A-ZА-ЯЁ_]+\d*[\wА-ЯЁа-яё]*$)")
SHEETLOADER_RULE(exemptCode, R"(^[A-Za-z]{1,3}\d+)")

#undef SHEETLOADER_RULE

bool equalsAny(const QString& text, std::initializer_list<const char*> names)
{
    // Compares whole names, so "TIME" does not catch "TIME_OF_DAY" and the order of the tests in
    // checkAdrress is free.
    for (const char* name : names) {
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// The predicates do not trim: isDbSource(" DB5") is false because of the leading blank, so cell
// texts should be simplified first.
bool isDbSource(const QString& text) { return dbSource().holds(text); }
bool isOpcSource(const QString& text) { return opcSource().holds(text); }
bool isTcpSource(const QString& text) { return tcpSource().holds(text); }
bool isS7Address(const QString& address) { return s7Address().holds(address); }
bool isS7ByteAddress(const QString& address) { return s7ByteAddress().holds(address); }
bool isS7BitAddress(const QString& address) { return s7BitAddress().holds(address); }
bool isS7BoolType(const QString& type) { return s7BoolType().holds(type); }
bool isS7NumericType(const QString& type) { return s7NumericType().holds(type); }
bool isS7StringType(const QString& type) { return s7StringType().holds(type); }
bool isOpcDiscreteType(const QString& type) { return opcDiscreteType().holds(type); }
bool isOpcNumericType(const QString& type) { return opcNumericType().holds(type); }
bool isTcpAddress(const QString& address) { return tcpAddress().holds(address); }
bool isTcpBitAddress(const QString& address) { return tcpBitAddress().holds(address); }
bool isTcpBoolType(const QString& type) { return tcpBoolType().holds(type); }
bool isTcpNumericType(const QString& type) { return tcpNumericType().holds(type); }
bool isTcpStringType(const QString& type) { return tcpStringType().holds(type); }
bool isDisplayFormat(const QString& units) { return displayFormat().holds(units); }
bool isKnownNumericType(const QString& type) { return knownNumericType().holds(type); }

namespace S7 {

// Tests that the area in the address suits the width of the type. The address forms are searched
// anywhere in the text, so a true answer does not vouch for the address as a whole; isS7Address
// does that.
bool checkAdrress(const QString& address, const QString& type)
{
    // A DBX address with bit 0 names the start of a byte and is accepted for the known types other
    // than BOOL. For INT, "DBW10" and "DBX10.0" agree, while "DBD10" and "DBX10.1" do not.
    const auto wholeByte = [&] { return agreeWholeByte().holds(address); };
    if (equalsAny(type, {"BOOL"}))
        return agreeBit().holds(address);
    if (equalsAny(type, {"BYTE", "CHAR"}))
        return agreeByte().holds(address) || wholeByte();
    if (equalsAny(type, {"WORD", "INT"}))
        return agreeWord().holds(address) || wholeByte();
    if (equalsAny(type, {"DWORD", "DINT", "REAL"}))
        return agreeDouble().holds(address) || wholeByte();
    if (equalsAny(type, {"S5TIME"}))
        return agreeWord().holds(address) || wholeByte();
    if (equalsAny(type, {"TIME"}))
        return agreeDouble().holds(address) || wholeByte();
    if (equalsAny(type, {"DATE"}))
        return agreeWord().holds(address) || wholeByte();
    if (equalsAny(type, {"TIME_OF_DAY", "DATE_AND_TIME"}))
        return agreeDouble().holds(address) || wholeByte();
    // Tested by its beginning, since the type may carry a length, as in "STRING[20]".
    if (type.startsWith(QLatin1String("STRING"), Qt::CaseInsensitive))
        return agreeByte().holds(address) || wholeByte();
    ulvoCritical("S7::checkAdrress") << "Unknown type" << type;
    return false;
}

} // namespace S7

int s7ByteOffset(const QString& address, bool* ok)
{
    // Group 1 is the area, group 2 the digits and group 3 the bit, which is dropped: "DBX12.3"
    // gives 12. Unlike isS7Address, this rule takes leading zeros, so "DBW007" gives 7.
    const QRegularExpressionMatch match = s7OffsetAddress().expression.match(address);
    bool converted = false;
    int offset = 0;
    if (match.hasMatch())
        offset = match.captured(2).toInt(&converted, 10);
    if (!converted)
        offset = 0;
    // Zero is also a valid offset, as in "DBX0.0", so this flag alone tells it from a refusal. The
    // caller may pass null when it does not care.
    if (ok)
        *ok = converted;
    return offset;
}

QString s7AreaOfType(const QString& type)
{
    // Strings go through their rule because of the optional length; the other types are compared
    // whole. BOOL has no area here and gives an empty string.
    if (isS7StringType(type))
        return QStringLiteral("DBB");
    const QString upper = type.toUpper();
    if (upper == QLatin1String("CHAR") || upper == QLatin1String("BYTE"))
        return QStringLiteral("DBB");
    if (upper == QLatin1String("INT") || upper == QLatin1String("WORD") || upper == QLatin1String("S5TIME") ||
        upper == QLatin1String("DATE"))
        return QStringLiteral("DBW");
    if (upper == QLatin1String("DINT") || upper == QLatin1String("DWORD") || upper == QLatin1String("REAL") ||
        upper == QLatin1String("TIME") || upper == QLatin1String("TIME_OF_DAY") ||
        upper == QLatin1String("DATE_AND_TIME"))
        return QStringLiteral("DBD");
    return QString();
}

QString s7BoolDataType(const QString& type, const QString& address)
{
    return isS7BoolType(type) && isS7BitAddress(address) ? QStringLiteral("BOOL") : QString();
}

QString s7DataType(const QString& type, const QString& address)
{
    if (!isS7NumericType(type) || !isS7ByteAddress(address))
        return QString();
    // The guard above tests only how the type begins, so a longer word can reach this lookup;
    // UnknownType then gives an empty name.
    const IoExternalData::TypeData code = IoExternalData::s7NumberType(type.toUpper());
    if (code == IoExternalData::UnknownType)
        return QString();
    QString name = IoExternalData::typeString(code);
    // Cuts the marker where it is present: "S7:INT" would become "INT". A name without it stays
    // whole.
    const int prefix = name.indexOf(QLatin1String("S7:"));
    if (prefix >= 0)
        name.remove(prefix, 3);
    return name;
}

namespace {
QString withoutBlanks(const QString& type)
{
    // Turns "String [ 20 ]" into "STRING[20]". Only the plain space is removed, while the string
    // rules accept other white space too, so a tab stays unless the text was simplified before.
    QString text = type.toUpper();
    text.remove(QLatin1Char(' '));
    return text;
}
} // namespace

// The rule is tested on the text as given, before the blanks go.
QString s7StringDataType(const QString& type) { return isS7StringType(type) ? withoutBlanks(type) : QString(); }

QString tcpStringDataType(const QString& type) { return isTcpStringType(type) ? withoutBlanks(type) : QString(); }

QString opcDataTypeName(const QString& type)
{
    // A refusal is a text, not an empty string: callers must compare with it, an isEmpty test
    // never fires.
    if (!isOpcDiscreteType(type) && !isOpcNumericType(type))
        return QStringLiteral("Unknown type");
    // DINT and REAL are renamed in lower case, the rest are upper-cased: "word.bit3" gives
    // "WORD.BIT3". "DINT" gives "int" but "INT" stays "INT", so the letter case of the answer
    // carries meaning.
    if (type.compare(QLatin1String("DINT"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("int");
    if (type.compare(QLatin1String("REAL"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("float");
    return type.toUpper();
}

StateObject stateOfStatusLetter(const QString& text)
{
    // An empty cell counts as Normal, not as Unknown.
    if (text.isEmpty())
        return StateObject(StateObject::Normal);
    const QString upper = text.toUpper();
    if (upper == QStringLiteral("П"))
        return StateObject(StateObject::Preemergency);
    // The Cyrillic and Latin letters look alike in a cell, so both are accepted, here and for the
    // next state. The whole text is compared: "AA" is Unknown.
    if (upper == QStringLiteral("А") || upper == QLatin1String("A"))
        return StateObject(StateObject::Emergency);
    if (upper == QStringLiteral("Н") || upper == QLatin1String("H"))
        return StateObject(StateObject::Normal);
    return StateObject(StateObject::Unknown);
}

QStringList folderPathOfNames(const QStringList& names)
{
    QStringList parts;
    for (const QString& name : names) {
        const QString text = name.simplified();
        if (text.isEmpty())
            continue;
        // A point separates only when white space follows, so numbers survive: "Area 1. Pump 1.5"
        // gives "Area 1" and "Pump 1.5". A point at the very end stays in the part, since
        // simplified() has removed the blank after it. Skipping empty pieces keeps "A. . B" at two
        // parts.
        const QStringList pieces = text.split(folderSeparator().expression, Qt::SkipEmptyParts);
        for (const QString& piece : pieces) {
            const QString part = piece.simplified();
            if (!part.isEmpty())
                parts.append(part);
        }
    }
    return parts;
}

// A run of separators counts as one, and hyphen and underscore are among them: "pump_1-a, on"
// gives "pump", "1", "a" and "on".
QStringList splitWords(const QString& text) { return text.split(wordSeparators().expression, Qt::SkipEmptyParts); }

// One letter of each alphabet anywhere is enough, which finds a Latin "H" typed into a Cyrillic
// word; digits count for neither.
bool isMixedAlphabet(const QString& text) { return latinLetter().holds(text) && cyrillicLetter().holds(text); }

bool isSpellExempt(const QString& word)
{
    // Exempt are single characters, words that start with a digit ("10kV"), words of letters,
    // digits and underscores that start with a capital ("PLC1"), and one to three Latin letters
    // followed by a digit ("kv10"). An empty word matches none of these and gives false.
    return word.size() == 1 || exemptDigit().holds(word) || exemptCapital().holds(word) || exemptCode().holds(word);
}

} // namespace sheetloader
