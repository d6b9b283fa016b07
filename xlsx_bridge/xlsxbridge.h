#pragma once
// The workbook wrapper: six small classes over the xlsx engine through which the workbook loader
// and the table export read and write workbooks.
//
// Texts: every text argument and result is 8-bit Windows-1251 (whatever the process's locale);
// characters Windows-1251 lacks come back as '?'. Cells the caller never writes keep their full
// text in the file. File names are Windows-1251 too and follow the platform's path rule
// (platform/win/paths.h); on disk they are UTF-8.
//
// Numbering: rows, columns and sheet positions count from 1. Addresses are "B3", "B2:D10",
// "B:B", "5:5", each part with "$" allowed.
//
// Ownership: children come back as std::shared_ptr, new on every call; two calls for the same
// cell give two wrappers over the same cell. A child does not keep its package alive: once the
// ExcelPackageWrapper is destroyed, every call of a child throws.
//
// Failures: every failure (a file that cannot be read or written, a damaged or hostile
// workbook, a sheet position or name that does not exist, a bad sheet name, a malformed
// address, a row or column outside the sheet, a colour component outside 0 to 255) throws
// xlsx::Error, a std::runtime_error whose what() tells the cause. No half-made object is left.
//
// Threads: one package and its children are used by one thread at a time; different packages
// may be used on different threads at once. Nothing is shared between packages.
//
//   ExcelPackageWrapper package("/data/export.xlsx");   // a missing file starts empty
//   auto sheets = package.Workbook()->Worksheets();
//   auto sheet = sheets->Count() ? sheets->Item(1) : sheets->Add("\xC7\xE0\xEA\xEB\xE0\xE4\xEA\xE0 1");
//   sheet->cells("A1")->setValue(std::string("\xB9"));
//   package.Save();
#include "xlsx_bridge/xlsxbridge_api.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ExcelPackageWrapperPrivate;
class ExcelWorkbookWrapperPrivate;
class ExcelWorksheetsWrapperPrivate;
class ExcelWorksheetWrapperPrivate;
class ExcelRangeWrapperPrivate;
class ExcelStyleWrapperPrivate;

class ExcelWorkbookWrapper;
class ExcelWorksheetsWrapper;
class ExcelWorksheetWrapper;
class ExcelRangeWrapper;

class XLSXBRIDGE_API ExcelPackageWrapper {
public:
    // Opens the workbook of that file: an existing file is read (".xlsx", or ".xls" which can
    // then only be saved with SaveAs under an ".xlsx" name); a missing file gives a new empty
    // package that Save writes under that name. An existing file that is empty, damaged, no
    // workbook, a folder or anything but a regular file throws.
    explicit ExcelPackageWrapper(const std::string& fileName);
    // Drops every unsaved change; the file is untouched.
    ~ExcelPackageWrapper();
    ExcelPackageWrapper(const ExcelPackageWrapper&) = delete;
    ExcelPackageWrapper& operator=(const ExcelPackageWrapper&) = delete;

    // Writes the package to its file: to a temporary file beside it, then renamed over it (the
    // file's mode is kept); a failed save leaves the old file whole.
    void Save();
    void SaveAs(const std::string& fileName);
    // SaveAs with rows of the worksheet at `sheetPosition` (from 1) going to the file as they
    // come, for tables too large to hold: `nextRow` fills the texts of the next row (from column
    // A; cleared before each call) and answers false when there is none. The rows follow the
    // sheet's last row, each cell a text with its column's formatting; with `fitColumns` the
    // columns are then fitted as cells()->autoFitColumns() fits them. Memory stays the same
    // whatever the number of rows; the package keeps the fitted widths, not the rows. A failure,
    // or an exception from `nextRow`, leaves the old file whole and is thrown on.
    void SaveAsStreaming(const std::string& fileName, int sheetPosition,
                         const std::function<bool(std::vector<std::string>& texts)>& nextRow, bool fitColumns);
    std::shared_ptr<ExcelWorkbookWrapper> Workbook();

private:
    std::unique_ptr<ExcelPackageWrapperPrivate> d;
};

class XLSXBRIDGE_API ExcelWorkbookWrapper {
public:
    ~ExcelWorkbookWrapper();
    ExcelWorkbookWrapper(const ExcelWorkbookWrapper&) = delete;
    ExcelWorkbookWrapper& operator=(const ExcelWorkbookWrapper&) = delete;
    std::shared_ptr<ExcelWorksheetsWrapper> Worksheets() const;

protected:
    explicit ExcelWorkbookWrapper(ExcelWorkbookWrapperPrivate* holder);
    friend class ExcelPackageWrapper;

private:
    std::unique_ptr<ExcelWorkbookWrapperPrivate> d;
};

class XLSXBRIDGE_API ExcelWorksheetsWrapper {
public:
    ~ExcelWorksheetsWrapper();
    ExcelWorksheetsWrapper(const ExcelWorksheetsWrapper&) = delete;
    ExcelWorksheetsWrapper& operator=(const ExcelWorksheetsWrapper&) = delete;
    int Count() const;
    // Appends an empty sheet. Names: 1 to 31 characters, none of []:*?/\, not starting or
    // ending with an apostrophe, unique without regard to case.
    std::shared_ptr<ExcelWorksheetWrapper> Add(const char* name);
    std::shared_ptr<ExcelWorksheetWrapper> Item(int i) const;          // 1 is the first
    std::shared_ptr<ExcelWorksheetWrapper> Item(const char* name) const; // case ignored

protected:
    explicit ExcelWorksheetsWrapper(ExcelWorksheetsWrapperPrivate* holder);
    friend class ExcelWorkbookWrapper;

private:
    std::unique_ptr<ExcelWorksheetsWrapperPrivate> d;
};

class XLSXBRIDGE_API ExcelWorksheetWrapper {
public:
    ~ExcelWorksheetWrapper();
    ExcelWorksheetWrapper(const ExcelWorksheetWrapper&) = delete;
    ExcelWorksheetWrapper& operator=(const ExcelWorksheetWrapper&) = delete;

    // The whole sheet; it touches only the cells in use (what the loader calls the used range)
    // and formats whole rows and columns without making cells.
    std::shared_ptr<ExcelRangeWrapper> cells() const;
    std::shared_ptr<ExcelRangeWrapper> cells(int row, int col) const;
    std::shared_ptr<ExcelRangeWrapper> cells(int rowFrom, int colFrom, int rowTo, int colTo) const;
    std::shared_ptr<ExcelRangeWrapper> cells(const std::string& address) const;

    // Makes this the active sheet and the only selected tab.
    void activate();
    void insertRow(int rowFrom, int rows);
    // Without shiftOtherRowsUp the rows are emptied (values and formatting) and nothing moves.
    void deleteRow(int fromRow, int rows, bool shiftOtherRowsUp);
    void deleteRow(int row, bool shiftOtherRowsUp);
    void insertColumn(int columnFrom, int columns);
    // Deletes `columns` columns from `col` on; those to the right move left.
    void deleteColumn(int col, int columns);
    // The bottom-right corner of the box of the cells present; -1 for a sheet without cells.
    int lastRow() const;
    int lastColumn() const;
    // Every row (column) from 1 to lastRow (lastColumn), the last one included.
    void showRows(bool show);
    void showColumns(bool show);
    // "A1:C10", or empty text when the sheet has no auto-filter.
    std::string addressAutoFilter() const;

protected:
    explicit ExcelWorksheetWrapper(ExcelWorksheetWrapperPrivate* holder);
    friend class ExcelWorksheetsWrapper;

private:
    std::unique_ptr<ExcelWorksheetWrapperPrivate> d;
};

class XLSXBRIDGE_API ExcelRangeWrapper {
public:
    enum FillStyle : int {
        FillNone = 0, FillSolid = 1, FillDarkGray = 2, FillMediumGray = 3, FillLightGray = 4, FillGray125 = 5,
        FillGray0625 = 6, FillDarkVertical = 7, FillDarkHorizontal = 8, FillDarkDown = 9, FillDarkUp = 10,
        FillDarkGrid = 11, FillDarkTrellis = 12, FillLightVertical = 13, FillLightHorizontal = 14,
        FillLightDown = 15, FillLightUp = 16, FillLightGrid = 17, FillLightTrellis = 18
    };
    enum HorizontalAlignment : int {
        HorizontalGeneral = 0, HorizontalLeft = 1, HorizontalCenter = 2, HorizontalCenterContinuous = 3,
        HorizontalRight = 4, HorizontalFill = 5, HorizontalDistributed = 6, HorizontalJustify = 7
    };
    enum VerticalAlignment : int {
        VerticalTop = 0, VerticalCenter = 1, VerticalBottom = 2, VerticalDistributed = 3, VerticalJustify = 4
    };
    enum BorderStyle : int {
        BorderNone = 0, BorderHair = 1, BorderDotted = 2, BorderDashDot = 3, BorderThin = 4,
        BorderMediumDashDot = 5, BorderMediumDashDotDot = 6, BorderMediumDashed = 7, BorderDashDotDot = 8,
        BorderDashed = 9, BorderThick = 10, BorderMedium = 11, BorderDouble = 12
    };
    enum BorderItem : int { BorderTop = 1, BorderBottom = 2, BorderLeft = 4, BorderRight = 8 };

    ~ExcelRangeWrapper();
    ExcelRangeWrapper(const ExcelRangeWrapper&) = delete;
    ExcelRangeWrapper& operator=(const ExcelRangeWrapper&) = delete;

    // The first cell's value as text: empty for an empty cell; numbers with at most 15
    // significant digits and the process's locale's decimal separator ("2,5" under ru_RU);
    // "True"/"False"; error codes as written ("#N/A"); formulas give their cached value.
    std::string value() const;
    // Each writes every cell of the range. A text is always a text, also when it starts with "=".
    void setValue(const int& v);
    void setValue(const double& v);
    void setValue(const std::string& v);
    // Values and formatting of every cell of the range.
    void clear();
    std::string address() const;
    // Replaces the comment of the range's first cell; the box sizes itself to its text.
    void addComments(const std::string& text, const std::string& author);
    void removeComments();
    // Fits the widths of the range's columns that hold cells to their longest text.
    void autoFitColumns();
    // Whether the range lies inside the sheet's auto-filter.
    bool autoFilter() const;
    // Puts the sheet's auto-filter on this range, or removes it.
    void setAutoFilter(bool b);
    // A missing fill pattern becomes FillSolid; a solid fill shows this colour.
    void setBackgroundColor(int r, int g, int b);
    // Red in bits 0-7, green in 8-15, blue in 16-23 (Windows colour order): 0x0000FF is red.
    void setBackgroundColor(unsigned long rgb)
    {
        setBackgroundColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
    }
    FillStyle backgroundStyle() const;
    void setBackgroundStyle(const FillStyle& style);
    // "@" is the text format.
    void setNumberFormat(const std::string& format);
    void setHorizontalAlignment(const HorizontalAlignment& align);
    void setVerticalAlignment(const VerticalAlignment& align);
    // Edges whose BorderItem bit is set in `items` get the style; the others keep theirs.
    void setBorderStyle(int items, const BorderStyle& borderStyle);
    void setWrapText(bool wrap);
    // Bold on or off (the name, with an F, is the one callers use).
    void setFoldFont(bool bold);

protected:
    explicit ExcelRangeWrapper(ExcelRangeWrapperPrivate* holder);
    friend class ExcelWorksheetWrapper;

private:
    std::unique_ptr<ExcelRangeWrapperPrivate> d;
};

// A style holder; it offers no operation and nothing returns one.
class XLSXBRIDGE_API ExcelStyleWrapper {
public:
    ~ExcelStyleWrapper();
    ExcelStyleWrapper(const ExcelStyleWrapper&) = delete;
    ExcelStyleWrapper& operator=(const ExcelStyleWrapper&) = delete;

protected:
    explicit ExcelStyleWrapper(ExcelStyleWrapperPrivate* holder);

private:
    std::unique_ptr<ExcelStyleWrapperPrivate> d;
};
