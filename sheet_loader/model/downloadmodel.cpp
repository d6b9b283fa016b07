/*
 * Carries the groundwork a workbook task stands on: the tie to a model, numbered reports sent as
 * signals, cell access and the opening and closing of the workbook. A task runs between beginTask
 * and endTask, which hold the busy flag. Within it openWorkbook comes first, then takeSheets, and
 * only then can cells be read or written. Cells are addressed by column kind and zero-based row;
 * the kind is turned into a position through the column maps, which must be filled by then. Text
 * passes to and from the workbook as Windows-1251 bytes.
 */
#include "sheet_loader/model/downloadmodel.h"

#include "core/lists/describelistt.h"
#include "core/model/describeinput.h"
#include "core/model/describeparameter.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/ulvolistofitems.h"
#include "modelspace/phspace.h"
#include "platform/spellplug/spellcheckerinterface.h"
#include "runtime/aids/changeset.h"
#include "platform/xlsx/xlsx.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <QDir>

using namespace sheetloader;

namespace {

phm::QPersistence* constructDownloadModel() { return new DownloadModel; }

QString decode(const std::string& bytes)
{
    return TextCodecWindows1251::instance()->toUnicode(bytes.data(), static_cast<int>(bytes.size()));
}

std::string encode(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text).toStdString(); }

// A cell holds at most 32,767 characters. A longer text (a name built from long parts, a
// corrected one that grew) is cut there rather than failing the whole task at the write.
constexpr int kCellLimit = 32767;

// The length is counted before encoding. A text of 32,770 characters loses its last three and
// leaves a warning under the caller's name in func.
std::string cellText(const QString& text, const char* func)
{
    if (text.size() <= kCellLimit)
        return encode(text);
    ulvoWarning(func) << "a text of" << text.size() << "characters is cut to the cell's" << kCellLimit;
    return encode(text.left(kCellLimit));
}

// Registered once when the library loads; a second registration of the tag would replace the
// first, so it is asserted here.
struct Registration {
    Registration()
    {
        ULVO_ASSERT(!phm::findClassFactory(DownloadModel::sm_classFactory.className), "DownloadModel");
        phm::registerClassFactory(&DownloadModel::sm_classFactory);
    }
};

} // namespace

const phm::QPersistenceClassFactory DownloadModel::sm_classFactory{QByteArray(PersistenceTag),
                                                                   quint16(PersistenceVersion),
                                                                   &constructDownloadModel};

namespace {
// Must stay below the definition of sm_classFactory: objects in one source file are initialised in
// the order of their definitions, and this constructor reads className and registers the factory's
// address.
const Registration registration;
}

// Both throttle timers run from construction, so a throttled report in the first 500 ms is
// dropped.
DownloadModel::DownloadModel(QObject* parent) : QObject(parent)
{
    m_logTimer.start();
    m_progressTimer.start();
}

DownloadModel::~DownloadModel()
{
    // A download releases its lists before it ends; a model destroyed in the middle of one is a
    // programming error of the shell (close aborts and waits).
    ULVO_ASSERT(!m_listInputs, "DownloadModel::~DownloadModel");
    m_listInputs.reset();
    m_listParameters.reset();
}

const phm::QPersistenceClassFactory& DownloadModel::classFactory() const { return sm_classFactory; }

// ---------------------------------------------------------------------------------------------
// Binding

void DownloadModel::setPhModel(const phm::ModelPtr& model)
{
    // One model at a time: resetPhModel has to come before another is set.
    ULVO_ASSERT(!m_phModel, "DownloadModel::setPhModel");
    m_phModel = model;
    // Dropped first, so the page stays null when the new model has no space or the space has no
    // tracer.
    m_tracePage.reset();
    if (m_phModel && m_phModel->space()) {
        if (const ulvo::TracePagePtr spacePage = m_phModel->space()->tracer())
            m_tracePage = ulvo::TracePagePtr(
                spacePage->createPage(1000, QStringLiteral("Model: %1").arg(m_phModel->name()), nullptr));
    }
}

void DownloadModel::resetPhModel()
{
    ULVO_ASSERT(m_phModel, "DownloadModel::resetPhModel");
    m_phModel = phm::ModelPtr();
    m_tracePage.reset();
}

// Takes ownership of both lists and destroys those held before. The destructor asserts that the
// input list is gone, so resetLists has to run before the model is destroyed.
void DownloadModel::setLists(std::unique_ptr<DescribeListT<DescribeInput>> inputs,
                             std::unique_ptr<DescribeListT<DescribeParameter>> parameters)
{
    m_listInputs = std::move(inputs);
    m_listParameters = std::move(parameters);
}

void DownloadModel::resetLists()
{
    m_listInputs.reset();
    m_listParameters.reset();
}

phm::Space* DownloadModel::phSpace() const { return m_phModel ? m_phModel->space() : nullptr; }

void DownloadModel::setFileName(const QString& fileName)
{
    if (fileName == m_fileName)
        return;
    m_fileName = fileName;
    emit changed();
}

// A set workbook folder wins; otherwise the workbook lies in .tables under the space's storage.
// With storage D:\st and file tags.xlsx the result is D:\st\.tables\tags.xlsx.
QString DownloadModel::filePath() const
{
    QString folder = m_workbookFolder;
    if (folder.isEmpty()) {
        if (phm::Space* space = phSpace())
            folder = space->getPathStorage() + QDir::separator() + QStringLiteral(".tables");
    }
    return QDir::toNativeSeparators(folder) + QDir::separator() + m_fileName;
}

std::string DownloadModel::encodedPath() const { return encode(filePath()); }

// Claims the model for a task in one atomic step: of two simultaneous callers one gets true and
// the other false. beginTask sets the same flag again and endTask clears it.
bool DownloadModel::markQueued()
{
    bool expected = false;
    return m_busy.compare_exchange_strong(expected, true);
}

// ---------------------------------------------------------------------------------------------
// Reports

void DownloadModel::error(const QString& msg)
{
    // The running count doubles as the message's number. Row and column -1 say that the error
    // belongs to no cell.
    ++m_errorCount;
    emit messageError(m_errorCount, 101, msg, m_fileName, -1, -1);
}

// Takes a zero-based row and column and reports them one-based, so row 4 is sent as 5. A caller
// without a place passes -1, which arrives as 0, not as the -1 that error sends.
void DownloadModel::errorAt(int row, int col, int code, const QString& msg)
{
    ++m_errorCount;
    emit messageError(m_errorCount, code, msg, m_fileName, row + 1, col + 1);
}

// loadRows keeps m_rowInWork at the current row and sets it back to -1 when it leaves. A refusal
// in between is therefore marked at the row's ShortName cell; outside the rows, or without a
// sheet, it is a plain error.
void DownloadModel::refused(const QString& msg, const QString& reason)
{
    const QString text = reason.isEmpty() ? msg : msg + QStringLiteral(": ") + reason;
    if (m_rowInWork >= 0 && m_userSheet)
        errorMarked(m_rowInWork, ShortName, text);
    else
        error(text);
}

// The list's own last error comes first; the change set is asked only when that is empty. An empty
// result makes refused send its message without a colon.
QString DownloadModel::refusalReason(IUlvoListOfItems* list) const
{
    QString reason;
    if (list)
        reason = TextCodecWindows1251::instance()->toUnicode(list->GetLastError().GetString(), -1);
    if (reason.isEmpty() && m_changeSet)
        reason = QString::fromStdString(m_changeSet->Reason());
    return reason;
}

void DownloadModel::warning(const QString& msg)
{
    ++m_warningCount;
    emit messageWarning(m_warningCount, 0, msg, QString(), -1, -1);
}

// Unlike errorAt, this takes a column kind, not a column index, so the user column map must
// already be filled.
void DownloadModel::warningAt(int row, int kind, int code, const QString& msg)
{
    ++m_warningCount;
    emit messageWarning(m_warningCount, code, msg, m_fileName, row + 1, userColumn(kind) + 1);
}

void DownloadModel::logInfo(const QString& msg) { emit logConsole(msg, Qt::darkGreen); }

void DownloadModel::logText(const QString& msg) { emit logConsole(msg, Qt::black); }

// A message within 500 ms of the last one sent is dropped, not delayed, so the final one of a
// series may never appear.
void DownloadModel::logProgressThrottled(const QString& msg)
{
    if (m_logTimer.elapsed() >= 500) {
        emit logProgress(msg);
        m_logTimer.restart();
    }
}

void DownloadModel::progressThrottled(int current, int total)
{
    if (m_progressTimer.elapsed() >= 500) {
        emit processDo(current, total, QString());
        m_progressTimer.restart();
    }
}

// The abort flag is cleared so that an earlier task's abort does not stop this one, and the counts
// restart so that messages number from 1. The signal comes last, when the new state is complete.
void DownloadModel::beginTask()
{
    m_abort.store(false);
    m_gidModule.clear();
    clearIdentifiers();
    m_errorCount = 0;
    m_warningCount = 0;
    m_busy.store(true);
    emit processStarted();
}

// The flag falls before the signal, so a slot called directly by processFinished can already claim
// the model with markQueued.
void DownloadModel::endTask()
{
    m_busy.store(false);
    emit processFinished();
}

// ---------------------------------------------------------------------------------------------
// Cells

int DownloadModel::userColumn(int kind) const
{
    ULVO_ASSERT(kind >= 0 && kind < UserColumnCount, "DownloadModel::userColumn");
    // The kind gives the column's name and the map gives its zero-based place in this workbook, so
    // the columns may stand in another order than the kinds.
    const auto it = m_columnsUser.constFind(userColumns().value(kind).name);
    ULVO_ASSERT(it != m_columnsUser.constEnd(), "DownloadModel::userColumn");
    return it == m_columnsUser.constEnd() ? -1 : it->column;
}

int DownloadModel::systemColumn(int kind) const
{
    ULVO_ASSERT(kind >= 0 && kind < SystemColumnCount, "DownloadModel::systemColumn");
    const auto it = m_columnsSystem.constFind(systemColumns().value(kind).name);
    ULVO_ASSERT(it != m_columnsSystem.constEnd(), "DownloadModel::systemColumn");
    return it == m_columnsSystem.constEnd() ? -1 : it->column;
}

// A column missing from the map is tolerated here and gives white, whereas userColumn asserts on
// it.
unsigned DownloadModel::userColour(int kind) const
{
    const auto it = m_columnsUser.constFind(userColumns().value(kind).name);
    return it == m_columnsUser.constEnd() ? WhiteColour : it->colour;
}

unsigned DownloadModel::systemColour(int kind) const
{
    const auto it = m_columnsSystem.constFind(systemColumns().value(kind).name);
    return it == m_columnsSystem.constEnd() ? WhiteColour : it->colour;
}

std::shared_ptr<ExcelRangeWrapper> DownloadModel::userCell(int kind, int row) const
{
    ULVO_ASSERT(m_userSheet, "DownloadModel::userCell");
    // The sheet counts from 1: row 4 in column 2 is cells(5, 3).
    return m_userSheet->cells(row + 1, userColumn(kind) + 1);
}

std::shared_ptr<ExcelRangeWrapper> DownloadModel::systemCell(int kind, int row) const
{
    ULVO_ASSERT(m_systemSheet, "DownloadModel::systemCell");
    return m_systemSheet->cells(row + 1, systemColumn(kind) + 1);
}

QString DownloadModel::userText(int kind, int row) const { return decode(userCell(kind, row)->value()); }

QString DownloadModel::systemText(int kind, int row) const { return decode(systemCell(kind, row)->value()); }

void DownloadModel::setUserText(int kind, int row, const QString& text)
{
    userCell(kind, row)->setValue(cellText(text, "DownloadModel::setUserText"));
}

void DownloadModel::setSystemText(int kind, int row, const QString& text)
{
    systemCell(kind, row)->setValue(cellText(text, "DownloadModel::setSystemText"));
}

void DownloadModel::setUserColour(int kind, int row, unsigned colour)
{
    userCell(kind, row)->setBackgroundColor(static_cast<unsigned long>(colour));
}

void DownloadModel::setSystemColour(int kind, int row, unsigned colour)
{
    systemCell(kind, row)->setBackgroundColor(static_cast<unsigned long>(colour));
}

void DownloadModel::setSystemTextColour(int kind, int row, const QString& text, unsigned colour)
{
    const auto cell = systemCell(kind, row);
    cell->setValue(cellText(text, "DownloadModel::setSystemTextColour"));
    cell->setBackgroundColor(static_cast<unsigned long>(colour));
}

// The @ format marks the cell as text, so that a spreadsheet does not take the identifier for a
// number or a date.
void DownloadModel::setSystemInputGid(int kind, int row, const GID_Input& gid)
{
    const auto cell = systemCell(kind, row);
    cell->setNumberFormat("@");
    cell->setValue(encode(gid.toString()));
}

// Attaches the text as a comment and colours the cell; the cell's own value stays as it was. The
// comment is cut to the same limit as a cell text.
void DownloadModel::markUser(int kind, int row, const QString& text, unsigned colour)
{
    const auto cell = userCell(kind, row);
    cell->addComments(cellText(text, "DownloadModel::mark"), CommentAuthor);
    cell->setBackgroundColor(static_cast<unsigned long>(colour));
}

void DownloadModel::markSystem(int kind, int row, const QString& text, unsigned colour)
{
    const auto cell = systemCell(kind, row);
    cell->addComments(cellText(text, "DownloadModel::mark"), CommentAuthor);
    cell->setBackgroundColor(static_cast<unsigned long>(colour));
}

// Needs all four cells filled but builds the result from type and name alone, so rows that differ
// only in DB or address share an identifier. simplified trims and collapses spaces: type " REAL "
// and name "Tank  level" give "REAL Tank level". Empty means the row has no identifier.
QString DownloadModel::tagIdentifier(int row) const
{
    const QString db = userText(PlcDB, row).simplified();
    if (db.isEmpty())
        return QString();
    const QString address = userText(PlcAddressDB, row).simplified();
    if (address.isEmpty())
        return QString();
    const QString type = userText(PlcType, row).simplified();
    if (type.isEmpty())
        return QString();
    const QString name = userText(ShortName, row).simplified();
    if (name.isEmpty())
        return QString();
    return QStringLiteral("%1 %2").arg(type, name);
}

// Used as an exclusive bound for zero-based rows: with 120, loops end at row 119. Without a sheet
// the -1 makes such loops run zero times.
int DownloadModel::userLastRow() const { return m_userSheet ? m_userSheet->lastRow() : -1; }

int DownloadModel::systemLastRow() const { return m_systemSheet ? m_systemSheet->lastRow() : -1; }

// ---------------------------------------------------------------------------------------------
// Workbook

void DownloadModel::openWorkbook()
{
    // The wrapper may throw here; download catches that and calls closeWorkbook. An open workbook
    // must be closed before the next is opened.
    ULVO_ASSERT(!m_excel, "DownloadModel::openWorkbook");
    m_excel = std::make_shared<ExcelPackageWrapper>(encodedPath());
}

bool DownloadModel::takeSheets()
{
    // With too few sheets both pointers stay unset, and the cell methods must not be called.
    const auto sheets = m_excel->Workbook()->Worksheets();
    if (sheets->Count() < MinimumSheetCount)
        return false;
    m_userSheet = sheets->Item(UserSheetPosition);
    m_systemSheet = sheets->Item(SystemSheetPosition);
    return true;
}

// Every data row gets a cell in each column of both tables (colours, marks, the system texts)
// and the workbook engine holds at most its cell bound: a sheet of more rows is refused at once,
// from its used range, rather than worked through for minutes until the engine refuses a cell.
int DownloadModel::maxDataRows()
{
    // The columns of both tables count against one bound, and the division rounds down: 1000 cells
    // over 30 columns would allow 33 rows.
    return static_cast<int>(xlsx::Limits{}.maxCells / (UserColumnCount + SystemColumnCount));
}

bool DownloadModel::rowsWithinBound()
{
    bool ok = true;
    // Header rows are not counted, and exactly maxDataRows still passes. The lambda only lowers
    // ok, so both sheets are checked and each one over the bound gets its own error.
    const auto checkSheet = [&](int lastRow, const QString& sheetName) {
        const int rows = lastRow - HeaderSheetRow;
        if (rows <= maxDataRows())
            return;
        error(QStringLiteral("Закладка \"%1\". В таблице %2 строк, а обработать можно не более %3: удалите "
                             "лишние строки")
                  .arg(sheetName)
                  .arg(rows)
                  .arg(maxDataRows()));
        ok = false;
    };
    checkSheet(userLastRow(), userSheetName());
    checkSheet(systemLastRow(), systemSheetName());
    return ok;
}

// Saves in place, whereas download writes a staged copy through SaveAs.
void DownloadModel::saveWorkbook()
{
    if (m_excel)
        m_excel->Save();
}

// The sheets are let go before the package they came from. Repeating the call does no harm, so it
// also serves after a failed open.
void DownloadModel::closeWorkbook()
{
    m_userSheet.reset();
    m_systemSheet.reset();
    m_excel.reset();
}

// The namespace qualifier is needed: without it the name would find this member and the call would
// recurse without end.
int DownloadModel::inputTypeOfKind(const QString& kindText) { return sheetloader::inputTypeOfKind(kindText); }
