// The workbook import: the first worksheet's rows brought into the chosen module's inputs and
// their parameters, new ids written back into the rows, refused cells filled yellow.
#include "sheet_loader_mfc/model/xldocument.h"
#include "sheet_loader_mfc/model/waitcursor.h"

#include "platform/mfc/qcodepage.h"
#include "runtime/aids/descfinder.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "sheet_loader_mfc/model/commands.h"
#include "sheet_loader_mfc/model/model.h"
#include "sheet_loader_mfc/model/pump.h"
#include "sheet_loader_mfc/model/sheetlayout.h"
#include "widgets/export/tabledocuments.h"

#include <QFile>

#include <cctype>
#include <vector>

namespace sheetloader {

namespace {

#define CP(name, text) constexpr auto name = runtime::detail::cp1251(text)
CP(kStart, u8"Загрузка входов и параметров из таблицы...\r\n");
CP(kHeaderCheck, u8"Проверка корректности заголовка таблицы...\r\n");
CP(kColumnFound, u8"колонка<%s>=%d\r\n");
CP(kColumnMissing, u8"Заголовок таблицы некорректный. Не найдена колонка<%s>.\r\nЗагрузка прервана.\r\n");
CP(kHeaderGood, u8"Заголовок таблицы корректный.\r\n");
CP(kHeaderRefused, u8"Формат документа не соответствует заданному формату! Операция прервана.\r\n");
CP(kRowsKnown, u8"Доступно %d строк.\r\n");
CP(kChanged, u8"Изменил свойства параметра <%s>.\r\n");
CP(kAnalogChanged, u8"<%s>.Изменил свойства аналогового параметра <%s>.\r\n");
CP(kDiscreteChanged, u8"<%s>.Изменил свойства логического параметра <%s>.\r\n");
CP(kEnd, u8"Загрузка входов и параметров из таблицы закончена\r\n.");
// Takes the row number, the word for the kind of id and the id's text, in this order.
CP(kForeignId, u8"Строка %d: %s <%s> не относится к модулю. Строка пропущена.\r\n");
CP(kInputWord, u8"GID входа");
CP(kParameterWord, u8"GID параметра");
#undef CP

// The decimal numbers of a text, in order (a run too long for any id counts as out of range).
std::vector<long long> numbersOf(const CString& text)
{
    std::vector<long long> out;
    // -1 means that no number is open, which keeps a written 0 apart from no digits at all.
    long long value = -1;
    // Runs one step past the end: the zero character there closes a number that ends the text.
    // "Вход 12.1.7" gives 12, 1 and 7.
    for (int i = 0; i <= text.GetLength(); ++i) {
        const char c = i < text.GetLength() ? text[i] : '\0';
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            // Capped after each digit, so a digit run of any length cannot overflow the 64-bit
            // value.
            if (value > 0xFFFFFFFFLL)
                value = 0xFFFFFFFFLL;
        } else if (value >= 0) {
            out.push_back(value);
            value = -1;
        }
    }
    return out;
}

// An id's text parsed by the id's own rules, refused when a number of it does not fit its part
// (the parse would wrap "Вход 300.1.1" into another complex): the numbers of the text must be
// those of the id's own text form.
template <class Id>
bool parseStrict(const CString& text, Id& id)
{
    // The id is assigned even when the text is then refused, so a caller may use it only after
    // true. For "Вход 300.1.1" the one-byte complex keeps 44, the comparison meets 300 against 44,
    // and the text is refused. A text without digits passes, which is why loadRows tests IsEmpty
    // separately.
    id = text.GetString();
    CString back;
    id.String(back);
    const std::vector<long long> given = numbersOf(text);
    const std::vector<long long> parsed = numbersOf(back);
    // A part the text did not give stays empty and is not written back: compare what both have.
    for (std::size_t i = 0; i < given.size(); ++i)
        if (i >= parsed.size() || given[i] != parsed[i])
            return false;
    return true;
}

} // namespace

void XlDocument::loadWorkbook(const CString& path)
{
    // The whole run under the wait cursor, restored on every way out.
    const WaitCursor wait;
    if (!m_app.open(path))
        return;
    m_opened = true;
    m_app.setVisible(true);
    m_worksheet = m_app.worksheet(0);
    PumpRun run;
    try {
        loadRows();
    } catch (const excelauto::Error& e) {
        // The run goes on to the save after an error. Rows handled before it have already changed
        // the model and had their new ids written into the sheet; if these were lost, the next
        // load would create the same inputs and parameters again.
        reportComError(e);
    }
    m_worksheet.reset();
    // With a staged path the workbook is saved there in the Open XML format; otherwise it is saved
    // in place.
    if (m_staged.empty()) {
        m_app.save();
    } else {
        try {
            // Has its own catch, so a failed save is reported and the workbook is still made
            // visible below.
            m_app.workbook()->saveAs(QFile::decodeName(QByteArray::fromStdString(m_staged)), excelauto::xlOpenXMLWorkbook);
        } catch (const excelauto::Error& e) {
            reportComError(e);
        }
    }
    m_app.setVisible(true);
}

bool XlDocument::checkHeader()
{
    log(kHeaderCheck.data());
    columnMap.clear();
    showAllColumns();
    const int last = lastUsedColumn();
    // Columns are recognised by the key in the second row, so they may stand in any order, and a
    // column with an unknown key is passed over. lastUsedColumn is an exclusive bound here.
    for (int c = 0; c < last; ++c) {
        const CString key = readText(c, 1);
        for (int k = 0; k < ColumnCount; ++k)
            if (key == columnKey(k)) {
                mapColumn(columnKey(k), c);
                break;
            }
    }
    // The options column is the one column that may be missing: it is added behind the last used
    // one, with both header rows, and mapped at once so that the check below finds it.
    if (columnOf(ColParams) < 0) {
        const int p = lastUsedColumn();
        writeText(p, 0, columnDescription(ColParams));
        writeText(p, 1, columnKey(ColParams));
        mapColumn(columnKey(ColParams), p);
        formatHeader(CellAddress(p, 0), CellAddress(p, 1));
    }
    // Logs the place of each column and stops at the first one missing, so the log names one
    // missing column per run. False leaves the rows unread.
    for (int k = 0; k < ColumnCount; ++k) {
        CString text;
        if (columnOf(k) >= 0) {
            text.Format(kColumnFound.data(), columnKey(k), columnOf(k));
            log(text);
        } else {
            text.Format(kColumnMissing.data(), columnKey(k));
            log(text);
            return false;
        }
    }
    log(kHeaderGood.data());
    return true;
}

void XlDocument::loadRows()
{
    log(kStart.data());
    if (!checkHeader()) {
        log(kHeaderRefused.data());
        return;
    }
    // An exclusive bound: with 5 used rows, rows 2, 3 and 4 are loaded after the two header rows.
    const int n = lastUsedRow();
    {
        CmdProgressBorders cmd(0, n);
        m_model->Notify(nullptr, &cmd);
    }
    CString text;
    text.Format(kRowsKnown.data(), n);
    log(text);
    for (int r = 2; r < n; ++r) {
        const CString inputText = textOf(ColGidInput, r);
        const CString parameterText = textOf(ColGidParam, r);
        CGID_Input inputId;
        CGID_Par parameterId;
        const bool noParam = parameterText == "no_param";
        bool foreign = false;
        // An empty id passes, since it asks for a new input. The parameter is checked even when
        // the input was refused, so that both bad cells are marked in one run.
        if (!parseStrict(inputText, inputId) || (!inputId.IsEmpty() && !m_model->ownsInput(inputId))) {
            markCell(columnOf(ColGidInput), r);
            // Rows count from 0 in the code and from 1 in the sheet, so r = 2 is reported as row
            // 3. The cell's text is cut to 64 characters to keep the message short.
            text.Format(kForeignId.data(), r + 1, kInputWord.data(), inputText.Left(64).GetString());
            log(text);
            foreign = true;
        }
        if (!noParam && (!parseStrict(parameterText, parameterId) ||
                         (!parameterId.IsEmpty() && !m_model->mayTakeParameter(parameterId)))) {
            markCell(columnOf(ColGidParam), r);
            text.Format(kForeignId.data(), r + 1, kParameterWord.data(), parameterText.Left(64).GetString());
            log(text);
            foreign = true;
        }
        if (!foreign) {
            // Taken before the row touches the model, so that markRefusals can tell this row's
            // refusals from earlier ones.
            const unsigned refusals = m_model->refusalCount();
            // The two ids choose the work. "no_param" creates or updates the input with an empty
            // parameter id. Otherwise an empty input id creates an input, together with a
            // parameter if that id is empty too; an input id alone creates the parameter, and two
            // ids update both.
            if (noParam) {
                if (inputId.IsEmpty())
                    createInputRow(r, CGID_Par());
                else
                    updateRow(r, inputId, CGID_Par());
            } else if (inputId.IsEmpty()) {
                if (!parameterId.IsEmpty())
                    createInputRow(r, parameterId);
                else
                    createInputAndParameterRow(r);
            } else if (parameterId.IsEmpty()) {
                createParameterRow(r, inputId);
            } else {
                updateRow(r, inputId, parameterId);
            }
            markRefusals(r, refusals);
        }
        // Sent for refused rows as well, so the bar keeps pace with the rows read.
        CmdProgressStep step;
        m_model->Notify(nullptr, &step);
    }
    fit();
    {
        CmdProgressEnd end;
        m_model->Notify(nullptr, &end);
    }
    log(kEnd.data());
}

void XlDocument::markRefusals(int row, unsigned before)
{
    // The count does not say which value was refused, so the name cell stands for the whole row,
    // marked once however many refusals there were.
    if (m_model->refusalCount() != before)
        markCell(columnOf(ColName), row);
}

bool XlDocument::typeCheck(int row, int& type)
{
    // Callers run this before they create or change anything, so a row of unknown type leaves the
    // model as it was.
    type = inputTypeCode(textOf(ColType, row));
    if (type != kInputNeither)
        return true;
    const CellAddress cell(columnOf(ColType), row);
    // Replaces what the cell held, so the original text is gone from the sheet once it is saved.
    writeCell(cell, excelauto::Value::ofText(QStringLiteral("???")));
    markCell(cell, kMarkColor);
    return false;
}

bool XlDocument::rangeCheck(int row, float& minValue, float& maxValue)
{
    minValue = readNumber(columnOf(ColValueMin), row);
    maxValue = readNumber(columnOf(ColValueMax), row);
    // The tests do not stop at the first failure, so one load marks all the range cells that need
    // attention.
    bool bad = false;
    // Emptiness is tested on the text because the number alone cannot tell an empty cell from a
    // written one.
    if (textOf(ColValueMin, row).IsEmpty()) {
        markCell(columnOf(ColValueMin), row);
        bad = true;
    }
    if (textOf(ColValueMax, row).IsEmpty()) {
        markCell(columnOf(ColValueMax), row);
        bad = true;
    }
    // A range without width is refused: 5 and 5 marks both cells.
    if (minValue == maxValue) {
        markCell(columnOf(ColValueMin), row);
        markCell(columnOf(ColValueMax), row);
        bad = true;
    }
    return !bad;
}

void XlDocument::readAnalog(int row, AnalogValues& v)
{
    v.precision = readInteger(columnOf(ColValuePresition), row);
    // Cleared first because the bits are then added one by one: HH and L alone give 4 + 2 = 6. The
    // bits must stay those that writeRows tests.
    v.activeBorders = 0;
    if (readBorder(columnOf(ColHHAlarm), row, v.borderHH))
        v.activeBorders |= 4;
    if (readBorder(columnOf(ColHAlarm), row, v.borderH))
        v.activeBorders |= 8;
    if (readBorder(columnOf(ColLAlarm), row, v.borderL))
        v.activeBorders |= 2;
    if (readBorder(columnOf(ColLLAlarm), row, v.borderLL))
        v.activeBorders |= 1;
}

void XlDocument::readDiscrete(int row, DiscreteValues& v)
{
    v.caption0 = textOf(ColValue0, row);
    v.code0 = statusCode(textOf(ColStatus0, row));
    v.caption1 = textOf(ColValue1, row);
    v.code1 = statusCode(textOf(ColStatus1, row));
}

// Leaves actionText unset; callers that need it read the action column themselves.
InputTexts XlDocument::readInputTexts(int row)
{
    InputTexts t;
    t.name = textOf(ColName, row);
    t.options = textOf(ColParams, row);
    // The database-name column fills extAddress and the address column extName, the same pairing
    // the export writes.
    t.extAddress = textOf(ColPlcNameInDB, row);
    t.extName = textOf(ColPlcAddress, row);
    t.extType = textOf(ColPlcType, row);
    return t;
}

void XlDocument::updateRow(int row, const CGID_Input& inputId, const CGID_Par& parameterId)
{
    bool inputFound = false;
    bool parameterFound = false;
    {
        CDescFinderBase finder;
        // Only the answer is kept, not the record, and each finder ends with its block before the
        // model is changed. An input that is not found marks its cell but does not stop the row: a
        // parameter that is found is still updated.
        inputFound = !inputId.IsEmpty() && finder.FindInput(inputId);
        if (!inputFound)
            markCell(columnOf(ColGidInput), row);
    }
    {
        CDescFinderBase finder;
        parameterFound = !parameterId.IsEmpty() && finder.FindParameter(parameterId);
        if (!parameterFound)
            markCell(columnOf(ColGidParam), row);
    }
    int type = 0;
    if (!typeCheck(row, type))
        return;
    InputTexts t = readInputTexts(row);
    const CString shortName = textOf(ColShortName, row);
    const CString units = textOf(ColValueUnits, row);
    bool changed = false;
    if (type == kInputAnalog) {
        AnalogValues v;
        // A bad range returns before the input is touched, so neither record nor their binding
        // changes.
        if (!rangeCheck(row, v.minValue, v.maxValue))
            return;
        readAnalog(row, v);
        if (inputFound)
            changed = m_model->updateInput(inputId, kInputAnalog, t);
        if (parameterFound)
            changed |= m_model->updateAnalogParameter(parameterId, t.name, shortName, units, v);
    } else {
        DiscreteValues v;
        readDiscrete(row, v);
        t.actionText = textOf(ColTypeLogicInput, row);
        if (inputFound)
            changed = m_model->updateInput(inputId, kInputDiscrete, t);
        if (parameterFound)
            changed |= m_model->updateDiscreteParameter(parameterId, t.name, shortName, units, v);
    }
    // The |= always makes the call, even when changed is already true; || in its place would skip
    // the binding after a successful update. The message below is then logged once for the row,
    // whichever of the calls changed something.
    changed |= m_model->bindInputParameter(inputId, parameterId);
    if (changed) {
        CString text;
        text.Format(kChanged.data(), t.name.GetString());
        log(text);
    }
}

void XlDocument::createInputRow(int row, const CGID_Par& parameterId)
{
    int type = 0;
    if (!typeCheck(row, type))
        return;
    if (type == kInputAnalog) {
        // The two numbers are not used here. updateRow makes the same check, but only after the
        // input exists; checking first keeps a bad range from leaving a new input with its row
        // half done.
        float minValue = 0, maxValue = 0;
        if (!rangeCheck(row, minValue, maxValue))
            return;
    }
    InputTexts t = readInputTexts(row);
    t.actionText = textOf(ColTypeLogicInput, row);
    const CGID_Input id = m_model->createInput(type, t);
    if (id.IsEmpty())
        return;
    // Written before the update, so that the id is in the sheet even if the update stops early,
    // and the next load updates this input instead of creating another.
    writeInputId(id, CellAddress(columnOf(ColGidInput), row));
    // Reads the row again and carries out the parameter's update and the binding.
    updateRow(row, id, parameterId);
}

void XlDocument::createInputAndParameterRow(int row)
{
    int type = 0;
    if (!typeCheck(row, type))
        return;
    InputTexts t = readInputTexts(row);
    const CString shortName = textOf(ColShortName, row);
    const CString units = textOf(ColValueUnits, row);
    CGID_Input inputId;
    CGID_Par parameterId;
    if (type == kInputAnalog) {
        AnalogValues v;
        // Checked before either record is created, so a bad range creates neither.
        if (!rangeCheck(row, v.minValue, v.maxValue))
            return;
        readAnalog(row, v);
        inputId = m_model->createInput(kInputAnalog, t);
        parameterId = m_model->createAnalogParameter(t.name, shortName, units, v);
    } else {
        DiscreteValues v;
        readDiscrete(row, v);
        t.actionText = textOf(ColTypeLogicInput, row);
        inputId = m_model->createInput(kInputDiscrete, t);
        parameterId = m_model->createDiscreteParameter(t.name, shortName, units, v);
    }
    // Each id is written only if its record was created: when one creation fails, the other's id
    // still reaches the sheet.
    if (!inputId.IsEmpty())
        writeInputId(inputId, CellAddress(columnOf(ColGidInput), row));
    if (!parameterId.IsEmpty())
        writeParameterId(parameterId, CellAddress(columnOf(ColGidParam), row));
    m_model->bindInputParameter(inputId, parameterId);
}

// The input gets only the new binding; its own texts are not updated from the row.
void XlDocument::createParameterRow(int row, const CGID_Input& inputId)
{
    int type = 0;
    if (!typeCheck(row, type))
        return;
    const CString name = textOf(ColName, row);
    const CString shortName = textOf(ColShortName, row);
    const CString units = textOf(ColValueUnits, row);
    CString text, idText;
    if (type == kInputAnalog) {
        AnalogValues v;
        if (!rangeCheck(row, v.minValue, v.maxValue))
            return;
        readAnalog(row, v);
        const CGID_Par p = m_model->createAnalogParameter(name, shortName, units, v);
        // Returns before the binding, so a failed creation leaves the input bound as it was.
        if (p.IsEmpty())
            return;
        writeParameterId(p, CellAddress(columnOf(ColGidParam), row));
        // Repeats the values just given to the creation and logs only when the model reports a
        // change; the binding below does not depend on the answer.
        if (m_model->updateAnalogParameter(p, name, shortName, units, v)) {
            text.Format(kAnalogChanged.data(), p.String(idText).GetString(), name.GetString());
            log(text);
        }
        m_model->bindInputParameter(inputId, p);
    } else {
        DiscreteValues v;
        readDiscrete(row, v);
        // Runs in the same order as the analog branch, create, write the id, update, bind, but
        // without a range to check.
        const CGID_Par p = m_model->createDiscreteParameter(name, shortName, units, v);
        if (p.IsEmpty())
            return;
        writeParameterId(p, CellAddress(columnOf(ColGidParam), row));
        if (m_model->updateDiscreteParameter(p, name, shortName, units, v)) {
            text.Format(kDiscreteChanged.data(), p.String(idText).GetString(), name.GetString());
            log(text);
        }
        m_model->bindInputParameter(inputId, p);
    }
}

} // namespace sheetloader
