/*
 * Produces the two text reports in two phases. The derived class's collect() first gathers the
 * data of the parameters in memory through readParameter, then its write() formats that data as
 * tab-separated lines into a ReportText, whose sink writes blocks to the descriptor supplied by
 * win::replaceFile. generate() fixes this order, and no file is started if an abort comes during
 * collection. Both phases poll the abort flag and return whether it is set, but generate() ignores
 * those results and asks isAborted() itself.
 */
#include "report_wizard/builders/parsertxt.h"

#include "core/types/corelog.h"
#include "report_wizard/model.h"
#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "platform/win/replacefile.h"
#include "platform/win/shell.h"
#include "runtime/report.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <limits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

constexpr int kReportTargets = 7; // both trace pages and an error box

// The view does not own its characters. Passing it a temporary from localText works within one
// streaming expression, but a view stored for a later statement would dangle.
std::string_view bytes(const CString& s) { return s.view(); }

// A time in the legacy formatter's view, as local time.
CString localText(qint64 ticks, CTimeUlvoBase::ETimeView view)
{
    CTimeUlvo local;
    CTimeUlvo(ticks).AsLocal(local);
    CString out;
    local.StringAsExist(out, view);
    return out;
}

// The reports this run could not write: said once, in the words a user reads.
void reportFailure(const QString& path, int error)
{
    const QString text = QStringLiteral("Не удалось записать отчет %1: %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    // The pool thread never waits for the user: the box is shown and the run goes on to its end.
    const bool mayBlock = win::threadMayBlock();
    win::setThreadMayNotBlock(true);
    ReportUlvoError(TextCodecWindows1251::instance()->fromUnicode(text).constData(), nullptr, kReportTargets);
    // The getter says whether the thread may block and the setter takes the opposite, hence the
    // negation when the earlier mode is restored.
    win::setThreadMayNotBlock(!mayBlock);
}

} // namespace

// ---- ReportText

ReportText& ReportText::operator<<(const QString& text)
{
    const QByteArray b = TextCodecWindows1251::instance()->fromUnicode(text);
    return *this << std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
}

bool ReportText::flush()
{
    // A failure is permanent: once the sink has refused a block, later calls return false without
    // trying again. The single check at the end of generate() therefore also catches a failure of
    // an earlier flush.
    if (m_failed)
        return false;
    if (!m_buffer.empty() && !m_sink(m_buffer))
        m_failed = true;
    m_buffer.clear();
    return !m_failed;
}

// ---- ParserTxt

ParserTxt::ParserTxt(const report::Model* model) : Parser(model)
{
    // Without a bound set the name is left for setReportFile. If it is still empty in generate(),
    // no file is attempted and the failure is reported as ENOENT.
    if (model->phModel())
        setFileName(model->fileReport(QStringLiteral("txt")));
}

void ParserTxt::writeInterval(ReportText& out) const
{
    out << QStringLiteral("С ") << bytes(localText(m_interval.start().value(), CTimeUlvoBase::ETimeView(0)))
        << QStringLiteral(" до ") << bytes(localText(m_interval.stop().value(), CTimeUlvoBase::ETimeView(0)));
    out.endLine();
}

void ParserTxt::lineServed()
{
    if (++m_lines % 1024 == 0)
        serveEvents();
}

void ParserTxt::generate()
{
    // The extra step belongs to write(). With three parameters the range is 0 to 4: collect()
    // steps once for each parameter it finds, and write() makes the last step.
    emit setCommonRange(0, m_parameters.size() + 1);
    emit setCommonPos(0);
    if (!isAborted())
        collect();
    if (!isAborted()) {
        bool writeFailed = false;
        win::ReplaceOptions options;
        options.keepExisting = true; // a name taken meanwhile is never replaced
        const std::string path = QFile::encodeName(fileName()).toStdString();
        const bool written = !fileName().isEmpty() && win::replaceFile(path, [&](int fd) {
            ReportText out([fd](std::string_view block) { return win::writeAll(fd, block.data(), block.size()); });
            write(out);
            // write() stops early on an abort, leaving the text incomplete. Returning false tells
            // replaceFile that the content did not succeed.
            if (isAborted()) {
                errno = ECANCELED;
                return false;
            }
            if (!out.flush()) {
                // Remembers that the disk write itself failed, so the failure is still reported if
                // an abort is requested before the check below.
                writeFailed = true;
                return false;
            }
            return true;
        }, options);
        // errno is saved straight after replaceFile, because the calls that follow may overwrite
        // it.
        const int error = fileName().isEmpty() ? ENOENT : errno;
        if (written)
            win::shellOpen(path);
        else if (!isAborted() || writeFailed)
            reportFailure(fileName(), error);
    }
    emit setStatus(QStringLiteral("Генерация отчета закончена."));
    emit setPos(0);
}

// ---- equipment work

bool TxtReportStatistic::collect()
{
    for (const GID_Par& gid : m_parameters) {
        // The loop goes on after an abort instead of breaking, so the common bar still gets a step
        // for each remaining parameter.
        if (isAborted()) {
            emit stepCommonIt();
            continue;
        }
        const bool found = readParameter(gid, QStringLiteral("<%1>.Заполнение таблицы..."), {},
                                         [this](const DescribeParameter& p, const std::vector<CValueEvent>& events) {
                                             // The progress range is an int, so a larger event
                                             // count is capped instead of wrapping to a negative
                                             // number.
                                             emit setRange(0, static_cast<int>(std::min<std::size_t>(events.size(), INT32_MAX)));
                                             emit setPos(0);
                                             // A new filter for each parameter keeps the last
                                             // accepted value of one from suppressing the first
                                             // event of the next.
                                             ChangeFilter filter(p);
                                             for (const CValueEvent& e : events) {
                                                 serveEvents();
                                                 if (isAborted()) {
                                                     emit setStatus(QStringLiteral("Операция прерывается. Подождите."));
                                                     // Entries gathered so far stay in m_entries, but
                                                     // generate() sees the abort and does not write them.
                                                     break;
                                                 }
                                                 if (filter.accept(e))
                                                     m_entries.push_back({p, e});
                                                 emit stepIt();
                                             }
                                         });
        if (found)
            emit stepCommonIt();
    }
    return isAborted();
}

bool TxtReportStatistic::write(ReportText& out)
{
    writeInterval(out);
    out.endLine();
    out << QStringLiteral("Дата\tВремя\tСостояние\tПараметр");
    out.endLine();
    // The entries arrive grouped by parameter and are merged here into one timeline. Stability
    // keeps the collection order for equal times: A at 10 and 30 followed by B at 10 and 20
    // becomes A10, B10, B20, A30.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const StatisticEntry& a, const StatisticEntry& b) {
        return LONGLONG(a.event.m_Time.m_Ticks) < LONGLONG(b.event.m_Time.m_Ticks);
    });
    for (const StatisticEntry& entry : m_entries) {
        lineServed();
        if (isAborted())
            break;
        const qint64 t = LONGLONG(entry.event.m_Time.m_Ticks);
        out << bytes(localText(t, CTimeUlvoBase::ViewDate)) << std::string_view("\t")
            << bytes(localText(t, CTimeUlvoBase::ViewTime)) << std::string_view("\t");
        std::ostringstream state;
        CStateObject(entry.event.m_State).Stream(state, CStateObjectBase::ViewShortName);
        out << state.str() << std::string_view("\t");
        const CDescribeOfParameter* record = entry.parameter.ptr();
        out << std::string_view(record ? record->GetName() : "") << std::string_view(" ");
        std::ostringstream value;
        entry.event.Stream(value, record, CEventUlvoBase::ViewValue | CEventUlvoBase::ViewUnits, CTimeUlvoBase::ETimeView(0));
        out << value.str();
        out.endLine();
    }
    emit stepCommonIt();
    return isAborted();
}

// ---- table of values

bool TxtReportTableValue::collect()
{
    // write() advances its rows by this period, so a zero would keep it at the same time forever.
    ULVO_ASSERT(m_period != 0, "TxtReportTableValue::collect");
    const std::int64_t ticks = report::tickCount(m_interval, m_period);
    m_columns.reserve(static_cast<std::size_t>(m_parameters.size()));
    for (const GID_Par& gid : m_parameters) {
        if (isAborted()) {
            emit stepCommonIt();
            continue;
        }
        const bool found = readParameter(gid, QStringLiteral("<%1>.Заполнение таблицы..."), {},
                                         [&](const DescribeParameter& p, const std::vector<CValueEvent>& events) {
                                             emit setRange(0, static_cast<int>(std::min<std::int64_t>(ticks, INT32_MAX)));
                                             emit setPos(0);
                                             // The column is added even when the event list is
                                             // empty, so the parameter keeps its heading above
                                             // blank cells. If the wait failed, this callback does
                                             // not run and the parameter has no column.
                                             m_columns.push_back({p, {}});
                                             std::vector<std::uint32_t>& words = m_columns.back().words;
                                             if (!events.empty())
                                                 words.reserve(static_cast<std::size_t>(ticks));
                                             sampleTicks(events, m_interval, m_period, [&](std::int64_t, std::uint32_t word, bool has) {
                                                 // One word is stored per sample, starting at tick 0
                                                 // without gaps, so the position in the vector is the
                                                 // tick index that write() uses. A missing value is
                                                 // stored as 0 and prints like a real zero.
                                                 words.push_back(has ? word : 0);
                                                 emit stepIt();
                                             });
                                         });
        if (found)
            emit stepCommonIt();
    }
    return isAborted();
}

bool TxtReportTableValue::write(ReportText& out)
{
    writeInterval(out);
    CString span;
    CTimeUlvoSpan(m_period).String(span);
    out << QStringLiteral("Период оцифровки: ") << bytes(span);
    out.endLine();
    out << QStringLiteral("Дата\t\tВремя\t\t");
    for (const ValueColumn& c : m_columns) {
        out << c.parameter.shortName();
        if (c.parameter.isAnalog())
            out << std::string_view("(") << c.parameter.units() << std::string_view(")");
        out << std::string_view("\t");
    }
    out.endLine();
    // The analog columns' formats, once.
    std::vector<int> decimals;
    std::vector<bool> isAnalog;
    for (const ValueColumn& c : m_columns) {
        isAnalog.push_back(c.parameter.isAnalog());
        decimals.push_back(c.parameter.ptr() ? c.parameter.ptr()->propertyAnalog.Decimals() : 0);
    }
    char text[80];
    std::size_t r = 0;
    // The time and the row index advance together, so row r stands for start + r * period, the
    // same tick that sampleTicks numbered r. From 0 to 10 with period 5 the rows are 0, 5 and 10.
    for (qint64 t = m_interval.start().value(); t <= m_interval.stop().value(); t += m_period, ++r) {
        lineServed();
        if (isAborted())
            break;
        out << bytes(localText(t, CTimeUlvoBase::ViewDate)) << std::string_view("\t")
            << bytes(localText(t, CTimeUlvoBase::ViewTime)) << std::string_view("\t");
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const std::vector<std::uint32_t>& words = m_columns[c].words;
            // A column may be shorter than the table because sampling stops when its events run
            // out. Its remaining cells stay blank, but the tabs are still written so that later
            // columns keep their place.
            if (r < words.size()) {
                int n;
                // The word holds the bits of a float for an analog parameter, so 0x3FC00000 with
                // two decimals prints 1.50. Otherwise it is read as a signed integer, and
                // 0xFFFFFFFF prints -1.
                if (isAnalog[c])
                    n = std::snprintf(text, 65, "%.*f", decimals[c], double(std::bit_cast<float>(words[r])));
                else
                    n = std::snprintf(text, sizeof text, "%d", static_cast<std::int32_t>(words[r]));
                // snprintf returns the length it wanted, not what it stored, and a negative number
                // on error. A result of 70 characters is cut to the 64 that fit the limit above,
                // and an error gives an empty cell.
                out << std::string_view(text, static_cast<std::size_t>(std::clamp(n, 0, 64)));
            }
            out << std::string_view("\t\t");
        }
        out.endLine();
        // A stop past the largest time would overflow the next step.
        if (t > std::numeric_limits<qint64>::max() - m_period)
            break;
    }
    // This is the step reserved by the + 1 in generate(), and it is also made when an abort ends
    // the loop early.
    emit stepCommonIt();
    return isAborted();
}
