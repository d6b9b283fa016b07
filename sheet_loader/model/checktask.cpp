// The check task and the content check: they prove a tag workbook can be downloaded and leave the
// result in the workbook itself (the completed system sheet, normalised names, marks), saved at
// the end so that the engineer finds it.
#include "sheet_loader/model/downloadmodel.h"

#include "core/model/describeinput.h"
#include "core/model/describeparameter.h"
#include "core/plugin/serverdataulvo.h"
#include "core/types/corelog.h"
#include "sheet_loader/model/tagsyntax.h"
#include "widgets/export/tabledocuments.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <QFileInfo>
#include <QMetaEnum>
#include <QRegularExpression>

#include <exception>

using namespace sheetloader;

namespace {

// The caller uses match() without anchors, so one fitting piece anywhere in the cell is enough.
// "ЦЕХ-2" and "ЦЕХ 2" fit through their run of capitals, while "Цех 2" does not, because it has no
// two capitals or slashes side by side. The number is optional.
const QRegularExpression& shopPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[A-ZА-ЯЁ\\/]{2,}([\\s|\\-]?\\d+)?"));
    return pattern;
}

// Three or more Cyrillic letters run straight into digits: "насос12" is caught, "ПЧ3" is not
// because two letters are too few. The two groups are what checkNames puts back with a blank
// between them.
const QRegularExpression& missingBlankPattern()
{
    static const QRegularExpression pattern(QStringLiteral("([а-яА-ЯёЁ]{3,})(\\d+)"));
    return pattern;
}

// Finds a comma with no blank after it, as in "ток,фаза"; "ток, фаза" gives no match and is left
// alone.
const QRegularExpression& commaPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\,\\S"));
    return pattern;
}

// Any one of the three signs splits the address. "host@Server" gives two parts and passes in
// checkRowOfSource; "host" gives one part and "host:1@Server" three, and both are refused there.
const QRegularExpression& opcServerSeparator()
{
    static const QRegularExpression pattern(QStringLiteral("[@|\\:]"));
    return pattern;
}

// Restores the data source a content check may have changed, on every way out.
struct SourceGuard {
    // A reference to the model's own field, so that the destructor writes into the model and not
    // into a copy.
    DownloadModel::DataSource& source;
    // Copied when the guard is built, so the guard has to be made before the field is changed.
    DownloadModel::DataSource saved;
    ~SourceGuard() { source = saved; }
};

} // namespace

// The bool result is dropped here; the outcome of a task started this way shows in its log and
// messages.
void DownloadModel::runCheck(DownloadModel* model) { model->check(); }

QString DownloadModel::lostCharacters(int excess) { return tr("to be lost %n character(s)", nullptr, excess); }

// Takes a zero-based row and reports it one-based. The count is raised first, so the number sent
// already includes this warning. Unlike an error, a warning raised here does not make
// checkContents fail.
void DownloadModel::warningRow(int row, int code, const QString& msg)
{
    ++m_warningCount;
    emit messageWarning(m_warningCount, code, msg, m_fileName, row + 1, 0);
}

// The start both workbook tasks share: a legacy workbook is converted to xlsx first, then the data
// server is reached. On a failure the reason is reported and the task ended.
bool DownloadModel::openTaskServer(ServerDataUlvo& server)
{
    if (isLegacyWorkbookName(m_fileName)) {
        logText(QStringLiteral("Преобразование файла %1 в формат xlsx").arg(m_fileName));
        if (!convertToXlsx(filePath())) {
            error(QStringLiteral("Преобразование файла %1 в формат xlsx не выполнено").arg(filePath()));
            endTask();
            return false;
        }
        // The name changes only after a successful conversion, so a failed one is still reported
        // under the legacy name.
        setFileName(convertedWorkbookName(m_fileName));
    }

    if (!server.create(nullptr)) {
        // A start refused with a code leaves the component: it is released all the same.
        server.destroy();
        error(QStringLiteral("Ошибка создания экземпляра ServerDataUlvo"));
        endTask();
        return false;
    }
    return true;
}

// Runs the whole check as one task: begin, reach the server, open the workbook, check it, save,
// release. Once openTaskServer has succeeded, every return must destroy the server and end the
// task, which is why the early exits repeat those calls.
bool DownloadModel::check()
{
    beginTask();
    logText(QStringLiteral("Проверка %1").arg(m_phModel ? m_phModel->name() : QString()));

    ServerDataUlvo server;
    // On false the helper has already ended the task and released what it had created, so a second
    // endTask() here would be one too many.
    if (!openTaskServer(server))
        return false;
    const QFileInfo file(filePath());
    // An empty file gets its own message. A file that does not exist passes this test and goes on
    // to openWorkbook().
    if (file.exists() && file.size() == 0) {
        error(QStringLiteral("Файл %1 имеет нулевой размер").arg(m_fileName));
        server.destroy();
        endTask();
        return false;
    }
    try {
        openWorkbook();
    } catch (const std::exception& e) {
        // The wrapper's reason, not a guess at a missing runtime.
        closeWorkbook();
        error(QStringLiteral("Не удалось открыть файл %1: %2").arg(m_fileName, QString::fromLocal8Bit(e.what())));
        server.destroy();
        endTask();
        return false;
    }

    bool result = true;
    try {
        // The row bound is asked for only once the sheets are taken. Either failure skips the
        // check and the save, so the sheet pointers are not used below.
        if (!takeSheets()) {
            error(QStringLiteral("В файле должно быть 4 закладки"));
            result = false;
        } else if (!rowsWithinBound()) {
            result = false;
        }
        logText(spellChecker() ? QStringLiteral("Проверка орфографии включена")
                               : QStringLiteral("Проверка орфографии отключена"));
        if (result) {
            // The result does not decide about the save that follows: a workbook that failed is
            // saved too, since its marks tell the engineer what to correct.
            result = checkWorkbook(QStringLiteral("Таблица соответствует требуемому формату!"),
                                   QStringLiteral("Таблица не соответствует требуемому формату!"));
            m_systemSheet->cells()->autoFitColumns();
            m_userSheet->cells()->autoFitColumns();
            // The active sheet is stored with the workbook, so it opens on the user sheet.
            m_userSheet->activate();
            saveWorkbook();
        }
        closeWorkbook();
    } catch (const std::exception& e) {
        // An exception from any step ends here without a save: the workbook is closed first, then
        // the failure is reported and the result set to false.
        closeWorkbook();
        ulvoWarning("DownloadModel::check") << e.what();
        error(QStringLiteral("Exception !!!"));
        result = false;
    }

    // Success, failed check and exception all meet here, so the identifiers, the server and the
    // task are each released once.
    clearIdentifiers();
    server.destroy();
    endTask();
    return result;
}

// Runs the checks in a fixed order and stops at the first failure or at an abort. The caller
// supplies both verdict texts. After an abort neither is logged, because a check cut short proves
// nothing about the table.
bool DownloadModel::checkWorkbook(const QString& fits, const QString& fitsNot)
{
    resetAutoFilter(m_userSheet.get(), UserColumnCount);
    resetAutoFilter(m_systemSheet.get(), SystemColumnCount);
    // An unknown source ends the check before the first step; checkContents relies on this and
    // asserts it.
    bool result = detectDataSource() != Unknown;
    bool aborted = m_abort.load();
    for (bool (DownloadModel::*step)() : {&DownloadModel::checkHeader, &DownloadModel::checkIdentifiers, &DownloadModel::checkContents}) {
        if (!result || aborted)
            break;
        result = (this->*step)();
        // The flag is read into a local, so the loop and the verdict below act on the same answer
        // even if an abort arrives in between.
        aborted = m_abort.load();
    }
    if (!aborted) {
        if (result)
            logText(fits);
        else
            error(fitsNot);
    }
    return result;
}

// Leaves the sheet with one filter over its header row and nothing hidden. A filter found at
// another range is switched off first.
void DownloadModel::resetAutoFilter(ExcelWorksheetWrapper* sheet, int columns)
{
    const std::string existing = sheet->addressAutoFilter();
    // An empty address means that the sheet has no filter, so there is no range to switch off.
    if (!existing.empty())
        sheet->cells(existing)->setAutoFilter(false);
    // CellAddress counts from zero, hence the subtractions: with columns = 5 the range runs from
    // column index 0 to 4.
    const QString range = QStringLiteral("%1:%2").arg(CellAddress(0, HeaderSheetRow - 1).address(),
                                                      CellAddress(columns - 1, HeaderSheetRow - 1).address());
    sheet->cells(range.toStdString())->setAutoFilter(true);
    sheet->showColumns(true);
    sheet->showRows(true);
}

// Works in two passes. The first tests the block numbers, addresses and variable names over the
// whole sheet; the second, which fills the system sheet row by row, starts only if the first found
// nothing wrong.
bool DownloadModel::checkContents()
{
    const QString line = tr("Checking contents...");
    logText(line);
    logProgressThrottled(line);

    SourceGuard guard{m_typeDataSource, m_typeDataSource};
    const QString fileBlock = dataBlockOfFileName(m_fileName);
    // A TCP workbook whose file name carries a data block is checked by the S7 rules. The change
    // lasts until this method returns, when the guard puts TCP back.
    if (m_typeDataSource == TCP && !fileBlock.isEmpty())
        m_typeDataSource = S7;

    bool ok = true;
    switch (m_typeDataSource) {
    case S7:
    case S7H:
    case DMV: {
        const int lastRow = userLastRow();
        for (int row = FirstRow; row < lastRow; ++row) {
            const QString db = userText(PlcDB, row).simplified();
            QString msg;
            if (db.isEmpty())
                msg = QStringLiteral("В строке %1 обнаружен пустой номер DB");
            else if (isDbSource(db)) {
                // With DB10 in the file name, a row with DB12 is refused. Without a block in the
                // file name any well-formed block passes.
                if (!fileBlock.isEmpty() && db != fileBlock)
                    msg = QStringLiteral("В строке %1 номер DB не соответствует номеру DB в имени файла");
            } else {
                msg = QStringLiteral("В строке %1 должен быть указан блок данных вида: DB<nnn>");
            }
            if (!msg.isEmpty()) {
                // The texts above still hold their %1; the one-based row number is filled in here
                // for all three.
                msg = msg.arg(row + 1);
                errorAt(row, PlcDB, 101, msg);
                markUser(PlcDB, row, msg);
                ok = false;
            }
        }
        // The call stands left of && so that it runs even when ok is already false; swapped, one
        // bad block number would hide the address errors. The variable name check below is written
        // the same way for the same reason.
        ok = checkAddresses() && ok;
        break;
    }
    case TCP:
    case TCS:
    case TDC:
        ok = checkAddresses();
        break;
    // OPC addresses are not tested in this pass; checkRowOfSource tests them row by row.
    case OPC:
    case Unknown:
        break;
    }
    ok = checkVariableNames() && ok;
    if (!ok)
        return false;

    ULVO_ASSERT(m_typeDataSource != Unknown, "DownloadModel::checkContents");
    // Maps a full name to the first row that bore it, for the duplicate check in checkNames.
    QHash<QString, int> namesSeen;
    const int lastRow = userLastRow();
    for (int row = FirstRow; row < lastRow && !m_abort.load(); ++row) {
        progressThrottled(row, lastRow);
        const QString identifier = tagIdentifier(row);
        if (identifier.isEmpty())
            continue;
        // An identifier already in the system sheet is kept; only an empty cell is filled.
        if (systemText(ID, row).isEmpty())
            setSystemText(ID, row, identifier);
        // A row that gets false has no settled type, and checkNames needs the type to choose its
        // last check, so the row is left out there.
        if (!checkRowOfSource(row, ok))
            continue;
        checkNames(row, namesSeen, ok);
    }
    logText(QStringLiteral("Проверка данных выполнена"));
    // ok alone is not enough: checkRowOfSource reports an unknown type without clearing it, and
    // the error count covers that case.
    return ok && m_errorCount == 0;
}

// Error 101 at a user cell, marked with the message.
void DownloadModel::errorMarked(int row, int kind, const QString& msg)
{
    errorAt(row, kind, 101, msg);
    markUser(kind, row, msg);
}

// Checks type against address by the rules of the source and fills Type and DataType in the system
// sheet. The two results differ: the return value says whether the row goes on to checkNames,
// while ok gathers failures over all rows and is only ever lowered here.
bool DownloadModel::checkRowOfSource(int row, bool& ok)
{
    const QString address = userText(PlcAddressDB, row).simplified();
    const QString type = userText(PlcType, row).simplified();
    const QString units = userText(ValueUnits, row).simplified().toLower();
    // Copies the unknown type text into both system cells in the mark colour, so the engineer sees
    // what was not understood. It leaves ok to the caller.
    const auto unknownType = [&](const QString& msg) {
        errorMarked(row, PlcType, msg);
        setSystemTextColour(Type, row, type, MarkColour);
        setSystemTextColour(DataType, row, type, MarkColour);
    };
    // The three values go into one arg() call, which fills the markers in a single pass; a percent
    // sign with a digit inside a cell's text is therefore not taken for a marker.
    const auto disagrees = [&] {
        return QStringLiteral("В строке %1 адрес '%2' не соответствует типу данных '%3'")
            .arg(QString::number(row + 1), address, type);
    };

    switch (m_typeDataSource) {
    case S7:
    case S7H:
    case DMV: {
        if (!isS7Address(address)) {
            errorMarked(row, PlcAddressDB,
                        QStringLiteral("В строке %1 указан неправильный формат адреса '%2'").arg(QString::number(row + 1), address));
            ok = false;
            return false;
        }
        // A type of no known class is named as such: the agreement check below would otherwise
        // blame the address for a type it cannot know.
        if (!isS7BoolType(type) && !isS7NumericType(type) && !isS7StringType(type)) {
            unknownType(QStringLiteral("В строке %1 неизвестный тип данных %2").arg(QString::number(row + 1), type));
            return false;
        }
        if (!S7::checkAdrress(address, type)) {
            const QString msg = disagrees();
            errorMarked(row, PlcAddressDB, msg);
            // Address and type contradict each other and either may be the wrong one, so both
            // cells are marked.
            markUser(PlcType, row, msg);
            ok = false;
            return false;
        }
        QString dataType;
        if (isS7BoolType(type)) {
            setSystemText(Type, row, discreteKind());
            if (!isS7BitAddress(address)) {
                errorMarked(row, PlcAddressDB, disagrees());
                ok = false;
                return false;
            }
            dataType = s7BoolDataType(type, address);
        } else if (isS7NumericType(type)) {
            setSystemText(Type, row, numericTagKind(row, type, units));
            if (!isS7ByteAddress(address)) {
                errorMarked(row, PlcAddressDB, disagrees());
                ok = false;
                return false;
            }
            dataType = s7DataType(type, address);
        } else if (isS7StringType(type)) {
            setSystemText(Type, row, stringKind());
            dataType = s7StringDataType(type);
        }
        // The type belongs to a known class, but no data type came out of the conversion above.
        // DataType is written only after this test.
        if (dataType.isEmpty()) {
            errorMarked(row, PlcType, QStringLiteral("В строке %1 неизвестный тип").arg(row + 1));
            return false;
        }
        setSystemText(DataType, row, dataType);
        return true;
    }
    case OPC: {
        if (address.split(opcServerSeparator()).size() != 2) {
            errorMarked(row, PlcAddressDB,
                        QStringLiteral("В строке %1 адрес OPC сервера должен быть вида: <ip>@<OpcServer>").arg(row + 1));
            ok = false;
            return false;
        }
        setSystemText(DataType, row, opcDataTypeName(type));
        if (isOpcDiscreteType(type)) {
            setSystemText(Type, row, discreteKind());
        } else if (isOpcNumericType(type)) {
            setSystemText(Type, row, numericTagKind(row, type, units));
        } else {
            unknownType(QStringLiteral("В строке %1 неизвестный тип данных '%2'").arg(QString::number(row + 1), type));
            return false;
        }
        return true;
    }
    case TCP:
    case TCS:
    case TDC: {
        // For these sources the data type is the sheet's own type text; the string branch replaces
        // it with a converted one.
        setSystemText(DataType, row, type);
        if (isTcpBoolType(type)) {
            setSystemText(Type, row, discreteKind());
            if (!isTcpBitAddress(address)) {
                errorMarked(row, PlcAddressDB, disagrees());
                // Unlike the S7 branch, a wrong address does not end the row here: the type is
                // known, so the names are still checked.
                ok = false;
            }
        } else if (isTcpNumericType(type)) {
            setSystemText(Type, row, numericTagKind(row, type, units));
            if (!isTcpAddress(address)) {
                errorMarked(row, PlcAddressDB, disagrees());
                ok = false;
            }
        } else if (isTcpStringType(type)) {
            setSystemText(Type, row, stringKind());
            const QString dataType = tcpStringDataType(type);
            if (dataType.isEmpty()) {
                errorMarked(row, PlcType,
                            QStringLiteral("В строке %1 неизвестный тип данных '%2'").arg(QString::number(row + 1), type));
                return false;
            }
            setSystemText(DataType, row, dataType);
        } else {
            errorAt(row, -1, 101, QStringLiteral("В строке %1 неизвестный тип данных: %2").arg(QString::number(row + 1), type));
            setSystemTextColour(Type, row, type, MarkColour);
            setSystemTextColour(DataType, row, type, MarkColour);
            return false;
        }
        return true;
    }
    // The other sources have returned by now, so the message below is reached only for a value
    // without rules of its own.
    case Unknown:
        break;
    }
    const QMetaEnum e = QMetaEnum::fromType<DataSource>();
    errorAt(row, -1, 101,
            QStringLiteral("В строке %1 неподдерживаемый тип контроллера '%2'")
                .arg(QString::number(row + 1), QString::fromLatin1(e.valueToKey(m_typeDataSource))));
    ok = false;
    return false;
}

// Tidies the name parts, joins them into the full name and tests it for duplicates and length.
// Nothing returns early, so one run shows all complaints about a row. Of the tests written out
// here, only those on the shop name clear ok; duplicates and lengths give warnings.
void DownloadModel::checkNames(int row, QHash<QString, int>& namesSeen, bool& ok)
{
    const QString shop = userText(Name1, row).simplified();
    if (!shopPattern().match(shop).hasMatch()) {
        errorMarked(row, Name1,
                    QStringLiteral("В строке %1 наименование цеха и агрегата должно соответствовать шаблону: "
                                   "ЦЕХ[-номер], АГРЕГАТ[-номер]")
                        .arg(row + 1));
        ok = false;
    } else if (isMixedAlphabet(shop)) {
        const QString msg =
            QStringLiteral("В строке %1 наименование цеха и агрегата содержит смесь латинских и кирилических символов")
                .arg(row + 1);
        errorAt(row, Name1, 104, msg);
        markUser(Name1, row, msg);
        ok = false;
    }

    QStringList parts;
    // Relies on Name1 to Name6 being consecutive values.
    for (int kind = Name1; kind <= Name6; ++kind) {
        QString text = userText(kind, row).simplified();
        QRegularExpressionMatch blank = missingBlankPattern().match(text);
        if (blank.hasMatch()) {
            logInfo(QStringLiteral("В ячейке %1, в слове '%2' пропущен пробел. Корректирую")
                        .arg(CellAddress(kind, row).address(), blank.captured(0)));
            // The log names the first place found, but the replacement mends every one in the
            // cell: "насос12" becomes "насос 12".
            text.replace(missingBlankPattern(), QStringLiteral("\\1 \\2"));
            setUserText(kind, row, text);
        }
        // In the first three parts a comma or slash between names becomes the separator of the
        // full name: "ЦЕХ-1, АГРЕГАТ-2" turns into "ЦЕХ-1. АГРЕГАТ-2".
        if (kind <= Name3) {
            text.replace(QStringLiteral(", "), QStringLiteral(". "));
            text.replace(QStringLiteral(" / "), QStringLiteral(". "));
        }
        if (text.startsWith(QLatin1Char('=')))
            text.replace(QStringLiteral("="), QStringLiteral("'="));
        else if (text.startsWith(QLatin1Char('+')))
            text.replace(QStringLiteral("+"), QStringLiteral("'+"));
        // An empty last part borrows the short name, which is also written back into the Name6
        // cell below.
        if (text.isEmpty() && kind == Name6)
            text = userText(ShortName, row).simplified();
        // Empty parts are left out, so the joined name gets no doubled separators, and at(0) below
        // has a character to read.
        if (text.isEmpty())
            continue;
        text[0] = text.at(0).toUpper();
        // The join adds its own full stop: "Насос." and "Ток" give "Насос. Ток", not "Насос..
        // Ток".
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        // With one spelling for this letter, two names that differ in nothing else count as
        // duplicates below.
        text.replace(QStringLiteral("ё"), QStringLiteral("е"));
        text.replace(QStringLiteral("Ё"), QStringLiteral("Е"));
        text.replace(QChar(0x201D), QLatin1Char('"'));
        text.replace(QChar(0x201C), QLatin1Char('"'));
        setUserText(kind, row, text);
        checkWords(text, kind, row);
        parts.append(text);
    }

    QString fullName = parts.join(QStringLiteral(". ")).simplified();
    if (fullName.contains(commaPattern()))
        fullName.replace(QStringLiteral(","), QStringLiteral(", "));
    setSystemText(Name, row, fullName);

    const auto seen = namesSeen.constFind(fullName);
    if (seen == namesSeen.constEnd()) {
        namesSeen.insert(fullName, row);
        // Wipes the mark an earlier check may have left on a name that is now unique. It has to
        // come before the length checks, which may mark the same cell again.
        const auto cell = systemCell(Name, row);
        cell->setBackgroundStyle(ExcelRangeWrapper::FillNone);
        cell->removeComments();
    } else {
        // The hash keeps the first row, so a third copy also points to the first. A lone %2 is
        // filled because arg() takes the lowest marker present.
        const QString msg = QStringLiteral("Имя дублирует имя в строке %2").arg(*seen + 1);
        warningRow(row, 205, msg);
        markSystem(Name, row, msg);
        markUser(Name6, row, msg);
        // Changing any one of the six parts would make the name unique, so all of them are
        // coloured.
        for (int kind = Name1; kind <= Name6; ++kind)
            setUserColour(kind, row, MarkColour);
    }

    // The record fields hold one character less than their sizes (the terminating zero): the
    // warning comes with the first character that would be lost.
    const int parameterLimit = DescribeParameter::lenName() - 1;
    const int inputLimit = DescribeInput::lenName() - 1;
    const int shortLimit = DescribeParameter::lenShortName() - 1;
    if (fullName.size() > parameterLimit) {
        const QString msg = QStringLiteral("Имя параметра слишком длинное, %2").arg(lostCharacters(fullName.size() - parameterLimit));
        warningRow(row, 209, msg);
        markSystem(Name, row, msg);
    }
    if (fullName.size() > inputLimit) {
        const QString msg = QStringLiteral("Имя входа слишком длинное, %3").arg(lostCharacters(fullName.size() - inputLimit));
        warningRow(row, 208, msg);
        markSystem(Name, row, msg);
    }
    // Taken as it stands in the cell, so surrounding or repeated blanks count towards the length.
    const QString shortName = userText(ShortName, row);
    if (shortName.size() > shortLimit) {
        const QString msg =
            QStringLiteral("Короткое имя параметра слишком длинное, %2").arg(lostCharacters(shortName.size() - shortLimit));
        warningRow(row, 210, msg);
        markUser(ShortName, row, msg);
    }

    // Reads back the Type that checkRowOfSource wrote for this row, so that call must come first.
    // A kind that is none of the three gets no further check.
    switch (inputTypeOfKind(systemText(Type, row))) {
    case InputTypeAnalog:
        checkParameterAnalog(row);
        break;
    case InputTypeDiscrete:
        checkParameterDiscrete(row);
        break;
    case InputTypeString:
        checkParameterString(row);
        break;
    default:
        break;
    }
}
