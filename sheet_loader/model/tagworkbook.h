#pragma once
// The layout of a tag workbook, shared by every step of the loader that reads or writes one.
//
// A tag workbook (".xlsx"; an ".xls" is converted first) has at least four worksheets, taken by
// position, never by name: 1 and 2 are free, 3 is the user sheet (the tag list the engineer fills
// in, "Перечень тегов"), 4 the system sheet (what the loader derives and keeps, "Служебные
// данные"). On both sheets row 1 is free, row 2 holds the column captions, row 3 the column names
// (the header row, under an autofilter) and rows 4 on one tag each; system row n belongs to user
// row n. Inside the loader a row is its 0-based index (sheet row 4 is FirstRow = 3); messages show
// the 1-based sheet row.
//
// Columns are found by their name in row 3, never by position; the tables below give the order of
// a new sheet, which is also the column's kind (its index in the table) that the rest of the code
// addresses cells by. Colours are 0x00BBGGRR (red in the low byte), the order the workbook
// wrapper's setBackgroundColor takes.
//
// Cell values cross the wrapper as Windows-1251 bytes and become QString through the shared codec.
//
// Everything here is constant, built once, and safe to read from any thread.
#include <QString>
#include <QStringList>

namespace sheetloader {

// A colour as the workbook wrapper takes it: red | green << 8 | blue << 16.
constexpr unsigned rgbColour(unsigned red, unsigned green, unsigned blue)
{
    return red | (green << 8) | (blue << 16);
}

// The mark of a cell a check found wrong (FF FF 99), and the other fixed fills.
inline constexpr unsigned MarkColour = rgbColour(0xFF, 0xFF, 0x99);
inline constexpr unsigned WhiteColour = rgbColour(0xFF, 0xFF, 0xFF);
inline constexpr unsigned IdleColour = rgbColour(0xC0, 0xC0, 0xC0);
// The author of every comment the loader writes.
inline constexpr char CommentAuthor[] = "SheetLoader";

// 0-based index of the first data row of both sheets (sheet row 4); the header is sheet row 3.
inline constexpr int FirstRow = 3;
inline constexpr int HeaderSheetRow = 3;
inline constexpr int CaptionSheetRow = 2;

// Positions (1-based) of the two sheets the loader reads.
inline constexpr int UserSheetPosition = 3;
inline constexpr int SystemSheetPosition = 4;
inline constexpr int MinimumSheetCount = 4;

// Names of the sheets in messages.
QString userSheetName();    // "Перечень тегов"
QString systemSheetName();  // "Служебные данные"

struct ColumnSpec {
    QString name;     // the text of row 3
    QString caption;  // the text of row 2
    unsigned colour;  // the normal fill of the column's data cells
};

// Kinds of the user sheet's columns (their index in userColumns()).
enum UserColumn : int {
    PlcDB = 0,
    PlcAddressDB,
    PlcType,
    ShortName,
    Name1,
    Name2,
    Name3,
    Name4,
    Name5,
    Name6,
    Value0,
    Status0,
    Value1,
    Status1,
    ValueMin,
    ValueMax,
    ValueUnits,
    ValuePresition,  // spelt as the header writes it
    LL_Alarm,
    L_Alarm,
    H_Alarm,
    HH_Alarm,
    Options,
    UserColumnCount
};

// Kinds of the system sheet's columns (their index in systemColumns()).
enum SystemColumn : int {
    ID = 0,
    Type,
    DataType,
    Name,
    GidInput,
    GidParam,
    SystemColumnCount
};

// The 23 user columns and the 6 system columns in table order.
const QList<ColumnSpec>& userColumns();
const QList<ColumnSpec>& systemColumns();

// Columns of an older system-sheet layout that the header check removes:
// "DataOffset", "TypeLogicInput", "Params".
const QStringList& obsoleteSystemColumns();

// The tag kinds written into the system `Type` column.
QString analogKind();    // "аналоговый"
QString discreteKind();  // "дискретный"
QString stringKind();    // "строковый"
const QStringList& tagKindTexts();

// Input types of the configuration, and the parameter type each one becomes.
inline constexpr int InputTypeAnalog = 851;
inline constexpr int InputTypeDiscrete = 852;
inline constexpr int InputTypeString = 855;
inline constexpr int ParameterTypeAnalog = 56;
inline constexpr int ParameterTypeDiscrete = 57;
inline constexpr int ParameterTypeString = 71;

// The input type of a `Type` text: lower-cased as it stands (no trimming) and looked up; -1 for
// any other text ("Аналоговый" is analog, "аналоговый " is not).
int inputTypeOfKind(const QString& kindText);
// The parameter type of an input type above; -1 for any other.
int parameterTypeOfInput(int inputType);

// Component names of the I/O drivers the download may create.
const QStringList& ioDriverNames();  // "IoDomvar", "IoOpcClient", "IoS7Basic", "IoS7Redundant", "IoTcpListener"

// The profile file of a model's storage folder and its signature.
inline constexpr char ProfileFileName[] = ".SheetLoader";
inline constexpr char ProfileSignature[] = "Ulvo.SheetLoader";
// The persistence tag of a download model and its record version.
inline constexpr char PersistenceTag[] = "SheetLoaderModel";
inline constexpr int PersistenceVersion = 1;

// The number syntaxes of the border, range and address cells (case-sensitive):
//   hexadecimal "(B#16#)?([0-9A-Fa-f]+)", searched anywhere, the value in the second group;
//   decimal "^(-|\+)?(([1-9][0-9]*)|(0))(?:\.[0-9]+)?(e(-|\+)?[0-9]+)?$", the whole text.
QString hexValuePattern();
QString decimalNumberPattern();

// The block of a workbook named after it: the first group of "[а-яА-ЯёЁ\w]+_(DB\d+)" searched in
// the complete base name (no folder, no last suffix), as written; empty when there is none.
QString dataBlockOfFileName(const QString& fileName);
// The complete base name of a file name: without the folder and without the last suffix.
QString completeBaseName(const QString& fileName);

// Whether the name ends in ".xls" (case ignored), and the same name ending in ".xlsx" (only the
// suffix changes).
bool isLegacyWorkbookName(const QString& fileName);
QString convertedWorkbookName(const QString& fileName);

// Leading and trailing white space removed, inner runs made one blank (QString::simplified).
inline QString simplified(const QString& text) { return text.simplified(); }

} // namespace sheetloader
