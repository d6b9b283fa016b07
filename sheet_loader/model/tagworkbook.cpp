/*
 * Holds the fixed tables and texts of a tag workbook, and the small lookups that turn a kind text
 * into configuration codes or a file name into its parts. The tables live in function-local
 * statics, so the first call builds one and later calls return a reference to the same list. A
 * tag's kind travels in two hops: its text gives an input type, which then gives a parameter type,
 * and an unknown text stays -1 through both. No call order is needed, because nothing here changes
 * once built.
 */
#include "sheet_loader/model/tagworkbook.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace sheetloader {

namespace {

// Fills shared by groups of user columns. The helper puts red in the low byte, so the name fill is
// 0xFF | 0xCC << 8 | 0x99 << 16 = 0x99CCFF, the reverse of the usual web notation.
constexpr unsigned kSource = rgbColour(0xCC, 0xFF, 0xCC);
constexpr unsigned kName = rgbColour(0xFF, 0xCC, 0x99);
constexpr unsigned kDiscrete = rgbColour(0x99, 0xCC, 0xFF);
constexpr unsigned kAnalog = rgbColour(0xCC, 0x99, 0xFF);
constexpr unsigned kOptions = rgbColour(0xC0, 0xC0, 0xC0);

// The order must match the UserColumn enum entry for entry, because an enum value is used as an
// index here: Value0 is 10, so the eleventh entry has to be "Value0". A column added in one place
// only would shift the kinds after it.
QList<ColumnSpec> makeUserColumns()
{
    const QString name = QStringLiteral("Символьное имя переменной в проекте");
    // The %1 is filled by arg(0) or arg(1) below, so one template serves both values of a discrete
    // signal.
    const QString status = QStringLiteral("Состояние для значения =%1 (А - авария, П-предавария, Н или пустая "
                                          "клетка  - норма). Только для дискретных сигналов");
    const QString text = QStringLiteral("Текст, который отображается при значении равном %1 (не более 10 знаков). "
                                        "Только для дискретных сигналов");
    return {
        {QStringLiteral("PlcDB"), QStringLiteral("Номер DB в контроллере"), kSource},
        {QStringLiteral("PlcAddressDB"), QStringLiteral("Адрес переменной в DB"), kSource},
        {QStringLiteral("PlcType"), QStringLiteral("Тип переменной в контроллере"), kSource},
        {QStringLiteral("ShortName"), name, kSource},
        {QStringLiteral("Name1"), name, kName},
        {QStringLiteral("Name2"), name, kName},
        {QStringLiteral("Name3"), name, kName},
        {QStringLiteral("Name4"), name, kName},
        {QStringLiteral("Name5"), name, kName},
        {QStringLiteral("Name6"), name, kName},
        {QStringLiteral("Value0"), text.arg(0), kDiscrete},
        {QStringLiteral("Status0"), status.arg(0), kDiscrete},
        {QStringLiteral("Value1"), text.arg(1), kDiscrete},
        {QStringLiteral("Status1"), status.arg(1), kDiscrete},
        {QStringLiteral("ValueMin"), QStringLiteral("Минимальное значение. Только для аналоговых сигналов"), kAnalog},
        {QStringLiteral("ValueMax"), QStringLiteral("Максимальное значение. Только для аналоговых сигналов"), kAnalog},
        {QStringLiteral("ValueUnits"), QStringLiteral("Единицы измерения. Только для аналоговых сигналов"), kAnalog},
        {QStringLiteral("ValuePresition"), QStringLiteral("Точность отображения. Только для аналоговых сигналов"),
         kAnalog},
        {QStringLiteral("LL_Alarm"), QStringLiteral("Нижняя аварийная уставка. Только для аналоговых сигналов"),
         kAnalog},
        {QStringLiteral("L_Alarm"), QStringLiteral("Нижняя предаварийная уставка. Только для аналоговых сигналов"),
         kAnalog},
        {QStringLiteral("H_Alarm"), QStringLiteral("Верхняя предаварийная уставка. Только для аналоговых сигналов"),
         kAnalog},
        {QStringLiteral("HH_Alarm"), QStringLiteral("Верхняя аварийная уставка. Только для аналоговых сигналов"),
         kAnalog},
        {QStringLiteral("Options"), QStringLiteral("Дополнительные опции сигнала"), kOptions},
    };
}

// Bound by position to the SystemColumn enum in the same way as the user table.
QList<ColumnSpec> makeSystemColumns()
{
    return {
        {QStringLiteral("ID"), QStringLiteral("ID тега"), WhiteColour},
        {QStringLiteral("Type"), QStringLiteral("Тип тега"), WhiteColour},
        {QStringLiteral("DataType"), QStringLiteral("Тип данных"), WhiteColour},
        {QStringLiteral("Name"), QStringLiteral("Полное имя тега"), WhiteColour},
        {QStringLiteral("GidInput"), QStringLiteral("GID входа"), WhiteColour},
        {QStringLiteral("GidParam"), QStringLiteral("GID тега"), WhiteColour},
    };
}

} // namespace

QString userSheetName() { return QStringLiteral("Перечень тегов"); }
QString systemSheetName() { return QStringLiteral("Служебные данные"); }

const QList<ColumnSpec>& userColumns()
{
    static const QList<ColumnSpec> columns = makeUserColumns();
    return columns;
}

const QList<ColumnSpec>& systemColumns()
{
    static const QList<ColumnSpec> columns = makeSystemColumns();
    return columns;
}

const QStringList& obsoleteSystemColumns()
{
    static const QStringList names{QStringLiteral("DataOffset"), QStringLiteral("TypeLogicInput"),
                                   QStringLiteral("Params")};
    return names;
}

QString analogKind() { return QStringLiteral("аналоговый"); }
QString discreteKind() { return QStringLiteral("дискретный"); }
QString stringKind() { return QStringLiteral("строковый"); }

const QStringList& tagKindTexts()
{
    static const QStringList texts{analogKind(), discreteKind(), stringKind()};
    return texts;
}

int inputTypeOfKind(const QString& kindText)
{
    // Both sides must be lower case for the comparison to work, so the kind texts have to stay
    // lower case in their functions.
    const QString lower = kindText.toLower();
    if (lower == analogKind())
        return InputTypeAnalog;
    if (lower == discreteKind())
        return InputTypeDiscrete;
    if (lower == stringKind())
        return InputTypeString;
    return -1;
}

int parameterTypeOfInput(int inputType)
{
    switch (inputType) {
    case InputTypeAnalog:
        return ParameterTypeAnalog;
    case InputTypeDiscrete:
        return ParameterTypeDiscrete;
    case InputTypeString:
        return ParameterTypeString;
    // An unknown kind ends here too: inputTypeOfKind gives -1, which is no case above, so the
    // result is again -1.
    default:
        return -1;
    }
}

const QStringList& ioDriverNames()
{
    static const QStringList names{QStringLiteral("IoDomvar"), QStringLiteral("IoOpcClient"),
                                   QStringLiteral("IoS7Basic"), QStringLiteral("IoS7Redundant"),
                                   QStringLiteral("IoTcpListener")};
    return names;
}

// The number is in group 2 with or without the prefix: "B#16#1F" and "1F" both give "1F" there.
QString hexValuePattern() { return QStringLiteral("(B#16#)?([0-9A-Fa-f]+)"); }

QString decimalNumberPattern()
{
    // A decimal comma, a leading zero or a capital exponent letter does not fit: "-0.5e3" matches,
    // while "1,5", "007" and "1E3" do not.
    return QStringLiteral("^(-|\\+)?(([1-9][0-9]*)|(0))(?:\\.[0-9]+)?(e(-|\\+)?[0-9]+)?$");
}

QString completeBaseName(const QString& fileName) { return QFileInfo(fileName).completeBaseName(); }

QString dataBlockOfFileName(const QString& fileName)
{
    // Cyrillic is spelt out because \w covers only ASCII unless Unicode properties are switched
    // on, and ё lies outside а-я. At least one such character and an underscore must precede the
    // block, so "PLC1_DB12.xlsx" gives "DB12" but "DB12.xlsx" gives nothing. The leading run is
    // greedy, so "A_DB1_DB2" gives "DB2".
    static const QRegularExpression pattern(QStringLiteral("[а-яА-ЯёЁ\\w]+_(DB\\d+)"));
    const QRegularExpressionMatch match = pattern.match(completeBaseName(fileName));
    return match.hasMatch() ? match.captured(1) : QString();
}

bool isLegacyWorkbookName(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive);
}

QString convertedWorkbookName(const QString& fileName)
{
    // Only the suffix: a folder or a name that holds ".xls" elsewhere keeps it.
    if (!isLegacyWorkbookName(fileName))
        return fileName;
    // The 4 is the length of ".xls" and holds because the suffix was checked first: "Tags.XLS"
    // becomes "Tags.xlsx". A name already ending in ".xlsx" has returned above, so converting
    // twice changes nothing.
    return fileName.left(fileName.size() - 4) + QStringLiteral(".xlsx");
}

} // namespace sheetloader
