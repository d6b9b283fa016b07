#pragma once
// The sheet layout of the older workbook loader, shared by its import and its export: the first
// worksheet; row 1 the description of each column, row 2 its key; one input of the module per row
// from row 3, with the parameter bound to it. Rows count from 0 in the code (index r is sheet row
// r + 1), so data rows have the indexes 2 and up.
//
// Column table (the export writes column i of the table in sheet column i, A to V; the import
// finds the columns by their keys, in any order):
//   0 plcAddress -> input extName      8 ValueMin   (analog)   16 Value0 caption of state 0
//   1 plcNameInDB -> input extAddress  9 ValueMax   (analog)   17 Status0 code of state 0
//   2 plcType -> input extType        10 ValueUnits            18 Value1 caption of state 1
//   3 Type "аналоговый"/"дискретный"  11 ValuePresition        19 Status1 code of state 1
//   4 Name                            12 HH_Alarm  (bit 4)      20 TypeLogicInput прямой/инверсный
//   5 ShortName                       13 H_Alarm   (bit 8)      21 Params -> input options
//   6 GidInput                        14 L_Alarm   (bit 2)
//   7 GidParam (or "no_param")        15 LL_Alarm  (bit 1)
// plcAddress and plcNameInDB cross to extName and extAddress in both directions; "ValuePresition"
// is spelled so. Texts are Windows-1251.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

class CDescribeOfInput;

namespace sheetloader {

enum Column : int {
    ColPlcAddress = 0,
    ColPlcNameInDB,
    ColPlcType,
    ColType,
    ColName,
    ColShortName,
    ColGidInput,
    ColGidParam,
    ColValueMin,
    ColValueMax,
    ColValueUnits,
    ColValuePresition,
    ColHHAlarm,
    ColHAlarm,
    ColLAlarm,
    ColLLAlarm,
    ColValue0,
    ColStatus0,
    ColValue1,
    ColStatus1,
    ColTypeLogicInput,
    ColParams,
    ColumnCount
};

// The key of row 2 (ASCII) and the description of row 1 (Windows-1251) of a column.
const char* columnKey(int column);
const CString& columnDescription(int column);

// Input types.
constexpr int kInputNeither = 850; // neither analog nor discrete: only inside the loader
constexpr int kInputAnalog = 851;
constexpr int kInputDiscrete = 852;
// Parameter types of the record.
constexpr int kParameterAnalog = 56;
constexpr int kParameterDiscrete = 57;
// Codes of a discrete state.
constexpr BYTE kStateNorm = 1;
constexpr BYTE kStatePreAlarm = 4;
constexpr BYTE kStateAlarm = 5;
// Kinds of a discrete input.
constexpr int kActionDirect = 4098;
constexpr int kActionInverted = 4099;
// The colour that marks a cell the import could not take: yellow (red and green full).
constexpr DWORD kMarkColor = 65535;

// "аналоговый" 851, "дискретный" 852, anything else 850 (compared whole, case-sensitively).
int inputTypeCode(const CString& text);
// "аналоговый" for 851, "дискретный" for 852, else the empty text.
CString inputTypeText(const CDescribeOfInput& input);
// Only a text of one character counts: "П" and "п" 4; Cyrillic "А", "а" and Latin "A", "a" 5;
// anything else (the empty text, "Н", two letters) 1.
BYTE statusCode(const CString& text);
// "инверсный" 4099, anything else 4098 (case-sensitive).
int inputAction(const CString& text);
// 4098 "прямой", 4099 "инверсный", anything else the empty text.
CString actionText(int typeAction);
// The text of a state code for the sheet (the export): the short name of the state table's row.
CString statusText(BYTE code);

} // namespace sheetloader
