/*
 * Offers an Excel-like automation model of applications, workbooks, worksheets and ranges, carried
 * out in this process by the xlsx engine. An Application owns its open workbooks, and each
 * workbook points back to it weakly. Worksheet and Range are light handles that share ownership of
 * the workbook and look up their sheet by index on use. Values travel through Value, whose
 * conversions raise automation errors. Two process-wide tables under one mutex record the
 * applications made and which application holds which path, so a workbook must leave its entry
 * before its path changes.
 */
#include "platform/excelauto/excelauto.h"

#include "platform/win/replacefile.h"
#include "platform/xlsx/xlsx.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace excelauto {

namespace {

// Guards both table() and applications(). It is not recursive, so enter() and leave() must be
// called without it held.
std::mutex g_lock;
// Normalised path -> the application that holds the workbook.
std::map<QString, std::weak_ptr<Application>>& table()
{
    // The pointers are weak, so an entry does not keep its application alive and a reader must
    // expect an expired one.
    static std::map<QString, std::weak_ptr<Application>> open;
    return open;
}

// Makes the key for table(): absolute, cleaned, with forward slashes and in lower case.
// "/data/x/../A.xlsx" and "\data\a.xlsx" thus give the same key, and names differing only in case
// count as one workbook.
QString normalised(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QFileInfo(p).absoluteFilePath()).toLower();
}

// Judges by the last suffix alone, without regard to case: "A.XLS" is refused, "a.xlsx" passes.
// The file itself is not looked at.
void checkFormat(const QString& path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        throw Error(E_FORMAT, QStringLiteral("Книги \".xls\" не поддерживаются: сохраните книгу в формате \".xlsx\" (%1).")
                                  .arg(QDir::toNativeSeparators(path)));
}

// Applications made in this process, oldest first (expired ones are dropped as they are met).
std::vector<std::weak_ptr<Application>>& applications()
{
    static std::vector<std::weak_ptr<Application>> made;
    return made;
}

// Turns a failed parse into an exception, so callers can use the result directly. Rows and columns
// count from 1 and both ends are included.
xlsx::Rect parse(const std::string& address)
{
    xlsx::Rect r;
    if (!xlsx::parseRange(address, r))
        throw Error(E_FAILED, QStringLiteral("Неверный адрес диапазона: %1").arg(QString::fromStdString(address)));
    return r;
}

// Runs an engine call, turning its errors into automation errors.
template <class F>
auto engine(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const Error&) {
        // Error is itself a std::exception, so this handler has to come first; otherwise an Error
        // raised inside the call would lose its own code and become E_FAILED.
        throw;
    } catch (const std::exception& e) {
        throw Error(E_FAILED, QString::fromUtf8(e.what()));
    }
}

} // namespace

// The description is kept twice: as UTF-8 for what(), and as a QString for callers that show it.
Error::Error(long code, const QString& description)
    : std::runtime_error(description.toStdString()), m_code(code), m_description(description)
{
}

// Only the exact value "1" makes the application count as absent; an unset variable means
// installed.
bool installed() { return qgetenv("ULVO_EXCEL_ABSENT") != "1"; }

// ---------------------------------------------------------------------------------------------
Value Value::ofText(const QString& text)
{
    Value v;
    v.kind = Text;
    v.text = text;
    return v;
}

Value Value::ofNumber(double number)
{
    Value v;
    v.kind = Number;
    v.number = number;
    return v;
}

// Kept in `single` rather than widened into `number`, so that toText() and setCellValue() can
// still find the short decimal form of the float.
Value Value::ofFloat(float number)
{
    Value v;
    v.kind = Float;
    v.single = number;
    return v;
}

// Stored as 1 or 0 in `number`; numberOf() is what turns true into -1.
Value Value::ofBool(bool on)
{
    Value v;
    v.kind = Bool;
    v.number = on ? 1 : 0;
    return v;
}

QString shortestText(float number)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, number);
    // to_chars() writes no terminating zero, so the length comes from the end pointer it returns.
    return QString::fromLatin1(buffer, static_cast<int>(r.ptr - buffer));
}

namespace {

QString shortestDouble(double number)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, number);
    return QString::fromLatin1(buffer, static_cast<int>(r.ptr - buffer));
}

// A number of the value, for the numeric conversions.
double numberOf(const Value& value)
{
    switch (value.kind) {
    case Value::Empty:
        return 0;
    case Value::Number:
        return value.number;
    case Value::Float:
        return value.single;
    case Value::Bool:
        // Automation's true is -1, so toInt() of a true value gives -1 and not the stored 1.
        return value.number != 0 ? -1 : 0;
    case Value::Text: {
        const QString t = value.text.trimmed();
        bool ok = false;
        // The C locale is tried first, so "2.5" reads the same on every machine; the system locale
        // gets its turn only when that fails.
        double d = QLocale::c().toDouble(t, &ok);
        if (!ok)
            d = QLocale::system().toDouble(t, &ok);
        // Texts such as "inf" and "nan" parse successfully and are refused here. The message
        // quotes at most 64 characters of the text.
        if (!ok || !std::isfinite(d))
            throw Error(E_TYPE_MISMATCH, QStringLiteral("Несоответствие типа: \"%1\" не число.").arg(value.text.left(64)));
        return d;
    }
    case Value::ErrorCode:
        break;
    }
    // Reached for error values, which have no numeric reading.
    throw Error(E_TYPE_MISMATCH, QStringLiteral("Несоответствие типа: значение ошибки %1.").arg(value.text));
}

} // namespace

// Gives an empty value as empty text and booleans as the English words whatever the locale. An
// error value throws E_TYPE_MISMATCH instead of returning its text.
QString toText(const Value& value)
{
    switch (value.kind) {
    case Value::Empty:
        return QString();
    case Value::Number:
        return shortestDouble(value.number);
    case Value::Float:
        return shortestText(value.single);
    case Value::Text:
        return value.text;
    case Value::Bool:
        return value.number != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case Value::ErrorCode:
        break;
    }
    throw Error(E_TYPE_MISMATCH, QStringLiteral("Несоответствие типа: значение ошибки %1.").arg(value.text));
}

float toFloat(const Value& value)
{
    // A float is returned untouched, without passing through the range check, so an infinity or
    // NaN held in it comes back as it is.
    if (value.kind == Value::Float)
        return value.single;
    const double d = numberOf(value);
    // Checked while still a double, because converting a value outside the float range is
    // undefined. 1e39 is refused, as the largest float is about 3.4e38.
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        throw Error(E_OVERFLOW, QStringLiteral("Переполнение: %1 вне диапазона 4-байтового числа.").arg(shortestDouble(d)));
    return static_cast<float>(d);
}

std::int32_t toInt(const Value& value)
{
    const double d = std::nearbyint(numberOf(value)); // the default rounding: half to even
    // Tested after rounding: 2147483647.4 becomes 2147483647 and passes, 2147483647.5 becomes
    // 2147483648 and is refused. Writing the test as a negation also turns NaN away, which fails
    // every comparison.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        throw Error(E_OVERFLOW, QStringLiteral("Переполнение: %1 вне диапазона целого числа.").arg(shortestDouble(d)));
    return static_cast<std::int32_t>(d);
}

// A workbook counts as open on either of two signs: a lock file beside it, or a live application
// in table(). For "book.xlsx" the lock file is ".~lock.book.xlsx#". An entry whose application has
// gone does not count.
bool isRunning(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(p);
    if (QFileInfo::exists(info.dir().filePath(QStringLiteral(".~lock.") + info.fileName() + QLatin1Char('#'))))
        return true;
    std::lock_guard guard(g_lock);
    auto it = table().find(normalised(p));
    return it != table().end() && !it->second.expired();
}

// ---------------------------------------------------------------------------------------------
struct Workbook::Private {
    // Starts as a new document; open() replaces it with the loaded one, and add() gives it a first
    // sheet.
    xlsx::Document doc = xlsx::Document::create();
    // Counts from 0, unlike the numbers passed to Workbook::worksheet(). Range::select() sets it
    // together with `selection`, and setFreezePanes() reads both.
    int selectedSheet = 0;
    xlsx::Rect selection{1, 1, 1, 1};
    QString path; // as given (native separators), empty until saved
    // Weak because the application owns the workbook; a strong pointer back would keep both alive
    // for ever.
    std::weak_ptr<Application> app;
    // True while table() has an entry made for this workbook; it lets leave() be called more than
    // once.
    bool registered = false;

    // Needs `path` to be set already, since the key is made from it. An entry already under that
    // key is overwritten.
    void enter(const std::shared_ptr<Application>& application)
    {
        std::lock_guard guard(g_lock);
        table()[normalised(path)] = application;
        registered = true;
    }
    void leave()
    {
        // close(), the application's destructor and the workbook's destructor may each call this
        // for the same workbook; only the first call finds something to remove. A workbook without
        // a path has no entry at all.
        if (!registered)
            return;
        std::lock_guard guard(g_lock);
        // The key is worked out again from the current path, so `path` must not change between
        // enter() and leave().
        table().erase(normalised(path));
        registered = false;
    }
};

Workbook::Workbook(std::unique_ptr<Private> p) : d(std::move(p)) {}

// Covers a workbook that is dropped without close().
Workbook::~Workbook() { d->leave(); }

QString Workbook::fullName() const { return QDir::toNativeSeparators(d->path); }

std::shared_ptr<Application> Workbook::application() const { return d->app.lock(); }

// Does nothing once the application has gone.
void Workbook::activate()
{
    if (auto app = d->app.lock())
        app->m_active = shared_from_this();
}

int Workbook::worksheetCount() const { return d->doc.sheetCount(); }

void Workbook::addWorksheet()
{
    engine([&] {
        // Begins after the current count and goes up to the first free name. With "Sheet1" and
        // "Sheet3" present, n starts at 3, finds that name taken and adds "Sheet4".
        for (int n = d->doc.sheetCount() + 1;; ++n) {
            const std::string name = "Sheet" + std::to_string(n);
            if (!d->doc.findSheet(name)) {
                d->doc.addSheet(name);
                return;
            }
        }
    });
}

// Takes a number from 1, as automation callers give it, and hands the handle an index from 0: item
// 1 becomes index 0.
Worksheet Workbook::worksheet(int item)
{
    if (item < 1 || item > d->doc.sheetCount())
        throw Error(static_cast<long>(0x8002000Bu), QStringLiteral("Нет листа с номером %1").arg(item));
    return Worksheet(shared_from_this(), item - 1);
}

// Writes to the path set by open(), saveAs() or saveAsNew(), so a workbook fresh from add() is
// refused.
void Workbook::save()
{
    if (d->path.isEmpty())
        throw Error(E_FAILED, QStringLiteral("Книга ещё не сохранена под именем"));
    checkFormat(d->path);
    engine([&] { d->doc.save(QFile::encodeName(QDir::fromNativeSeparators(d->path)).toStdString()); });
}

void Workbook::saveAs(const QString& path, int fileFormat)
{
    checkFormat(path);
    if (fileFormat == xlWorkbookNormal)
        throw Error(E_FORMAT, QStringLiteral("Формат книги Excel 97-2003 не поддерживается: используйте \".xlsx\"."));
    // Gives a workbook without sheets one before it is written.
    if (d->doc.sheetCount() == 0)
        engine([&] { d->doc.addSheet("Sheet1"); });
    // The file is written before the registration changes. If this throws, the workbook keeps its
    // old path and its old entry in table().
    engine([&] { d->doc.save(QFile::encodeName(QDir::fromNativeSeparators(path)).toStdString()); });
    // Has to come before the new path is assigned, or leave() would look for the entry under the
    // wrong key.
    d->leave();
    d->path = path;
    if (auto app = d->app.lock())
        d->enter(app);
}

// Like saveAs(), but an existing file at the target is left alone and reported as E_FILE_EXISTS.
void Workbook::saveAsNew(const QString& path, int fileFormat)
{
    checkFormat(path);
    if (fileFormat == xlWorkbookNormal)
        throw Error(E_FORMAT, QStringLiteral("Формат книги Excel 97-2003 не поддерживается: используйте \".xlsx\"."));
    if (d->doc.sheetCount() == 0)
        engine([&] { d->doc.addSheet("Sheet1"); });
    // The whole workbook is built in memory first, so an engine error appears before the target
    // file is touched.
    const std::string bytes = engine([&] { return d->doc.saveBytes(); });
    win::ReplaceOptions options;
    options.keepExisting = true;
    if (!win::replaceFile(QFile::encodeName(QDir::fromNativeSeparators(path)).toStdString(), bytes, options)) {
        // Copied at once, because the calls that build the message may change errno.
        const int error = errno;
        if (error == EEXIST)
            throw Error(E_FILE_EXISTS, QStringLiteral("Файл %1 уже существует").arg(QDir::toNativeSeparators(path)));
        throw Error(E_FAILED, QStringLiteral("Не удалось записать книгу %1: %2")
                                  .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error))));
    }
    d->leave();
    d->path = path;
    if (auto app = d->app.lock())
        d->enter(app);
}

// Drops the workbook from table() and from its application without saving. Worksheet and Range
// handles share ownership, so the document stays usable through them afterwards.
void Workbook::close()
{
    d->leave();
    if (auto app = d->app.lock()) {
        auto& books = app->m_books;
        for (auto it = books.begin(); it != books.end(); ++it)
            if (it->get() == this) {
                // This copy keeps the workbook from being destroyed inside erase(). It may be the
                // last reference and end with this block, so no member may be touched after it.
                std::shared_ptr<Workbook> keep = *it; // alive until the caller drops it
                books.erase(it);
                break;
            }
    }
}

// Writes the workbook to its own path with rows drawn from the callback, then closes it. `sheet`
// goes to the engine as given, without the shift from 1 to 0 that worksheet() makes.
void Workbook::saveWithRows(int sheet, const std::function<bool(std::vector<std::string>& texts)>& nextRow,
                            bool fitColumns)
{
    if (d->path.isEmpty())
        throw Error(E_FAILED, QStringLiteral("Книга ещё не сохранена под именем"));
    checkFormat(d->path);
    engine([&] {
        xlsx::RowStream stream(d->doc, sheet, QFile::encodeName(QDir::fromNativeSeparators(d->path)).toStdString());
        stream.appendAll(nextRow);
        // Fitting is asked for once all rows have been appended, and before finish() completes the
        // file.
        if (fitColumns)
            stream.fitColumns();
        stream.finish();
    });
    // Reached only on success; after an exception the workbook is still open and registered.
    close();
}

// ---------------------------------------------------------------------------------------------
Worksheet::Worksheet(std::shared_ptr<Workbook> book, int index) : m_book(std::move(book)), m_index(index) {}

Range Worksheet::range(const QString& address) const { return Range(m_book, m_index, address.toStdString()); }

// Joins the corners into one address: "A1" and "C3" give "A1:C3". The Range constructor then
// checks it.
Range Worksheet::range(const QString& first, const QString& last) const
{
    return Range(m_book, m_index, (first + QLatin1Char(':') + last).toStdString());
}

QString Worksheet::name() const { return QString::fromStdString(m_book->d->doc.sheet(m_index).name()); }

void Worksheet::deleteCells()
{
    engine([&] {
        xlsx::Sheet sheet = m_book->d->doc.sheet(m_index);
        // A sheet with nothing on it has no used range, and there is nothing to clear.
        if (auto used = sheet.usedRange())
            sheet.clear(*used, true);
    });
}

void Worksheet::autoFitColumns()
{
    engine([&] {
        xlsx::Sheet sheet = m_book->d->doc.sheet(m_index);
        if (auto used = sheet.usedRange())
            sheet.autoFitColumns(*used);
    });
}

void Worksheet::autoFitRows()
{
    engine([&] {
        xlsx::Sheet sheet = m_book->d->doc.sheet(m_index);
        // Only rows inside the used range are visited; heights set elsewhere stay as they are.
        if (auto used = sheet.usedRange())
            for (int row = used->top; row <= used->bottom; ++row)
                if (sheet.rowHeight(row))
                    sheet.setRowHeight(row, 0); // a row without a set height fits its content
    });
}

void Worksheet::showAllColumns()
{
    // Covers every possible column and not just the used ones, so hidden empty columns are shown
    // as well.
    engine([&] { m_book->d->doc.sheet(m_index).setColumnsHidden(1, xlsx::kMaxColumns, false); });
}

// Answers 1 for an empty sheet too, so the result alone does not tell it from a sheet with only
// its first row in use.
int Worksheet::lastUsedRow() const
{
    return engine([&] {
        const auto used = m_book->d->doc.sheet(m_index).usedRange();
        return used ? used->bottom : 1;
    });
}

// As with lastUsedRow(), an empty sheet answers 1.
int Worksheet::lastUsedColumn() const
{
    return engine([&] {
        const auto used = m_book->d->doc.sheet(m_index).usedRange();
        return used ? used->right : 1;
    });
}

// Makes the sheet active in the document. The selection that setFreezePanes() goes by is set by
// Range::select() and does not change here.
void Worksheet::select()
{
    engine([&] { m_book->d->doc.sheet(m_index).activate(); });
}

// ---------------------------------------------------------------------------------------------
Range::Range(std::shared_ptr<Workbook> book, int sheet, const std::string& address)
    : m_book(std::move(book)), m_sheet(sheet), m_address(address)
{
    // Called for its check alone, so that a bad address fails when the range is made. Only the
    // text is kept, and the methods parse it again.
    parse(m_address);
}

// Writes the text into each cell of the range as text, without trying to read a number from it.
void Range::setValue(const QString& text)
{
    const xlsx::Rect r = parse(m_address);
    // Limits a write to a million cells: "A1:J100000" is exactly at the limit and passes,
    // "A1:J100001" does not.
    if (static_cast<long long>(r.bottom - r.top + 1) * (r.right - r.left + 1) > 1000000)
        throw Error(E_FAILED, QStringLiteral("Слишком большой диапазон: %1").arg(QString::fromStdString(m_address)));
    const QByteArray utf8 = text.toUtf8();
    engine([&] {
        xlsx::Sheet sheet = m_book->d->doc.sheet(m_sheet);
        for (int row = r.top; row <= r.bottom; ++row)
            for (int col = r.left; col <= r.right; ++col)
                sheet.setText(row, col, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    });
}

// Reads the top left cell only, whatever the size of the range.
QString Range::value() const
{
    const xlsx::Rect r = parse(m_address);
    return engine([&] {
        const xlsx::CellValue v = m_book->d->doc.sheet(m_sheet).value(r.top, r.left);
        return QString::fromStdString(v.text);
    });
}

// Reads the top left cell and keeps its kind, where value() flattens it to text.
Value Range::cellValue() const
{
    const xlsx::Rect r = parse(m_address);
    return engine([&] {
        const xlsx::CellValue v = m_book->d->doc.sheet(m_sheet).value(r.top, r.left);
        switch (v.type) {
        case xlsx::CellType::Empty:
            return Value();
        case xlsx::CellType::Number:
            return Value::ofNumber(v.number);
        case xlsx::CellType::Text:
            return Value::ofText(QString::fromStdString(v.text));
        case xlsx::CellType::Bool:
            return Value::ofBool(v.number != 0);
        case xlsx::CellType::Date: {
            // A date becomes its serial number in the workbook's own date system, so the same date
            // can give different numbers in different workbooks. Text that cannot be converted is
            // returned as text.
            const auto serial = xlsx::serialFromIso(v.text, m_book->d->doc.date1904());
            return serial ? Value::ofNumber(*serial) : Value::ofText(QString::fromStdString(v.text));
        }
        case xlsx::CellType::Error:
            break;
        }
        // An error cell is a value and not an exception here; toText() and the numeric conversions
        // throw when they are given it.
        Value e;
        e.kind = Value::ErrorCode;
        e.text = QString::fromStdString(v.text);
        return e;
    });
}

void Range::setCellValue(const Value& value)
{
    const xlsx::Rect r = parse(m_address);
    // The height is widened before the multiplication, since a full sheet of 1048576 by 16384
    // cells would overflow 32 bits.
    if (static_cast<long long>(r.bottom - r.top + 1) * (r.right - r.left + 1) > 1000000)
        throw Error(E_FAILED, QStringLiteral("Слишком большой диапазон: %1").arg(QString::fromStdString(m_address)));
    // Right for Number; Float replaces it below, and the other kinds do not use it.
    double number = value.number;
    if (value.kind == Value::Float) {
        if (!std::isfinite(value.single))
            throw Error(E_OVERFLOW, QStringLiteral("Значение не является конечным числом."));
        // Goes through the shortest decimal text so that 0.1f is stored as 0.1 and not as
        // 0.10000000149011612.
        number = QLocale::c().toDouble(shortestText(value.single));
    } else if (value.kind == Value::Number && !std::isfinite(value.number)) {
        throw Error(E_OVERFLOW, QStringLiteral("Значение не является конечным числом."));
    }
    const QByteArray utf8 = value.text.toUtf8();
    // Only a view: `utf8` has to outlive the loop below that writes it.
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    engine([&] {
        xlsx::Sheet sheet = m_book->d->doc.sheet(m_sheet);
        // An empty value clears the whole range in one call and returns, so the Empty case in the
        // loop's switch is never reached.
        if (value.kind == Value::Empty) {
            sheet.clear(r, false);
            return;
        }
        for (int row = r.top; row <= r.bottom; ++row)
            for (int col = r.left; col <= r.right; ++col)
                switch (value.kind) {
                case Value::Number:
                case Value::Float:
                    sheet.setNumber(row, col, number);
                    break;
                case Value::Text:
                    sheet.setText(row, col, text);
                    break;
                case Value::Bool:
                    sheet.setBool(row, col, value.number != 0);
                    break;
                case Value::ErrorCode:
                    sheet.setError(row, col, text);
                    break;
                case Value::Empty:
                    break;
                }
    });
}

namespace {
// The shared last step of the formatting setters: each fills in just the fields it changes, and
// engine failures come out as Error. The sheet is passed by value because it is a handle to the
// document's sheet.
void change(const std::shared_ptr<Workbook>&, xlsx::Sheet sheet, const xlsx::Rect& r, const xlsx::StyleChange& c)
{
    engine([&] { sheet.changeStyle(r, c); });
}
} // namespace

void Range::setInteriorColor(std::uint32_t colorRef)
{
    xlsx::StyleChange c;
    c.pattern = xlsx::Pattern::Solid;
    // Red is in the lowest byte: 0x123456 gives red 0x56, green 0x34 and blue 0x12. The top byte
    // is ignored.
    c.fillColor = xlsx::Color::rgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

void Range::setNumberFormat(const QString& format)
{
    xlsx::StyleChange c;
    c.numberFormat = format.toStdString();
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

void Range::setHorizontalAlignment(int xl)
{
    xlsx::StyleChange c;
    // An alignment other than centre, left or right falls back to General.
    c.hAlign = xl == xlCenter ? xlsx::HAlign::Center : xl == xlLeft ? xlsx::HAlign::Left
               : xl == xlRight                     ? xlsx::HAlign::Right
                                                   : xlsx::HAlign::General;
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

void Range::setVerticalAlignment(int xl)
{
    xlsx::StyleChange c;
    // Anything other than centre or top becomes Bottom.
    c.vAlign = xl == xlCenter ? xlsx::VAlign::Center : xl == xlTop ? xlsx::VAlign::Top : xlsx::VAlign::Bottom;
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

void Range::setWrapText(bool wrap)
{
    xlsx::StyleChange c;
    c.wrap = wrap;
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

void Range::setBorders(int lineStyle, int weight, int)
{
    xlsx::StyleChange c;
    c.borderEdges = xlsx::EdgeTop | xlsx::EdgeBottom | xlsx::EdgeLeft | xlsx::EdgeRight;
    // A style other than xlContinuous removes the lines. Of the weights only xlThin gives a thin
    // line; the rest give a medium one. The last argument is not used.
    c.borderLine = lineStyle != xlContinuous ? xlsx::Line::None : weight == xlThin ? xlsx::Line::Thin : xlsx::Line::Medium;
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

// Draws one outer side of the range by narrowing it to the row or column of cells along that side.
// For "B2:D5" and xlEdgeRight only D2:D5 is changed, so no lines appear between the inner columns.
void Range::setEdgeBorder(int edge, int lineStyle, int weight, int)
{
    const xlsx::Rect r = parse(m_address);
    xlsx::Rect side = r;
    int mask = 0;
    switch (edge) {
    case xlEdgeLeft: side.right = r.left; mask = xlsx::EdgeLeft; break;
    case xlEdgeRight: side.left = r.right; mask = xlsx::EdgeRight; break;
    case xlEdgeTop: side.bottom = r.top; mask = xlsx::EdgeTop; break;
    case xlEdgeBottom: side.top = r.bottom; mask = xlsx::EdgeBottom; break;
    // Leaves before any style is changed.
    default: throw Error(E_FAILED, QStringLiteral("Неверная сторона рамки: %1").arg(edge));
    }
    xlsx::StyleChange c;
    c.borderEdges = mask;
    c.borderLine = lineStyle != xlContinuous ? xlsx::Line::None : weight == xlThin ? xlsx::Line::Thin : xlsx::Line::Medium;
    change(m_book, m_book->d->doc.sheet(m_sheet), side, c);
}

void Range::setNumber(double value)
{
    const xlsx::Rect r = parse(m_address);
    engine([&] {
        xlsx::Sheet sheet = m_book->d->doc.sheet(m_sheet);
        for (int row = r.top; row <= r.bottom; ++row)
            for (int col = r.left; col <= r.right; ++col)
                sheet.setNumber(row, col, value);
    });
}

void Range::setBold(bool bold)
{
    xlsx::StyleChange c;
    c.bold = bold;
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

namespace {
xlsx::Color excelIndex(int colorIndex)
{
    // The automatic colour is no palette entry, so it is answered before the range test.
    if (colorIndex == xlColorIndexAutomatic)
        return xlsx::Color{xlsx::Color::Auto, 0, 0, 0};
    if (colorIndex < 1 || colorIndex > 56)
        throw Error(E_FAILED, QStringLiteral("Неверный номер цвета: %1").arg(colorIndex));
    // Shifts the number to the engine's palette index: 1 becomes 8 and 56 becomes 63.
    return xlsx::Color::indexed(colorIndex + 7);
}
} // namespace

void Range::setFontColorIndex(int colorIndex)
{
    xlsx::StyleChange c;
    c.fontColor = excelIndex(colorIndex);
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

void Range::setInteriorColorIndex(int colorIndex)
{
    xlsx::StyleChange c;
    // A fill colour needs a pattern to show, so both are set together.
    c.pattern = xlsx::Pattern::Solid;
    c.fillColor = excelIndex(colorIndex);
    change(m_book, m_book->d->doc.sheet(m_sheet), parse(m_address), c);
}

void Range::merge()
{
    const xlsx::Rect r = parse(m_address);
    // A single cell has nothing to be merged with.
    if (r.top == r.bottom && r.left == r.right)
        return;
    engine([&] { m_book->d->doc.sheet(m_sheet).merge(r); });
}

// The comment is attached to the top left cell, however large the range is.
void Range::addComment(const QString& text)
{
    const xlsx::Rect r = parse(m_address);
    engine([&] { m_book->d->doc.sheet(m_sheet).setComment(r.top, r.left, text.toStdString(), ""); });
}

void Range::autoFitColumns()
{
    const xlsx::Rect r = parse(m_address);
    engine([&] {
        xlsx::Sheet sheet = m_book->d->doc.sheet(m_sheet);
        const auto used = sheet.usedRange();
        if (!used)
            return;
        // Clips the columns to the used ones but takes all used rows, so contents outside the
        // range's own rows count as well. With B to D used and the range over F to G, left is 6
        // and right is 4, and nothing is fitted.
        xlsx::Rect fit{used->top, std::max(r.left, used->left), used->bottom, std::min(r.right, used->right)};
        if (fit.left <= fit.right)
            sheet.autoFitColumns(fit);
    });
}

// Only records the selection for setFreezePanes(); the document's active sheet stays the same.
void Range::select()
{
    m_book->d->selectedSheet = m_sheet;
    m_book->d->selection = parse(m_address);
}

// Sorts the rows in ascending order by up to three keys: cells are copied to memory, sorted there,
// and the range is cleared and rewritten. Keys are column numbers of the sheet, not of the range,
// and 0 means no key. For "B2:D9", key 3 is column C, the second one in the range.
void Range::sortRows(int key1, int key2, int key3)
{
    xlsx::Rect r = parse(m_address);
    engine([&] {
        xlsx::Sheet sheet = m_book->d->doc.sheet(m_sheet);
        const auto used = sheet.usedRange();
        if (!used)
            return;
        // Clipping to the used range keeps an address of whole columns from walking through every
        // row of the sheet.
        r.left = std::max(r.left, used->left);
        r.right = std::min(r.right, used->right);
        r.bottom = std::min(r.bottom, used->bottom);
        if (r.top > r.bottom || r.left > r.right)
            return;
        struct Cell {
            xlsx::CellValue value;
            xlsx::Style style;
            bool present = false;
        };
        const int width = r.right - r.left + 1;
        std::vector<std::vector<Cell>> rows;
        for (int row = r.top; row <= r.bottom; ++row) {
            std::vector<Cell> cells(static_cast<std::size_t>(width));
            for (int col = r.left; col <= r.right; ++col) {
                Cell& c = cells[static_cast<std::size_t>(col - r.left)];
                // Remembers which cells exist, so that a gap is still a gap after sorting and does
                // not become a styled blank cell.
                c.present = sheet.hasCell(row, col);
                if (c.present) {
                    c.value = sheet.value(row, col);
                    c.style = sheet.style(row, col);
                }
            }
            rows.push_back(std::move(cells));
        }
        auto key = [&](const std::vector<Cell>& row, int col) -> const xlsx::CellValue* {
            // A key column outside the clipped range yields null, which compares as equal and
            // leaves the order to the other keys.
            if (col < r.left || col > r.right)
                return nullptr;
            return &row[static_cast<std::size_t>(col - r.left)].value;
        };
        // Compares three ways, giving -1, 0 or 1. Numbers come before everything else; the rest is
        // ordered by the bytes of its text, so "B" precedes "a" and a text "10" precedes a text
        // "9".
        auto less = [&](const xlsx::CellValue* a, const xlsx::CellValue* b) -> int {
            if (!a || !b)
                return 0;
            const bool an = a->type == xlsx::CellType::Number, bn = b->type == xlsx::CellType::Number;
            if (an != bn)
                return an ? -1 : 1;
            if (an)
                return a->number < b->number ? -1 : a->number > b->number ? 1 : 0;
            return a->text < b->text ? -1 : a->text > b->text ? 1 : 0;
        };
        // The sort is stable, so rows equal on all keys keep their order. A later key is looked at
        // only when the earlier ones are equal.
        std::stable_sort(rows.begin(), rows.end(), [&](const std::vector<Cell>& a, const std::vector<Cell>& b) {
            for (int k : {key1, key2, key3}) {
                if (k == 0)
                    continue;
                const int c = less(key(a, k), key(b, k));
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        // Must follow the copying above, and come before the writing: otherwise old cells would
        // remain where the row now placed there has a gap.
        sheet.clear(r, true);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const int row = r.top + i;
            for (int col = r.left; col <= r.right; ++col) {
                const Cell& c = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(col - r.left)];
                if (!c.present)
                    continue;
                switch (c.value.type) {
                case xlsx::CellType::Number: sheet.setNumber(row, col, c.value.number); break;
                case xlsx::CellType::Text: sheet.setText(row, col, c.value.text); break;
                case xlsx::CellType::Bool: sheet.setBool(row, col, c.value.number != 0); break;
                default: break;
                }
                xlsx::StyleChange s;
                s.numberFormat = c.style.numberFormat;
                s.bold = c.style.bold;
                s.italic = c.style.italic;
                // Colours and patterns the cell did not have are left out of the change.
                if (c.style.fontColor.kind != xlsx::Color::None)
                    s.fontColor = c.style.fontColor;
                if (c.style.pattern != xlsx::Pattern::None) {
                    s.pattern = c.style.pattern;
                    s.fillColor = c.style.fillColor;
                }
                s.hAlign = c.style.hAlign;
                s.vAlign = c.style.vAlign;
                s.wrap = c.style.wrap;
                sheet.changeStyle(xlsx::Rect{row, col, row, col}, s);
                // A StyleChange carries one line kind for all its edges, while the four sides of a
                // cell may differ, so each side gets a change of its own.
                for (auto [edge, line] : {std::pair{xlsx::EdgeTop, c.style.top}, std::pair{xlsx::EdgeBottom, c.style.bottom},
                                          std::pair{xlsx::EdgeLeft, c.style.left}, std::pair{xlsx::EdgeRight, c.style.right}}) {
                    if (line == xlsx::Line::None)
                        continue;
                    xlsx::StyleChange b;
                    b.borderEdges = edge;
                    b.borderLine = line;
                    sheet.changeStyle(xlsx::Rect{row, col, row, col}, b);
                }
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
std::shared_ptr<Application> Application::create()
{
    if (!installed())
        throw Error(E_NOT_INSTALLED, QString());
    std::shared_ptr<Application> app(new Application);
    std::lock_guard guard(g_lock);
    auto& made = applications();
    // Drops the entries of destroyed applications, which keeps the list from growing with each one
    // made.
    std::erase_if(made, [](const std::weak_ptr<Application>& a) { return a.expired(); });
    made.push_back(app);
    return app;
}

// Searches from the newest application back and answers the first one still alive, or null.
std::shared_ptr<Application> Application::active()
{
    std::lock_guard guard(g_lock);
    auto& made = applications();
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (auto app = it->lock())
            return app;
    return nullptr;
}

// Answers null both for a path that is not open and for one whose application has gone.
std::shared_ptr<Application> Application::running(const QString& path)
{
    std::lock_guard guard(g_lock);
    auto it = table().find(normalised(path));
    return it == table().end() ? nullptr : it->second.lock();
}

// Callers may still hold workbooks after the application has gone; their entries are removed here.
// leave() marks them as unregistered, so their own destructors do nothing more.
Application::~Application()
{
    for (auto& book : m_books)
        book->d->leave();
}

std::shared_ptr<Workbook> Application::open(const QString& path)
{
    checkFormat(path);
    auto p = std::make_unique<Workbook::Private>();
    // Loading comes first, so a file that cannot be read leaves neither an entry nor a workbook
    // behind.
    p->doc = engine([&] { return xlsx::Document::open(QFile::encodeName(QDir::fromNativeSeparators(path)).toStdString()); });
    p->path = path;
    p->app = weak_from_this();
    std::shared_ptr<Workbook> book(new Workbook(std::move(p)));
    // Needs the path set above. shared_from_this() requires the application to be held by a
    // shared_ptr, as create() returns it.
    book->d->enter(shared_from_this());
    m_books.push_back(book);
    m_active = book;
    return book;
}

// The new workbook has no path and so no entry in table(); saveAs() or saveAsNew() makes the first
// one.
std::shared_ptr<Workbook> Application::add()
{
    auto p = std::make_unique<Workbook::Private>();
    p->app = weak_from_this();
    std::shared_ptr<Workbook> book(new Workbook(std::move(p)));
    engine([&] { book->d->doc.addSheet("Sheet1"); });
    m_books.push_back(book);
    m_active = book;
    return book;
}

// Null when no workbook was made active or the last active one has been destroyed.
std::shared_ptr<Workbook> Application::activeWorkbook() const { return m_active.lock(); }

void Application::setVisible(bool visible) { m_visible = visible; }

// The state is accepted and ignored.
void Application::setWindowState(int) {}

void Application::setFreezePanes(bool freeze)
{
    auto book = m_active.lock();
    if (!book)
        throw Error(E_FAILED, QStringLiteral("Нет активной книги"));
    const xlsx::Rect at = book->d->selection;
    engine([&] {
        xlsx::Sheet sheet = book->d->doc.sheet(book->d->selectedSheet);
        if (!freeze)
            sheet.freeze(0, 0);
        else
            sheet.freeze(at.wholeColumns() ? 0 : at.top - 1, at.wholeRows() ? 0 : at.left - 1);
    });
}

} // namespace excelauto
