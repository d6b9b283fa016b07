/*
 * Builds a workbook from parameter histories, one automation call per cell. generate() creates the
 * application, workbook and first sheet, then hands over to the subclass's fill(), which relies on
 * all three being there. Both fills write the headings, read the parameters one after another
 * through readParameter, and finish with borders, widths and frozen panes. An abort only breaks
 * their loops: fill() still returns normally, and generate() then checks the flag and closes the
 * workbook unsaved. Automation errors travel as excelauto::Error to the single catch in
 * generate().
 */
#include "report_wizard/builders/parserxls.h"

#include "core/types/stringconvert.h"
#include "platform/excelauto/excelauto.h"
#include "platform/ui/messagebox.h"
#include "platform/win/shell.h"
#include "report_wizard/model.h"
#include "runtime/report.h"

#include <QFile>

#include <bit>
#include <sstream>

namespace {

constexpr int kReportTargets = 7;

void reportText(const QString& text)
{
    // The pool thread never waits for the user.
    const bool mayBlock = win::threadMayBlock();
    // The thread's flag is changed only around the report call; the old value is put back
    // afterwards, so a thread that was already barred from blocking stays barred.
    win::setThreadMayNotBlock(true);
    ReportUlvoError(TextCodecWindows1251::instance()->fromUnicode(text).constData(), nullptr, kReportTargets);
    win::setThreadMayNotBlock(!mayBlock);
}

void reportAutomationError(const excelauto::Error& e)
{
    // An error with its own text is reported by that text; without one, only the code is left, and
    // it goes out as a system error number.
    if (!e.description().isEmpty()) {
        reportText(e.description());
        return;
    }
    const bool mayBlock = win::threadMayBlock();
    win::setThreadMayNotBlock(true);
    ReportApiError(static_cast<DWORD>(e.code()), nullptr, nullptr, kReportTargets);
    win::setThreadMayNotBlock(!mayBlock);
}

// "#0" and as many decimals as the precision.
QString numberFormat(int precision)
{
    // Precision 0 or below gives "#0" with no point; precision 2 gives "#0.00".
    QString f = QStringLiteral("#0");
    if (precision > 0)
        f += QLatin1Char('.') + QString(precision, QLatin1Char('0'));
    return f;
}

} // namespace

ParserXls::ParserXls(const report::Model* model) : Parser(model)
{
    // Without a bound set the name has to come from elsewhere before the run; generate() treats a
    // name that is still empty as an error, after the sheet has been filled.
    if (model->phModel())
        setFileName(model->fileReport(QStringLiteral("xlsx")));
}

// Releases from the inside out: sheet, then workbook, then application. Any of them may still be
// null when generate() stopped early, and resetting a null pointer does nothing.
ParserXls::~ParserXls()
{
    m_sheet.reset();
    m_workbook.reset();
    m_application.reset();
}

QString ParserXls::columnName(int index)
{
    // Valid for 0 to 701. The first letter counts full runs of 26, less one because the
    // single-letter names use up the first run: 27 / 26 is 1, giving A, and 27 % 26 is 1, giving
    // B, so "AB"; 701 gives "ZZ".
    QString name;
    if (index / 26 != 0)
        name += QLatin1Char(char('A' + index / 26 - 1));
    name += QLatin1Char(char('A' + index % 26));
    return name;
}

int ParserXls::stateColour(int code)
{
    // Indexed by state code 0 to 8, so code 4 gives 12. A code outside the table, negative ones
    // included, gets 1.
    static const int colours[] = {16, 10, 5, 15, 12, 3, 42, 7, 1};
    return code >= 0 && code < 9 ? colours[code] : 1;
}

void ParserXls::generate()
{
    emit setStatus(QStringLiteral("Запускаю MS Excel..."));
    if (!excelauto::installed()) {
        reportText(QStringLiteral("MS Excel не установлен !"));
        return;
    }
    // Becomes true once there is a sheet to show; the catch uses it to decide whether the
    // application is made visible.
    bool filling = false;
    try {
        m_application = excelauto::Application::create();
        m_workbook = m_application->add();
        // worksheet(1) below needs at least one sheet, so an empty new workbook gets one first.
        if (m_workbook->worksheetCount() == 0)
            m_workbook->addWorksheet();
        m_sheet = std::make_unique<excelauto::Worksheet>(m_workbook->worksheet(1));
        filling = true;
        fill();
        // Must come before the save: an aborted fill() has still formatted its partly filled sheet
        // and returned as usual.
        if (isAborted()) {
            m_workbook->close();
            return;
        }
        emit setCommonPos(0);
        emit setPos(0);
        emit setStatus(QStringLiteral("Генерация отчета закончена."));
        // Thrown as an automation error so that a missing name takes the same way out as a failed
        // save: report, then close.
        if (fileName().isEmpty())
            throw excelauto::Error(excelauto::E_FAILED, QStringLiteral("Нет имени файла отчета <%1>").arg(name()));
        // A name taken meanwhile is never replaced.
        m_workbook->saveAsNew(fileName(), excelauto::xlOpenXMLWorkbook);
        // Reached only when the save has not thrown, so on the normal path the user first sees the
        // application with a stored file.
        m_application->setVisible(true);
        m_application->setWindowState(excelauto::xlMaximized);
        m_workbook->activate();
        // The visible application shows the saved workbook: the desktop's program opens it.
        win::shellOpen(QFile::encodeName(fileName()).toStdString());
    } catch (const excelauto::Error& e) {
        // An error while starting up, before the sheet exists, leaves the application hidden.
        if (filling && m_application)
            m_application->setVisible(true);
        reportAutomationError(e);
        // Null when creating the application or adding the workbook was what failed; then there is
        // nothing to close.
        if (m_workbook)
            m_workbook->close();
    }
}

// ---- equipment work

void XlsReportStatistic::writeRow(const DescribeParameter& parameter, const CValueEvent& e)
{
    // The row to fill; m_row moves on only at the end, so events the filter drops leave no blank
    // rows.
    const int r = m_row;
    sheet().range(QStringLiteral("A%1:F%1").arg(r)).setFontColorIndex(stateColour(e.m_State.Code()));
    // Fixed width, zero-padded, largest unit first: comparing these texts gives time order, which
    // the final sort in fill() depends on.
    sheet().range(QStringLiteral("A%1").arg(r)).setValue(
        TimeUlvo(CTimeUlvo(LONGLONG(e.m_Time.m_Ticks))).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss.zzz")));
    std::ostringstream state;
    CStateObject(e.m_State).Stream(state, CStateObjectBase::ViewName);
    sheet().range(QStringLiteral("B%1").arg(r)).setValue(TextCodecWindows1251::instance()->toUnicode(state.str().c_str(), -1));
    // May be null; name, short name and unit then become empty texts, as does a null string inside
    // a record.
    const CDescribeOfParameter* record = parameter.ptr();
    const auto text = [](const char* s) { return TextCodecWindows1251::instance()->toUnicode(s ? s : "", -1); };
    sheet().range(QStringLiteral("C%1").arg(r)).setValue(
        QStringLiteral("%1 (%2)").arg(text(record ? record->GetName() : ""), text(record ? record->GetShortName() : "")));
    excelauto::Range d = sheet().range(QStringLiteral("D%1").arg(r));
    if (parameter.isAnalog()) {
        d.setNumberFormat(numberFormat(parameter.propertyAnalog().precision()));
        // The event keeps the float's bits in an integer word, so they are reinterpreted, not
        // converted: 0x3F800000 becomes 1.0.
        d.setNumber(double(std::bit_cast<float>(std::uint32_t(e.m_Value))));
    } else {
        std::ostringstream value;
        // A value that isn't analog is written as text, which the event produces with the help of
        // the parameter's record.
        e.Stream(value, record, CEventUlvoBase::ViewValue, CTimeUlvoBase::ETimeView(0));
        d.setValue(TextCodecWindows1251::instance()->toUnicode(value.str().c_str(), -1));
    }
    sheet().range(QStringLiteral("E%1").arg(r)).setValue(text(record ? record->units : ""));
    m_row = r + 1;
}

void XlsReportStatistic::fill()
{
    const int n = m_parameters.size();
    // One step for the headings, one per parameter found and one for the sort: three parameters
    // make 5. A parameter that isn't found adds no step, so the bar then ends short.
    emit setCommonRange(0, n + 2);
    emit setCommonPos(0);
    emit setStatus(QStringLiteral("Формирую заголовок таблицы..."));
    sheet().range(QStringLiteral("A:A")).setNumberFormat(QStringLiteral("yyyy/mm/d hh:mm:ss.000"));
    const char* heads[] = {"Время", "Состояние", "Параметр", "Значение", "СИ"};
    for (int i = 0; i < 5; ++i)
        sheet().range(QStringLiteral("%1").arg(QLatin1Char(char('A' + i))) + QLatin1Char('1')).setValue(QString::fromUtf8(heads[i]));
    emit stepCommonIt();
    // Row 1 holds the headings.
    m_row = 2;
    if (!isAborted()) {
        for (const GID_Par& gid : m_parameters) {
            serveEvents();
            if (isAborted()) {
                emit setStatus(QStringLiteral("Операция прерывается. Подождите."));
                break;
            }
            const bool found = readParameter(gid, QStringLiteral("<%1>. Заполнение таблицы..."), {},
                                             [this](const DescribeParameter& p, const std::vector<CValueEvent>& events) {
                                                 // The number of events is known only once they have
                                                 // arrived, so the range is set here; it is capped
                                                 // because the signal takes an int.
                                                 emit setRange(0, int(std::min<std::size_t>(events.size(), INT32_MAX)));
                                                 // Created anew for each parameter, so one history
                                                 // has no influence on what is accepted from the
                                                 // next.
                                                 ChangeFilter filter(p);
                                                 for (const CValueEvent& e : events) {
                                                     serveEvents();
                                                     if (isAborted()) {
                                                         emit setStatus(QStringLiteral("Операция прерывается. Подождите."));
                                                         // Leaves only the event loop; the parameter loop
                                                         // sees the flag on its next turn.
                                                         break;
                                                     }
                                                     if (filter.accept(e))
                                                         writeRow(p, e);
                                                     // Counts dropped events too, since the range is the
                                                     // number of events read, not of rows written.
                                                     emit stepIt();
                                                 }
                                             });
            if (found)
                emit stepCommonIt();
        }
        emit setStatus(QString());
        emit setPos(0);
    }
    excelauto::Range head = sheet().range(QStringLiteral("A1:E1"));
    head.setBold(true);
    head.setVerticalAlignment(excelauto::xlCenter);
    head.setInteriorColorIndex(34);
    head.setBorders(excelauto::xlContinuous, excelauto::xlThin, excelauto::xlColorIndexAutomatic);
    // From the next free row back to the last used one: three events leave m_row at 5, so the
    // table is A1:E4. With no events it is 1 and the frame surrounds the headings alone.
    m_row = m_row - 1;
    excelauto::Range table = sheet().range(QStringLiteral("A1:E%1").arg(m_row));
    for (int edge : {excelauto::xlEdgeLeft, excelauto::xlEdgeTop, excelauto::xlEdgeRight, excelauto::xlEdgeBottom})
        table.setEdgeBorder(edge, excelauto::xlContinuous, excelauto::xlThin, excelauto::xlColorIndexAutomatic);
    for (char c = 'A'; c <= 'E'; ++c)
        sheet().range(QStringLiteral("%1:%1").arg(QLatin1Char(c))).autoFitColumns();
    emit setStatus(QStringLiteral("Сортирую..."));
    // True from two data rows on. The rows stand parameter by parameter until now; the sort merges
    // them into one time order.
    if (m_row > 2) {
        // Starts at row 2 to keep the headings out of the sort.
        excelauto::Range rows = sheet().range(QStringLiteral("2:%1").arg(m_row));
        rows.select();
        rows.sortRows(1, 2, 3);
        // Panes freeze above the selected row, so row 2 must be selected first; selecting A1
        // afterwards just puts the cursor back at the top.
        sheet().range(QStringLiteral("2:2")).select();
        m_application->setFreezePanes(true);
        sheet().range(QStringLiteral("A1")).select();
    }
    emit stepCommonIt();
}

// ---- table of values

void XlsReportTableValue::fill()
{
    const int n = m_parameters.size();
    // Headings, time column, one step per parameter found, and the closing format.
    emit setCommonRange(0, n + 3);
    emit setCommonPos(0);
    emit setStatus(QStringLiteral("Формирую заголовок таблицы..."));
    sheet().range(QStringLiteral("A1")).merge();
    sheet().range(QStringLiteral("A1")).setValue(QStringLiteral("№"));
    sheet().range(QStringLiteral("B1")).merge();
    sheet().range(QStringLiteral("B1")).setHorizontalAlignment(excelauto::xlCenter);
    sheet().range(QStringLiteral("B1")).setValue(QStringLiteral("Время"));
    // Times and periods count 100 ns units. A period of 5,000,000 (half a second) shows
    // milliseconds, one second shows seconds, and a minute or more stops at minutes.
    const qint64 second = 10'000'000;
    sheet().range(QStringLiteral("B:B")).setNumberFormat(m_period < second        ? QStringLiteral("yyyy/mm/d hh:mm:ss.000")
                                                          : m_period < 60 * second ? QStringLiteral("yyyy/mm/d hh:mm:ss")
                                                                                   : QStringLiteral("yyyy/mm/d hh:mm"));
    std::vector<DescribeParameter> found;
    // Zero-based, so the first parameter goes to C, after the number and the time.
    int c = 2;
    for (const GID_Par& gid : m_parameters) {
        // An unknown parameter takes no column. The value pass below skips in the same way, and
        // the two must agree, or values would land under another parameter's heading.
        const DescribeParameter p = DescribeParameter::find(gid);
        if (p.isNull())
            continue;
        const QString L = columnName(c);
        if (p.isAnalog())
            sheet().range(QStringLiteral("%1:%1").arg(L)).setNumberFormat(numberFormat(p.propertyAnalog().precision()));
        excelauto::Range cell = sheet().range(L + QStringLiteral("1"));
        cell.merge();
        // The full name goes into the cell's comment, which keeps the heading itself short.
        cell.addComment(p.name());
        cell.setValue(p.isAnalog() ? QStringLiteral("%1 (%2)").arg(p.shortName(), p.units()) : p.shortName());
        ++c;
    }
    emit stepCommonIt();
    const std::int64_t ticks = report::tickCount(m_interval, m_period);
    if (!isAborted()) {
        emit setStatus(QStringLiteral("Заполнение колонки <Время>..."));
        emit setRange(0, int(std::min<std::int64_t>(ticks, INT32_MAX)));
        emit setPos(0);
        const QString format = m_period < second        ? QStringLiteral("yyyy/MM/dd hh:mm:ss.zzz")
                               : m_period < 60 * second ? QStringLiteral("yyyy/MM/dd hh:mm:ss")
                                                        : QStringLiteral("yyyy/MM/dd hh:mm");
        // Tick i goes to row i + 2 and is numbered i + 1. With a one-second period, i = 2 is row
        // 4, number 3, at the start plus 20,000,000.
        std::int64_t m = 2;
        for (std::int64_t i = 0; i < ticks; ++i, ++m) {
            const qint64 t = m_interval.start().value() + i * m_period;
            sheet().range(QStringLiteral("A%1").arg(m)).setNumber(double(m - 1));
            sheet().range(QStringLiteral("B%1").arg(m)).setValue(TimeUlvo(t).toString(format));
            // Events are served only every 256 rows to keep the loop quick; the abort flag is
            // still checked on each row.
            if (i % 256 == 0)
                serveEvents();
            if (isAborted()) {
                emit setStatus(QStringLiteral("Операция прерывается. Подождите."));
                break;
            }
            emit stepIt();
        }
        emit stepCommonIt();
    }
    if (!isAborted()) {
        // Starts at C again and advances only for a parameter that was found, matching the
        // headings.
        int column = 2;
        for (const GID_Par& gid : m_parameters) {
            const bool wasFound = readParameter(gid, QStringLiteral("<%1>. Заполнение таблицы..."),
                                                [&] {
                                                    emit setRange(0, int(std::min<std::int64_t>(ticks, INT32_MAX)));
                                                    emit setPos(0);
                                                },
                                                [&](const DescribeParameter& p, const std::vector<CValueEvent>& events) {
                                                    const QString L = columnName(column);
                                                    const bool isAnalog = p.isAnalog();
                                                    // Called per tick with the same index as the time
                                                    // column, hence row i + 2 again. A tick without a
                                                    // sample leaves its cell blank, not zero, but still
                                                    // advances the progress.
                                                    sampleTicks(events, m_interval, m_period, [&](std::int64_t i, std::uint32_t word, bool has) {
                                                        if (has)
                                                            sheet().range(L + QString::number(i + 2))
                                                                .setNumber(isAnalog ? double(std::bit_cast<float>(word)) : double(word));
                                                        emit stepIt();
                                                    });
                                                });
            if (!wasFound)
                continue;
            ++column;
            serveEvents();
            if (isAborted()) {
                emit setStatus(QStringLiteral("Операция прерывается. Подождите."));
                break;
            }
            emit stepCommonIt();
        }
        emit setStatus(QString());
        emit setPos(0);
    }
    // Zero-based index of the last column, after number and time: three parameters give 4, which
    // is E.
    const QString L = columnName(n + 1);
    excelauto::Range head = sheet().range(QStringLiteral("A1:%1").arg(L) + QLatin1Char('1'));
    head.setBold(true);
    head.setVerticalAlignment(excelauto::xlCenter);
    head.setWrapText(true);
    head.setInteriorColorIndex(34);
    head.setBorders(excelauto::xlContinuous, excelauto::xlThin, excelauto::xlColorIndexAutomatic);
    excelauto::Range table = sheet().range(QStringLiteral("A1:%1%2").arg(L).arg(ticks + 2));
    for (int edge : {excelauto::xlEdgeLeft, excelauto::xlEdgeTop, excelauto::xlEdgeRight, excelauto::xlEdgeBottom})
        table.setEdgeBorder(edge, excelauto::xlContinuous, excelauto::xlThin, excelauto::xlColorIndexAutomatic);
    for (int i = 0; i <= n + 1; ++i)
        sheet().range(QStringLiteral("%1:%1").arg(columnName(i))).autoFitColumns();
    // Row 2 is selected so that the freeze holds row 1 in place.
    sheet().range(QStringLiteral("2:2")).select();
    m_application->setFreezePanes(true);
    sheet().range(QStringLiteral("A1")).select();
    emit stepCommonIt();
}
