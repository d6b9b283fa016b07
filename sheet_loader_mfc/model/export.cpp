// The workbook export: the chosen module's inputs, each with its bound parameter, written into
// the first worksheet of a new (or reused) workbook in the loader's layout.
#include "sheet_loader_mfc/model/xldocument.h"
#include "sheet_loader_mfc/model/waitcursor.h"

#include "dataserver/store/ulvolistofitems.h"
#include "platform/mfc/qcodepage.h"
#include "platform/win/paths.h"
#include "runtime/aids/descfinder.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "sheet_loader_mfc/model/commands.h"
#include "sheet_loader_mfc/model/model.h"
#include "sheet_loader_mfc/model/pump.h"
#include "sheet_loader_mfc/model/sheetlayout.h"
#include "widgets/export/tabledocuments.h"

#include <cstring>

namespace sheetloader {

namespace {

// Each text becomes a compile-time CP1251 constant. Those with %s are patterns for
// CString::Format, so their placeholders must match the arguments at the place of use.
#define CP(name, text) constexpr auto name = runtime::detail::cp1251(text)
CP(kBook, u8"Книгу <%s>");
CP(kMade, u8" создал...\r\n");
CP(kHeader, u8"Заголовок таблицы");
CP(kFilled, u8" заполнил...\r\n");
CP(kParameter, u8"Параметр <%s>");
CP(kWritten, u8" записал...\r\n");
CP(kRowsDone, u8"Запись входов и параметров из таблицы закончена\r\n.");
CP(kDone, u8"Создание таблицы закончил...\r\n");
#undef CP

// Turns a fixed-size record field into a string; the length is bounded by the array because a full
// field carries no terminating zero.
template <std::size_t N>
CString fieldText(const char (&field)[N])
{
    return CString(field, static_cast<int>(strnlen(field, N)));
}

// Owns one blank record of the given kind and releases it on every way out of the scope, including
// the early continue and an excelauto::Error. Copying is forbidden because two owners would
// release the same record twice. The record may be null, which is tested before use.
struct Copy {
    explicit Copy(EInterface kind) : record(CDescribe::CreateDescribe(kind)) {}
    ~Copy() { CDescribe::ReleaseDescribe(record); }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    CDescribe* record;
};

} // namespace

void XlDocument::exportWorkbook(const CString& path)
{
    const WaitCursor wait;
    // Must be asked before saveAs, which puts a file at this path and would make every workbook
    // look reused.
    const bool reused = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    if (!m_app.saveAs(path))
        return;
    m_app.setVisible(false);
    CString text;
    text.Format(kBook.data(), path.GetString());
    log(text);
    m_app.ensureWorksheetCount(1);
    m_worksheet = m_app.worksheet(0);
    log(kMade.data());
    PumpRun run;
    try {
        // A reused workbook's first sheet is emptied first: rows of inputs that are gone would
        // otherwise stay below the new ones and load back.
        if (reused && m_worksheet)
            m_worksheet->deleteCells();
        writeRows();
    } catch (const excelauto::Error& e) {
        // An error ends the writing but not the export: the rows written so far are still saved
        // and the workbook is shown again.
        reportComError(e);
    }
    // The sheet is let go before the workbook is saved.
    m_worksheet.reset();
    m_app.save();
    m_app.setVisible(true);
    log(kDone.data());
}

void XlDocument::writeHeader()
{
    log(kHeader.data());
    // The map is rebuilt along with the header because writeRows finds its cells through columnOf.
    // Here column i simply holds key i; after an import the order may have been another.
    columnMap.clear();
    for (int i = 0; i < ColumnCount; ++i) {
        writeText(i, 0, columnDescription(i));
        // The second row holds the keys by which checkHeader recognises the columns on import; the
        // first row is the description for the reader.
        writeText(i, 1, columnKey(i));
        mapColumn(columnKey(i), i);
    }
    formatHeader(CellAddress(0, 0), CellAddress(ColumnCount - 1, 1));
    log(kFilled.data());
}

void XlDocument::writeRows()
{
    writeHeader();
    // Without a list n stays 0, and the sheet gets its header and no rows.
    IUlvoListOfItems* list = m_model->inputs.m_pList;
    int n = 0;
    if (list)
        list->GetCount(&n);
    {
        CmdProgressBorders cmd(0, n);
        m_model->Notify(nullptr, &cmd);
    }
    // Rows 0 and 1 are the header. The row number is kept apart from the list index and grows only
    // after a row is written, so skipped items leave no gaps: if item 1 of three is skipped, items
    // 0 and 2 go to rows 2 and 3.
    int r = 2;
    for (int i = 0; list && i < n; ++i) {
        CDescribe* record = nullptr;
        // An item whose record is gone is skipped, not taken for the end of the list.
        if (list->GetAt(i, &record) != 0 || !record || record->typeDescribe != IDI_EDescribeOfInput)
            continue;
        // The records are read as copies taken under the data server's lock.
        Copy inputCopy(IDI_EDescribeOfInput);
        // CopyCurrent copies the item the list stands on, so MoveTo has to come first. A failure
        // of either skips the item before anything is written in its row.
        CDescribe* current = nullptr;
        if (!inputCopy.record || list->MoveTo(i, &current) != 0 || list->CopyCurrent(inputCopy.record) != 0)
            continue;
        const CDescribeOfInput& input = *static_cast<const CDescribeOfInput*>(inputCopy.record);
        CString text;
        const CString inputName = fieldText(input.name);
        text.Format(kParameter.data(), inputName.GetString());
        log(text);
        CString idText;
        writeText(columnOf(ColType), r, inputTypeText(input));
        writeText(columnOf(ColParams), r, fieldText(input.options));
        writeText(columnOf(ColGidInput), r, input.gid.String(idText));
        // The address column takes extName and the database-name column takes extAddress.
        // readInputTexts pairs them the same way, so changing one side alone would swap the two
        // values on a round trip.
        writeText(columnOf(ColPlcAddress), r, fieldText(input.extName));
        writeText(columnOf(ColPlcNameInDB), r, fieldText(input.extAddress));
        writeText(columnOf(ColPlcType), r, fieldText(input.extType));

        CDescFinderBase finder;
        // The found record is used only to check its type and as the source of the copy; the cells
        // are filled from the copy.
        const CDescribeOfParameter* live = input.gidParameter.IsEmpty() ? nullptr : finder.FindParameter(input.gidParameter);
        Copy parameterCopy(IDI_EDescribeOfParameter);
        const bool found = live && live->typeDescribe == IDI_EDescribeOfParameter && m_model->copyOf(live, parameterCopy.record);
        if (found) {
            const CDescribeOfParameter& p = *static_cast<const CDescribeOfParameter*>(parameterCopy.record);
            writeText(columnOf(ColName), r, fieldText(p.name));
            writeText(columnOf(ColShortName), r, fieldText(p.shortName));
            writeParameterId(p.gid, CellAddress(columnOf(ColGidParam), r));
            // A parameter that is neither analog nor discrete gets just its names and id.
            if (p.type == kParameterAnalog) {
                const CPropertyAnalogParameter& a = p.propertyAnalog;
                writeText(columnOf(ColValueUnits), r, fieldText(p.units));
                writeCell(CellAddress(columnOf(ColValuePresition), r), excelauto::Value::ofNumber(a.precision));
                // The value range goes out too: a sheet without it would load back refused.
                writeCell(CellAddress(columnOf(ColValueMin), r), excelauto::Value::ofFloat(a.minViewport));
                writeCell(CellAddress(columnOf(ColValueMax), r), excelauto::Value::ofFloat(a.maxViewport));
                // Pairs each border's column with its bit in activeBorders; readAnalog sets the
                // same bits. With activeBorders 12 (8 + 4) the H and HH cells get numbers, and the
                // L and LL cells are emptied.
                const struct {
                    int column;
                    std::uint32_t bit;
                    float value;
                } borders[] = {{ColHHAlarm, 4, a.borderHH}, {ColHAlarm, 8, a.borderH}, {ColLAlarm, 2, a.borderL}, {ColLLAlarm, 1, a.borderLL}};
                for (const auto& b : borders) {
                    const CellAddress cell(columnOf(b.column), r);
                    if (a.activeBorders & b.bit)
                        writeCell(cell, excelauto::Value::ofFloat(b.value));
                    else
                        writeCell(cell, excelauto::Value::ofText(QString()));
                }
            } else if (p.type == kParameterDiscrete) {
                // The import gives a discrete parameter the units of its row too: a sheet
                // without them would take the units away when it loads back.
                writeText(columnOf(ColValueUnits), r, fieldText(p.units));
                const CPropertyLogicParameter& l = p.propertyLogic;
                writeText(columnOf(ColValue0), r, l.Caption(0));
                // Only the low five bits of the state select the status text: a state of 0x23 is
                // looked up as 3.
                writeText(columnOf(ColStatus0), r, statusText(l.items[0].state & 0x1F));
                writeText(columnOf(ColValue1), r, l.Caption(1));
                writeText(columnOf(ColStatus1), r, statusText(l.items[1].state & 0x1F));
                // The action belongs to the input record, although it is written only in the row
                // of a discrete parameter.
                writeText(columnOf(ColTypeLogicInput), r, actionText(static_cast<int>(input.typeAction)));
            }
        } else {
            // The import compares with exactly this word and then creates no parameter, whereas an
            // empty cell would ask for a new one. The branch also serves an input whose parameter
            // could not be found or copied, so the names come from the input.
            writeText(columnOf(ColGidParam), r, "no_param");
            writeText(columnOf(ColName), r, inputName);
            writeText(columnOf(ColShortName), r, inputName);
        }
        log(kWritten.data());
        CmdProgressStep step;
        m_model->Notify(nullptr, &step);
        ++r;
    }
    fit();
    log(kRowsDone.data());
    CmdProgressEnd end;
    m_model->Notify(nullptr, &end);
}

} // namespace sheetloader
