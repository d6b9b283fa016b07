// Older ".xls" workbooks: sheet names and values through libfreexl, into a new workbook that
// can be saved as ".xlsx".
#include "platform/xlsx/book_p.h"

#include <freexl.h>

namespace xlsx {

namespace {

struct Handle {
    const void* h = nullptr;
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
};

std::string freexlError(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND: return "the file is not found";
    case FREEXL_INSUFFICIENT_MEMORY: return "the workbook needs more memory than there is";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "not an .xls workbook (encrypted, or another kind of compound file)";
    case FREEXL_CRAFTED_FILE: return "a severely damaged .xls workbook";
    default: return "a damaged .xls workbook (code " + std::to_string(rc) + ")";
    }
}

} // namespace

void Book::loadXls(const QString& path)
{
    createEmpty();
    const std::string p = path.toStdString();
    Handle h;
    int rc = freexl_open(p.c_str(), &h.h);
    if (rc != FREEXL_OK)
        throw Error(freexlError(rc), p);
    unsigned int count = 0;
    rc = freexl_get_info(h.h, FREEXL_BIFF_SHEET_COUNT, &count);
    if (rc != FREEXL_OK)
        throw Error(freexlError(rc), p);
    if (count == 0)
        throw Error("the .xls workbook has no sheets", p);
    if (count > 4096)
        throw Error("the .xls workbook claims too many sheets", p);
    for (unsigned short i = 0; i < count; ++i) {
        const char* name = nullptr;
        rc = freexl_get_worksheet_name(h.h, i, &name);
        if (rc != FREEXL_OK || !name)
            throw Error(freexlError(rc), p);
        SheetData& s = addSheet(QString::fromUtf8(name));
        rc = freexl_select_active_worksheet(h.h, i);
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (rc == FREEXL_OK)
            rc = freexl_worksheet_dimensions(h.h, &rows, &cols);
        if (rc != FREEXL_OK)
            throw Error(freexlError(rc), p, toStd(s.name));
        if (rows > unsigned(kMaxRows) || cols > kMaxColumns)
            throw Error("the .xls sheet claims more rows or columns than a sheet has", p, toStd(s.name));
        Sheet sheet(shared_from_this(), s.id);
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h.h, r, c, &v) != FREEXL_OK)
                    throw Error("a cell of the .xls sheet cannot be read", p, cellName(int(r) + 1, c + 1));
                const int row = int(r) + 1, col = c + 1;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    sheet.setNumber(row, col, v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    sheet.setNumber(row, col, v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    sheet.setText(row, col, v.value.text_value ? v.value.text_value : "");
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: {
                    const std::string text = v.value.text_value ? v.value.text_value : "";
                    const std::optional<double> serial = serialFromIso(text, false);
                    if (!serial)
                        throw Error("a bad date \"" + text + "\" in the .xls sheet", p, cellName(row, col));
                    sheet.setDate(row, col, *serial,
                                  v.type == FREEXL_CELL_DATE ? "yyyy-mm-dd"
                                  : v.type == FREEXL_CELL_TIME ? "h:mm:ss" : "yyyy-mm-dd h:mm:ss");
                    break;
                }
                default:
                    break;
                }
            }
    }
    isNew = true;
    fromXls = true;
}

} // namespace xlsx
