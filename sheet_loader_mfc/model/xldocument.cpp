/*
 * Gives the import and the export their access to single cells, on top of the automation wrapper.
 * Reads and writes go through range(), which checks the indexes and takes the worksheet from
 * sheet(), so a missing column or worksheet surfaces as an excelauto::Error. Texts cross between
 * Windows-1251 and QString here. setWorksheet must come before any cell access, and columnMap must
 * be filled before a column is looked up by its key.
 */
#include "sheet_loader_mfc/model/xldocument.h"

#include "platform/mfc/qcodepage.h"
#include "sheet_loader_mfc/model/model.h"
#include "sheet_loader_mfc/model/pump.h"
#include "sheet_loader_mfc/model/sheetlayout.h"
#include "widgets/export/tabledocuments.h"

#include <QLocale>

#include <cmath>

namespace sheetloader {

XlDocument::XlDocument(Model* model) : m_model(model) {}

XlDocument::~XlDocument()
{
    columnMap.clear();
    m_worksheet.reset();
    m_app.release();
}

int XlDocument::columnOf(int k) const
{
    // A key the header row did not have gives -1, which range() refuses and markCell() ignores.
    auto it = columnMap.find(columnKey(k));
    return it == columnMap.end() ? -1 : it->second;
}

excelauto::Worksheet XlDocument::sheet() const
{
    if (!m_worksheet)
        throw excelauto::Error(excelauto::E_FAILED, QStringLiteral("Нет рабочего листа"));
    return *m_worksheet;
}

excelauto::Range XlDocument::range(const CellAddress& cell) const { return sheet().range(cell.address()); }

excelauto::Range XlDocument::range(int column, int row) const
{
    // An absent column arrives here as -1 from columnOf, so reading it through textOf throws
    // instead of forming a bad address.
    if (column < 0 || row < 0)
        throw excelauto::Error(excelauto::E_FAILED, QStringLiteral("Нет такой колонки"));
    return range(CellAddress(column, row));
}

excelauto::Value XlDocument::readCell(int column, int row) const { return range(column, row).cellValue(); }

void XlDocument::writeCell(const CellAddress& cell, const excelauto::Value& value) { range(cell).setCellValue(value); }

void XlDocument::writeText(int column, int row, const CString& text)
{
    writeCell(CellAddress(column, row), excelauto::Value::ofText(cp1251::toQString(text.view())));
}

void XlDocument::markCell(const CellAddress& cell, DWORD color) { range(cell).setInteriorColor(color); }

void XlDocument::markCell(int column, int row)
{
    // Unlike a read or a write, marking an absent column does nothing, so callers can pass
    // columnOf's result unchecked.
    if (column >= 0)
        markCell(CellAddress(column, row), kMarkColor);
}

void XlDocument::writeInputId(const CGID_Input& id, const CellAddress& cell)
{
    CString text;
    id.String(text);
    writeCell(cell, excelauto::Value::ofText(cp1251::toQString(text.view())));
}

void XlDocument::writeParameterId(const CGID_Par& id, const CellAddress& cell)
{
    range(cell).setNumberFormat(QStringLiteral("@"));
    CString text;
    id.String(text);
    writeCell(cell, excelauto::Value::ofText(cp1251::toQString(text.view())));
}

CString XlDocument::readText(int column, int row) const
{
    return CString(cp1251::fromQString(excelauto::toText(readCell(column, row))));
}

namespace {

// The key of the column table mapped to a 0-based column, or empty.
std::string keyOfColumn(const std::map<std::string, int>& columnMap, int column)
{
    // The map is ordered by key, so if two keys share a column the alphabetically first is
    // returned.
    for (const auto& [key, c] : columnMap)
        if (c == column)
            return key;
    return {};
}

} // namespace

// A value that does not convert ends the run: the report names the row the spreadsheet shows,
// the column's key and the cell, so that the engineer finds the cell to mend.
template <class Convert>
auto XlDocument::convertCell(int column, int row, Convert convert) const
{
    // Read outside the try: a failed automation call keeps its own description, and only a failed
    // conversion gets the cell's place put before it.
    const excelauto::Value value = readCell(column, row);
    try {
        return convert(value);
    } catch (const excelauto::Error& e) {
        const std::string key = keyOfColumn(columnMap, column);
        // Row index 4 in the column mapped from plcType starts the text with "Строка 5, колонка
        // plcType"; a column without a key is shown by its 1-based number instead.
        const QString where = QStringLiteral("Строка %1, колонка %2 (%3): ")
                                  .arg(row + 1)
                                  .arg(key.empty() ? QString::number(column + 1) : QString::fromLatin1(key.c_str()))
                                  .arg(CellAddress(column, row).address());
        throw excelauto::Error(e.code(), where + e.description());
    }
}

float XlDocument::readNumber(int column, int row) const
{
    return convertCell(column, row, [](const excelauto::Value& v) { return excelauto::toFloat(v); });
}

std::int32_t XlDocument::readInteger(int column, int row) const
{
    return convertCell(column, row, [](const excelauto::Value& v) { return excelauto::toInt(v); });
}

bool XlDocument::readBorder(int column, int row, float& value) const
{
    const QString text = excelauto::toText(readCell(column, row)).trimmed();
    if (text.isEmpty())
        return false;
    // The system locale's form first; then the C form and the other decimal separator, so that a
    // sheet made under another locale keeps its borders instead of losing them silently.
    bool ok = false;
    float v = QLocale::system().toFloat(text, &ok);
    if (!ok)
        v = QLocale::c().toFloat(text, &ok);
    // Reached by "12,5" when the system locale uses a point: both earlier attempts fail, the comma
    // becomes a point and 12.5 is read. A text with a point as well, such as "1.234,5", is not
    // rewritten, because the comma's role would be a guess.
    if (!ok && text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        v = QLocale::c().toFloat(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    // QLocale also accepts texts such as "inf" and "nan", which cannot serve as a border. On false
    // the caller's value stays untouched.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

int XlDocument::lastUsedRow() const { return sheet().lastUsedRow(); }

int XlDocument::lastUsedColumn() const { return sheet().lastUsedColumn(); }

void XlDocument::showAllColumns() { sheet().showAllColumns(); }

void XlDocument::fit()
{
    excelauto::Worksheet ws = sheet();
    // Columns go first because the height of a row with wrapped text depends on the column widths.
    ws.autoFitColumns();
    ws.autoFitRows();
}

void XlDocument::formatHeader(const CellAddress& first, const CellAddress& last)
{
    excelauto::Range block = sheet().range(first.address(), last.address());
    block.setVerticalAlignment(excelauto::xlCenter);
    block.setHorizontalAlignment(excelauto::xlCenter);
    block.setWrapText(true);
    block.setBorders(excelauto::xlContinuous, excelauto::xlThin, excelauto::xlColorIndexAutomatic);
}

void XlDocument::log(const CString& text)
{
    // Without a model the text is dropped but the queue is still pumped. The result of
    // pumpMessages is ignored, so a quit met here does not stop the caller's work.
    if (m_model)
        m_model->info(text);
    pumpMessages();
}

void XlDocument::log(const char* text) { log(CString(text)); }

} // namespace sheetloader
