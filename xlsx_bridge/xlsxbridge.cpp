/*
 * Turns calls in the caller's terms (Windows-1251 text, positions from 1) into calls on the xlsx
 * engine. The package wrapper owns the document; a caller walks from it to workbook, sheet list,
 * sheet and range, and each step makes a new wrapper around an engine handle. A range stores just
 * its sheet and a rectangle, so reads and writes go straight to the document and two ranges over
 * one cell see each other's changes. Arguments are converted and, where the wrapper has its own
 * limits, checked before the engine is called. Changes reach the disk through Save, SaveAs or
 * SaveAsStreaming.
 */
#include "xlsx_bridge/xlsxbridge.h"

#include "platform/mfc/codepage.h"
#include "platform/win/paths.h"
#include "platform/xlsx/xlsx.h"

#include <QLocale>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// ---- Holders: one handle each to the engine's object of the same level.

class ExcelPackageWrapperPrivate {
public:
    // Starts as an empty document; the package constructor replaces it when the file exists, so a
    // missing file needs no further work.
    xlsx::Document document = xlsx::Document::create();
    std::string path; // the file's Linux path (UTF-8)
};

class ExcelWorkbookWrapperPrivate {
public:
    xlsx::Workbook workbook;
};

class ExcelWorksheetsWrapperPrivate {
public:
    xlsx::Workbook workbook;
};

class ExcelWorksheetWrapperPrivate {
public:
    xlsx::Sheet sheet;
};

class ExcelRangeWrapperPrivate {
public:
    xlsx::Sheet sheet;
    // Both corners are inclusive and count from 1, with top <= bottom and left <= right; eachCell
    // relies on that order.
    xlsx::Rect rect;
};

class ExcelStyleWrapperPrivate {
public:
    xlsx::Sheet sheet;
    xlsx::Rect rect;
};

namespace {

// The message must already be UTF-8: callers pass user text through utf8() before joining it in.
[[noreturn]] void fail(const std::string& what)
{
    throw xlsx::Error(what);
}

std::string utf8(const std::string& text)
{
    return cp1251::toUtf8(text);
}

std::string ansi(const std::string& utf8Text)
{
    return cp1251::fromUtf8(utf8Text);
}

// Refuses an empty name before the conversion and an empty result after it, so callers get a
// usable path or an exception.
std::string nativePath(const std::string& fileName)
{
    if (fileName.empty())
        fail("no file name");
    const std::string path = win::toNativePath(utf8(fileName));
    if (path.empty())
        fail("the path \"" + utf8(fileName) + "\" cannot be used here");
    return path;
}

// A new child, made where the child's constructor may be called: the holder first, then the
// wrapper that takes it over, then the shared pointer (which deletes the wrapper, and with it the
// holder, should it fail). Nothing is freed twice or left behind.
#define XLSXBRIDGE_WRAP(Wrapper, holder)                  \
    [&]() {                                              \
        Wrapper* raw = new Wrapper((holder).get());      \
        (holder).release();                              \
        return std::shared_ptr<Wrapper>(raw);            \
    }()

// The default text of a number: at most 15 significant digits, the exponent as "E+15", and the
// decimal separator of the process's locale.
std::string numberText(double v)
{
    // QString::number ignores the locale, so the mark to replace below is known to be a point.
    // Fifteen digits also hide binary rounding: 0.1 + 0.2 gives "0.3".
    QString s = QString::number(v, 'g', 15);
    // 1e-7 arrives as "1e-07" and leaves as "1E-07".
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    const QLocale locale = QLocale::system();
    if (locale.decimalPoint() != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), locale.decimalPoint());
    return cp1251::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())));
}

// Takes the corners in either order and sorts them after the check: (5, 3, 2, 1) becomes top 2,
// left 1, bottom 5, right 3.
xlsx::Rect checked(int top, int left, int bottom, int right)
{
    if (top < 1 || left < 1 || bottom < 1 || right < 1 || top > xlsx::kMaxRows || bottom > xlsx::kMaxRows
        || left > xlsx::kMaxColumns || right > xlsx::kMaxColumns)
        fail("a row or column outside the sheet");
    return {std::min(top, bottom), std::min(left, right), std::max(top, bottom), std::max(left, right)};
}

} // namespace

// ---- ExcelPackageWrapper

ExcelPackageWrapper::ExcelPackageWrapper(const std::string& fileName) : d(new ExcelPackageWrapperPrivate)
{
    d->path = nativePath(fileName);
    struct stat st {};
    // Three outcomes: something exists at the path and is opened, nothing exists (ENOENT) and the
    // empty document stays, or stat failed otherwise, say for lack of permission, and that is
    // thrown. Treating the last case as a missing file would present an existing workbook as
    // empty.
    if (::stat(d->path.c_str(), &st) == 0) {
        d->document = xlsx::Document::open(d->path);
    } else if (errno != ENOENT) {
        throw xlsx::Error("cannot open the file: " + std::string(std::strerror(errno)), d->path);
    }
}

// The destructors are defined here, not in the header, because unique_ptr needs the complete
// holder type to delete it and the header only declares the holders.
ExcelPackageWrapper::~ExcelPackageWrapper() = default;

void ExcelPackageWrapper::Save()
{
    if (d->document.fromXls())
        throw xlsx::Error("an .xls workbook is not written over: save it under an .xlsx name", d->path);
    d->document.save(d->path);
}

// The stored path does not change, so a later Save still writes to the name given to the
// constructor.
void ExcelPackageWrapper::SaveAs(const std::string& fileName)
{
    const std::string path = nativePath(fileName);
    d->document.save(path);
}

void ExcelPackageWrapper::SaveAsStreaming(const std::string& fileName, int sheetPosition,
                                          const std::function<bool(std::vector<std::string>& texts)>& nextRow,
                                          bool fitColumns)
{
    const std::string path = nativePath(fileName);
    // Sheet positions count from 0 in the engine: the caller's 1 becomes 0.
    xlsx::RowStream stream(d->document, sheetPosition - 1, path);
    // The caller's texts are Windows-1251; the stream takes UTF-8.
    stream.appendAll([&](std::vector<std::string>& texts) {
        // On false the row is dropped unread, so anything the callback left in texts is not
        // written.
        if (!nextRow(texts))
            return false;
        for (std::string& text : texts)
            text = utf8(text);
        return true;
    });
    // Fitting comes after the last row, when the texts that decide the widths have been seen, and
    // before finish() completes the file. An exception from the callback skips both steps.
    if (fitColumns)
        stream.fitColumns();
    stream.finish();
}

std::shared_ptr<ExcelWorkbookWrapper> ExcelPackageWrapper::Workbook()
{
    auto holder = std::make_unique<ExcelWorkbookWrapperPrivate>();
    holder->workbook = d->document.workbook();
    return XLSXBRIDGE_WRAP(ExcelWorkbookWrapper, holder);
}

// ---- ExcelWorkbookWrapper

ExcelWorkbookWrapper::ExcelWorkbookWrapper(ExcelWorkbookWrapperPrivate* holder) : d(holder) {}
ExcelWorkbookWrapper::~ExcelWorkbookWrapper() = default;

std::shared_ptr<ExcelWorksheetsWrapper> ExcelWorkbookWrapper::Worksheets() const
{
    // The count is not used. Without this call, copying the handle would let a dead workbook hand
    // out a sheet list that fails only later.
    d->workbook.sheetCount(); // throws once the package is gone
    auto holder = std::make_unique<ExcelWorksheetsWrapperPrivate>();
    holder->workbook = d->workbook;
    return XLSXBRIDGE_WRAP(ExcelWorksheetsWrapper, holder);
}

// ---- ExcelWorksheetsWrapper

ExcelWorksheetsWrapper::ExcelWorksheetsWrapper(ExcelWorksheetsWrapperPrivate* holder) : d(holder) {}
ExcelWorksheetsWrapper::~ExcelWorksheetsWrapper() = default;

int ExcelWorksheetsWrapper::Count() const
{
    return d->workbook.sheetCount();
}

std::shared_ptr<ExcelWorksheetWrapper> ExcelWorksheetsWrapper::Add(const char* name)
{
    auto holder = std::make_unique<ExcelWorksheetWrapperPrivate>();
    // A null name becomes empty text, because building a std::string from a null pointer is
    // undefined; the naming rules then exclude it.
    holder->sheet = d->workbook.addSheet(utf8(name ? name : ""));
    return XLSXBRIDGE_WRAP(ExcelWorksheetWrapper, holder);
}

std::shared_ptr<ExcelWorksheetWrapper> ExcelWorksheetsWrapper::Item(int i) const
{
    auto holder = std::make_unique<ExcelWorksheetWrapperPrivate>();
    holder->sheet = d->workbook.sheet(i - 1);
    return XLSXBRIDGE_WRAP(ExcelWorksheetWrapper, holder);
}

// The engine reports an unknown name as an empty optional; it is turned into an exception here, so
// callers never receive a null pointer.
std::shared_ptr<ExcelWorksheetWrapper> ExcelWorksheetsWrapper::Item(const char* name) const
{
    const std::string n = utf8(name ? name : "");
    std::optional<xlsx::Sheet> sheet = d->workbook.findSheet(n);
    if (!sheet)
        fail("no sheet named \"" + n + "\"");
    auto holder = std::make_unique<ExcelWorksheetWrapperPrivate>();
    holder->sheet = *sheet;
    return XLSXBRIDGE_WRAP(ExcelWorksheetWrapper, holder);
}

// ---- ExcelWorksheetWrapper

ExcelWorksheetWrapper::ExcelWorksheetWrapper(ExcelWorksheetWrapperPrivate* holder) : d(holder) {}
ExcelWorksheetWrapper::~ExcelWorksheetWrapper() = default;

namespace {

// Does not check the rectangle: callers pass one from checked(), from parseRange() or the full
// sheet.
std::unique_ptr<ExcelRangeWrapperPrivate> rangeHolder(const xlsx::Sheet& sheet, const xlsx::Rect& r)
{
    sheet.name(); // throws once the package is gone
    auto holder = std::make_unique<ExcelRangeWrapperPrivate>();
    holder->sheet = sheet;
    holder->rect = r;
    return holder;
}

} // namespace

std::shared_ptr<ExcelRangeWrapper> ExcelWorksheetWrapper::cells() const
{
    auto holder = rangeHolder(d->sheet, {1, 1, xlsx::kMaxRows, xlsx::kMaxColumns});
    return XLSXBRIDGE_WRAP(ExcelRangeWrapper, holder);
}

std::shared_ptr<ExcelRangeWrapper> ExcelWorksheetWrapper::cells(int row, int col) const
{
    auto holder = rangeHolder(d->sheet, checked(row, col, row, col));
    return XLSXBRIDGE_WRAP(ExcelRangeWrapper, holder);
}

std::shared_ptr<ExcelRangeWrapper> ExcelWorksheetWrapper::cells(int rowFrom, int colFrom, int rowTo, int colTo) const
{
    auto holder = rangeHolder(d->sheet, checked(rowFrom, colFrom, rowTo, colTo));
    return XLSXBRIDGE_WRAP(ExcelRangeWrapper, holder);
}

// The address goes to the parser unconverted, since letters, digits, ":" and "$" have the same
// bytes in Windows-1251 and UTF-8. Only the error message needs converting.
std::shared_ptr<ExcelRangeWrapper> ExcelWorksheetWrapper::cells(const std::string& address) const
{
    xlsx::Rect r;
    if (!xlsx::parseRange(address, r))
        fail("a malformed address \"" + utf8(address) + "\"");
    auto holder = rangeHolder(d->sheet, r);
    return XLSXBRIDGE_WRAP(ExcelRangeWrapper, holder);
}

void ExcelWorksheetWrapper::activate()
{
    d->sheet.activate();
}

void ExcelWorksheetWrapper::insertRow(int rowFrom, int rows)
{
    // Row and column numbers go to the engine as they are; unlike sheet positions, they count from
    // 1 there too.
    d->sheet.insertRows(rowFrom, rows);
}

// A count of zero or less does nothing in either mode.
void ExcelWorksheetWrapper::deleteRow(int fromRow, int rows, bool shiftOtherRowsUp)
{
    if (rows <= 0)
        return;
    if (shiftOtherRowsUp) {
        d->sheet.deleteRows(fromRow, rows);
    } else {
        // The last row is inclusive: fromRow 5 with rows 3 covers rows 5 to 7, over the full width
        // of the sheet.
        const xlsx::Rect r = checked(fromRow, 1, std::min(fromRow + rows - 1, xlsx::kMaxRows), xlsx::kMaxColumns);
        d->sheet.clear(r, true);
        // Clearing covers values and formatting, so comments need a call of their own.
        d->sheet.removeComments(r);
    }
}

// With two arguments the second is the flag, not a count: deleteRow(5, 3) converts 3 to true and
// deletes row 5 alone, moving the rest up.
void ExcelWorksheetWrapper::deleteRow(int row, bool shiftOtherRowsUp)
{
    deleteRow(row, 1, shiftOtherRowsUp);
}

void ExcelWorksheetWrapper::insertColumn(int columnFrom, int columns)
{
    d->sheet.insertColumns(columnFrom, columns);
}

void ExcelWorksheetWrapper::deleteColumn(int col, int columns)
{
    d->sheet.deleteColumns(col, columns);
}

int ExcelWorksheetWrapper::lastRow() const
{
    const std::optional<xlsx::Rect> used = d->sheet.usedRange();
    return used ? used->bottom : -1;
}

int ExcelWorksheetWrapper::lastColumn() const
{
    const std::optional<xlsx::Rect> used = d->sheet.usedRange();
    return used ? used->right : -1;
}

void ExcelWorksheetWrapper::showRows(bool show)
{
    // A sheet without cells gives -1 and is left alone. Rows below the last used one keep their
    // state.
    const int last = lastRow();
    if (last > 0)
        d->sheet.setRowsHidden(1, last, !show);
}

void ExcelWorksheetWrapper::showColumns(bool show)
{
    const int last = lastColumn();
    if (last > 0)
        d->sheet.setColumnsHidden(1, last, !show);
}

std::string ExcelWorksheetWrapper::addressAutoFilter() const
{
    const std::optional<xlsx::Rect> f = d->sheet.autoFilter();
    return f ? xlsx::rangeName(*f) : std::string();
}

// ---- ExcelRangeWrapper

ExcelRangeWrapper::ExcelRangeWrapper(ExcelRangeWrapperPrivate* holder) : d(holder) {}
ExcelRangeWrapper::~ExcelRangeWrapper() = default;

// Reads only the top-left cell, whatever the size of the range.
std::string ExcelRangeWrapper::value() const
{
    const xlsx::CellValue v = d->sheet.value(d->rect.top, d->rect.left);
    switch (v.type) {
    case xlsx::CellType::Number:
        return numberText(v.number);
    case xlsx::CellType::Bool:
        // A boolean travels in the number field, with zero for false.
        return v.number ? "True" : "False";
    case xlsx::CellType::Text:
    case xlsx::CellType::Error:
        return ansi(v.text);
    // Dates come as text with a "T" between day and time, which becomes a space:
    // "2024-05-01T08:30:00" gives "2024-05-01 08:30:00". A text without "T" is returned as it is.
    case xlsx::CellType::Date: {
        std::string t = v.text;
        const std::size_t at = t.find('T');
        if (at != std::string::npos)
            t[at] = ' ';
        return ansi(t);
    }
    default:
        return std::string();
    }
}

namespace {

// Writes every cell of a range; a range of more cells than a workbook may hold is refused first.
template <class F>
void eachCell(const xlsx::Rect& r, F&& f)
{
    // Counted in double because a full Excel sheet, 1,048,576 rows by 16,384 columns, has about 17
    // billion cells, more than a 32-bit int holds. Nineteen full columns (19,922,944 cells) pass;
    // twenty (20,971,520) are refused before any cell is written.
    const double cells = double(r.bottom - r.top + 1) * double(r.right - r.left + 1);
    if (cells > 20'000'000)
        fail("a range of " + xlsx::rangeName(r) + " is too large to fill cell by cell");
    for (int row = r.top; row <= r.bottom; ++row)
        for (int col = r.left; col <= r.right; ++col)
            f(row, col);
}

} // namespace

void ExcelRangeWrapper::setValue(const int& v)
{
    // A double holds every 32-bit integer exactly, so nothing is rounded.
    eachCell(d->rect, [&](int row, int col) { d->sheet.setNumber(row, col, double(v)); });
}

void ExcelRangeWrapper::setValue(const double& v)
{
    eachCell(d->rect, [&](int row, int col) { d->sheet.setNumber(row, col, v); });
}

void ExcelRangeWrapper::setValue(const std::string& v)
{
    // Converted once, outside the loop, as every cell gets the same text.
    const std::string text = utf8(v);
    eachCell(d->rect, [&](int row, int col) { d->sheet.setText(row, col, text); });
}

void ExcelRangeWrapper::clear()
{
    d->sheet.clear(d->rect, true);
}

std::string ExcelRangeWrapper::address() const
{
    return xlsx::rangeName(d->rect);
}

void ExcelRangeWrapper::addComments(const std::string& text, const std::string& author)
{
    // Must come first, or it would delete the new comment. It empties the whole range: on B2:C3
    // four cells lose their comments and only B2 gets the new one.
    removeComments();
    d->sheet.setComment(d->rect.top, d->rect.left, utf8(text), utf8(author));
}

void ExcelRangeWrapper::removeComments()
{
    d->sheet.removeComments(d->rect);
}

void ExcelRangeWrapper::autoFitColumns()
{
    d->sheet.autoFitColumns(d->rect);
}

bool ExcelRangeWrapper::autoFilter() const
{
    const std::optional<xlsx::Rect> f = d->sheet.autoFilter();
    // Shared edges count as inside: with a filter on A1:C10, B2:C10 is true and B2:D5 is false.
    return f && d->rect.top >= f->top && d->rect.bottom <= f->bottom && d->rect.left >= f->left && d->rect.right <= f->right;
}

// Passing false removes the sheet's filter wherever it lies, even when this range is not part of
// it.
void ExcelRangeWrapper::setAutoFilter(bool b)
{
    if (b)
        d->sheet.setAutoFilter(d->rect);
    else
        d->sheet.setAutoFilter(std::nullopt);
}

void ExcelRangeWrapper::setBackgroundColor(int r, int g, int b)
{
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
        fail("a colour component outside 0 to 255");
    xlsx::StyleChange ch;
    ch.fillColor = xlsx::Color::rgb(r, g, b);
    d->sheet.changeStyle(d->rect, ch);
}

ExcelRangeWrapper::FillStyle ExcelRangeWrapper::backgroundStyle() const
{
    // The number is cast with no table between, so FillStyle must keep the same values as
    // xlsx::Pattern. Mixed ranges report the style of their top-left cell.
    return FillStyle(int(d->sheet.style(d->rect.top, d->rect.left).pattern));
}

void ExcelRangeWrapper::setBackgroundStyle(const FillStyle& style)
{
    // An int-based enum can carry any int through a cast, so the range is checked before the
    // number becomes an engine pattern.
    if (style < FillNone || style > FillLightTrellis)
        fail("an unknown fill style " + std::to_string(int(style)));
    xlsx::StyleChange ch;
    ch.pattern = xlsx::Pattern(int(style));
    d->sheet.changeStyle(d->rect, ch);
}

void ExcelRangeWrapper::setNumberFormat(const std::string& format)
{
    xlsx::StyleChange ch;
    ch.numberFormat = utf8(format);
    d->sheet.changeStyle(d->rect, ch);
}

void ExcelRangeWrapper::setHorizontalAlignment(const HorizontalAlignment& align)
{
    if (align < HorizontalGeneral || align > HorizontalJustify)
        fail("an unknown horizontal alignment " + std::to_string(int(align)));
    xlsx::StyleChange ch;
    // Relies on matching numbers in both enums; reordering either one would apply the wrong
    // alignment without an error.
    ch.hAlign = xlsx::HAlign(int(align));
    d->sheet.changeStyle(d->rect, ch);
}

void ExcelRangeWrapper::setVerticalAlignment(const VerticalAlignment& align)
{
    if (align < VerticalTop || align > VerticalJustify)
        fail("an unknown vertical alignment " + std::to_string(int(align)));
    xlsx::StyleChange ch;
    ch.vAlign = xlsx::VAlign(int(align));
    d->sheet.changeStyle(d->rect, ch);
}

void ExcelRangeWrapper::setBorderStyle(int items, const BorderStyle& borderStyle)
{
    // Checked before the edges, so a bad style throws even when no edge is selected.
    if (borderStyle < BorderNone || borderStyle > BorderDouble)
        fail("an unknown border style " + std::to_string(int(borderStyle)));
    // Only the four BorderItem bits count: items 5 means top (1) and left (4), 21 also reduces to
    // 5, and 16 selects nothing and changes nothing.
    if (!(items & 15))
        return;
    xlsx::StyleChange ch;
    ch.borderEdges = items & 15;
    ch.borderLine = xlsx::Line(int(borderStyle));
    d->sheet.changeStyle(d->rect, ch);
}

void ExcelRangeWrapper::setWrapText(bool wrap)
{
    xlsx::StyleChange ch;
    // False is assigned as well, so it switches wrapping off rather than leaving the cells as they
    // were.
    ch.wrap = wrap;
    d->sheet.changeStyle(d->rect, ch);
}

void ExcelRangeWrapper::setFoldFont(bool bold)
{
    xlsx::StyleChange ch;
    ch.bold = bold;
    d->sheet.changeStyle(d->rect, ch);
}

// ---- ExcelStyleWrapper

ExcelStyleWrapper::ExcelStyleWrapper(ExcelStyleWrapperPrivate* holder) : d(holder) {}
ExcelStyleWrapper::~ExcelStyleWrapper() = default;
