#pragma once
// The grammar of the cells of a tag row: controller addresses and data types per data source, and
// what the loader derives from them (the data-type text of the system `DataType` column, the area
// and byte offset of an S7 address, the state of a status letter).
//
// Each rule is a Perl-compatible regular expression used as it stands (including the "|" inside
// bracket expressions, which admits a vertical bar, and the unanchored alternations); a rule holds
// when the expression finds a match. Expressions are compiled once per process, on first use, under
// the thread-safe initialisation of function-local statics, and only read afterwards: every
// function here may be called from any thread. The texts given are cell texts after
// simplification unless said otherwise. No function fails: a text that does not fit gives false,
// an empty text or the default.
#include "core/types/stateobject.h"

#include <QString>

namespace sheetloader {

// The data source cell (`PlcDB`).
bool isDbSource(const QString& text);   // "(?i)^DB\d+"
bool isOpcSource(const QString& text);  // "(?i)^OPC"
bool isTcpSource(const QString& text);  // "(?i)^TCP"

// S7 grammar (S7, S7H, DMV).
bool isS7Address(const QString& address);
bool isS7ByteAddress(const QString& address);
bool isS7BitAddress(const QString& address);
bool isS7BoolType(const QString& type);
bool isS7NumericType(const QString& type);
bool isS7StringType(const QString& type);

// OPC grammar (types only; the server cell is split by the content check).
bool isOpcDiscreteType(const QString& type);
bool isOpcNumericType(const QString& type);

// TCP grammar (TCP, TCS, TDC).
bool isTcpAddress(const QString& address);
bool isTcpBitAddress(const QString& address);
bool isTcpBoolType(const QString& type);
bool isTcpNumericType(const QString& type);
bool isTcpStringType(const QString& type);

namespace S7 {
// Whether the address suits the type (names compared without regard to case; the address
// patterns are searched, not anchored). An unknown type is logged ("Unknown type") and false.
bool checkAdrress(const QString& address, const QString& type);
} // namespace S7

// The byte offset of an S7 address ("(?i)^(DB[X|B|W|D])(\d{1,5})(\.[0-7])?$", second group);
// 0 with *ok false when it does not read.
int s7ByteOffset(const QString& address, bool* ok);
// "DBB", "DBW", "DBD" for an S7 type with an area; empty for BOOL and unknown types.
QString s7AreaOfType(const QString& type);

// Data-type texts of the system `DataType` column.
QString s7BoolDataType(const QString& type, const QString& address);   // "BOOL" or empty
QString s7DataType(const QString& type, const QString& address);       // canonical name or empty
QString s7StringDataType(const QString& type);                          // "STRING[20]" or empty
QString tcpStringDataType(const QString& type);                         // "UCHAR[255]" or empty
QString opcDataTypeName(const QString& type);                           // "int", "float", upper-cased, or "Unknown type"

// Whether the units name a display format: "^(?i)(TimeSec|((dec|hex|bin)(8|16|32)?))$".
bool isDisplayFormat(const QString& units);
// Whether the type is one the numeric kind takes without a report:
// "(?i)^BYTE|WORD|DWORD|UCHAR|USHORT|UINT|INT|REAL$" (an alternation without a group).
bool isKnownNumericType(const QString& type);

// The state of a `Status0`/`Status1` text: empty, "Н", "H" normal (1); "П" pre-alarm (4); "А",
// "A" alarm (5); anything else 0 (upper-cased before the lookup).
StateObject stateOfStatusLetter(const QString& text);

// The folder names of a row's `Name1` to `Name3` texts: each split where a point is followed by
// white space ("\s*\.\s+"), empty pieces dropped, each piece simplified.
QStringList folderPathOfNames(const QStringList& names);

// The words of a name cell: split at white space and "|~`'\"_№@#°!$%^&*()-+={}[];:<>?,.\/",
// without empty words.
QStringList splitWords(const QString& text);
// Whether the text holds at least one Latin letter and at least one Cyrillic letter.
bool isMixedAlphabet(const QString& text);
// Whether a word is never spell-checked: one character, a leading digit, a capital first letter
// (codes, abbreviations, names), or one to three Latin letters before a digit.
bool isSpellExempt(const QString& word);

} // namespace sheetloader
