/*
 * Fetches one parameter's history at a time on behalf of the concrete builders and turns it into a
 * plain list of events. readParameter drives the cycle: openHistory starts the request,
 * waitHistory pumps messages, and the callbacks run during that pumping feed the engine and set
 * plain flags which the wait loop polls. After a complete answer enumerateEvents copies the events
 * out for the builder's fill callback. ChangeFilter and sampleTicks are two ways to thin such a
 * list.
 */
#include "report_wizard/builders/parser.h"

#include "core/plugin/values/eventsource.h"
#include "core/plugin/values/historyengine.h"
#include "core/plugin/values/receiverhost.h"
#include "core/plugin/values/vectorcontainer.h"
#include "core/types/corelog.h"
#include "core/types/vectoreventptr.h"
#include "modelspace_mfc/history/pheventsource.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/vector.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QEvent>

#include <cmath>
#include <cstdlib>

namespace report {

std::int64_t tickCount(const TimeUlvoRange& range, qint64 period)
{
    const qint64 start = range.start().value();
    const qint64 stop = range.stop().value();
    if (period <= 0 || stop < start)
        return 0;
    // Both ends count when the period divides the range. From 0 to 10 with period 3 this gives 10
    // / 3 + 1 = 4 ticks: 0, 3, 6 and 9.
    return (stop - start) / period + 1;
}

} // namespace report

namespace {
// How long the wait sleeps at most between two rounds: a message wakes it at once, a Qt event
// posted to the thread is seen at the next round.
constexpr DWORD kSleepMs = 10;
const char kSpinner[] = "-\\|/";
} // namespace

Parser::Parser(const report::Model* model)
    : ReportBuilder(model), m_interval(m_range), m_host(std::make_unique<ReceiverHost>("ReportComposer_host")), m_source(std::make_unique<phm::PhEventSource>())
{
}

Parser::~Parser()
{
    // A run that ended normally has closed its source already; the engine goes before its source.
    m_history.reset();
    if (m_source && m_source->getInterface())
        m_host->closeSource(*m_source, this);
    m_source.reset();
    m_host.reset();
}

std::chrono::milliseconds Parser::historyWaitBound() const
{
    // A setting of zero or less still waits one second before scaling. The product is formed in 64
    // bits, so a large number of seconds does not overflow an int.
    return win::scaledDuration(std::chrono::milliseconds(qint64(std::max(1, m_historyWaitSeconds)) * 1000));
}

double Parser::roundValue(double value, int precision)
{
    // Precision 0 means no rounding at all, so 2.7 stays 2.7 and does not become 3.
    if (precision == 0)
        return value;
    ULVO_ASSERT(precision >= 0, "Parser::roundValue");
    const double scale = std::pow(10.0, precision);
    // For -1.236 and precision 2: scaled is -123.6, minus 0.5 is -124.1, truncated to -124, which
    // gives -1.24.
    const double scaled = value * scale;
    // Half away from zero, then back; std::trunc keeps the whole double range (no 32-bit cut).
    const double rounded = std::trunc(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    return rounded / scale;
}

// ---- change filter

Parser::ChangeFilter::ChangeFilter(const DescribeParameter& parameter)
{
    if (parameter.isAnalog()) {
        m_kind = Kind::Analog;
        m_precision = parameter.propertyAnalog().precision();
        // roundValue asserts on a negative precision, so it is raised to 0 here, which also
        // switches the rounding off.
        if (m_precision < 0)
            m_precision = 0;
    } else if (parameter.isDiscrete()) {
        m_kind = Kind::Discrete;
    } else {
        m_kind = Kind::Other;
    }
}

bool Parser::ChangeFilter::accept(const CValueEvent& event)
{
    const std::uint8_t state = event.m_State.Code();
    const std::uint32_t word = event.m_Value;
    switch (m_kind) {
    case Kind::Analog: {
        // While the state stays 0, or stays 1, an analog event is dropped before its value is
        // looked at.
        if ((state == 0 || state == 1) && state == m_state)
            return false;
        const double a = roundValue(std::bit_cast<float>(m_value), m_precision);
        const double b = roundValue(std::bit_cast<float>(word), m_precision);
        // A relative comparison of the rounded values. With precision 1, 20.04 followed by 20.01
        // gives 20.0 twice and is dropped, while 20.06 gives 20.1 and passes. If one side is zero
        // the limit is zero too, so only an exact match is dropped.
        if (std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b)))
            return false;
        break;
    }
    case Kind::Discrete:
        if (state == m_state && word == m_value)
            return false;
        break;
    case Kind::Other:
        return false;
    }
    m_value = word;
    m_state = state;
    return true;
}

// ---- sampling

std::int64_t Parser::sampleTicks(const std::vector<CValueEvent>& events, const TimeUlvoRange& range, qint64 period,
                                 const std::function<void(std::int64_t, std::uint32_t, bool)>& sample)
{
    ULVO_ASSERT(period != 0, "Parser::sampleTicks");
    if (events.empty())
        return 0;
    std::uint32_t word = 0;
    // The state starts nonzero, so a tick earlier than the first event is sampled as word 0 with
    // hasValue true.
    std::uint8_t state = 1;
    std::size_t next = 0;
    std::int64_t count = 0;
    const std::int64_t ticks = report::tickCount(range, period);
    for (std::int64_t i = 0; i < ticks; ++i) {
        const qint64 tick = range.start().value() + i * period;
        // The comparison is strict. With ticks 0, 5, 10 and events A at -2, B at 5, C at 12, the
        // samples are A, A, B. Without C, applying B at tick 10 would use up the list and leave
        // two samples, so the event after the stop matters.
        while (next < events.size() && LONGLONG(events[next].m_Time.m_Ticks) < tick) {
            word = events[next].m_Value;
            state = events[next].m_State.Code();
            ++next;
        }
        // The events ran out while applying: no sample for this tick or any later one.
        if (next == events.size())
            break;
        sample(i, word, state != 0);
        ++count;
    }
    return count;
}

// ---- history cycle

void Parser::openHistory(const GID_Par& parameter, const TimeUlvoRange& range)
{
    m_source->setGID(parameter);
    m_historyEnd = false;
    m_historyDenied = false;
    const bool b = m_host->openSource(*m_source, 0, this);
    if (!b) {
        // A source that cannot be opened (the parameter went meanwhile): no data for it.
        ulvoCritical("Parser::openHistory") << "Can't open the event source of" << parameter.idRegistrator()
                                            << parameter.idParameter();
        // Handled like a refusal by the engine: waitHistory leaves in its first round and
        // readParameter skips the fill.
        m_historyDenied = true;
        return;
    }
    m_history = std::make_unique<HistoryEngine>(m_source.get(), nullptr);
    // The parser belongs to the GUI thread while this runs on a pool thread, so an automatic
    // connection would queue the lambda to the GUI thread and the wait would not see the flag in
    // time. The connection must also precede setHistoryRange, or a refusal raised inside that call
    // would be lost.
    connect(m_history.get(), &HistoryEngine::requestDenied, this, [this] { m_historyDenied = true; },
            Qt::DirectConnection);
    ULVO_ASSERT(range.start() != range.stop(), "Parser::openHistory");
    m_history->setHistoryRange(range);
}

void Parser::serveEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    MSG msg;
    // A null window takes messages of any window of this thread as well as those posted to the
    // thread itself. The loop empties the queue, which the sleep in waitHistory relies on.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool Parser::waitHistory()
{
    // Only the end flag is cleared. A denial may already have been set by openHistory and has to
    // survive until the loop checks it.
    m_historyEnd = false;
    const auto bound = historyWaitBound();
    auto deadline = std::chrono::steady_clock::now() + bound;
    int replies = m_replies;
    for (;;) {
        if (isAborted())
            break;
        // Messages are served before the flags and the deadline are checked, so an answer already
        // in the queue wins over a bound that has just run out.
        serveEvents();
        if (m_historyEnd || m_historyDenied)
            break;
        // Every reply moves the bound: a long answer that keeps coming is not cut off.
        if (m_replies != replies) {
            replies = m_replies;
            deadline = std::chrono::steady_clock::now() + bound;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ulvo::TracerThreadPage::warn(QStringLiteral("%1: нет ответа на запрос истории за %2 мс")
                                             .arg(m_status)
                                             .arg(qint64(bound.count())));
            break;
        }
        // With no handles this sleeps until new input or the timeout. Input that was already
        // peeked at but left in the queue would not wake it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kSleepMs, QS_ALLINPUT);
    }
    if (m_historyDenied && !m_historyEnd)
        ulvo::TracerThreadPage::warn(QStringLiteral("%1: запрос истории отклонен").arg(m_status));
    return m_historyEnd && !isAborted();
}

void Parser::closeHistory()
{
    if (m_source->getInterface())
        m_host->closeSource(*m_source, this);
    m_history.reset();
}

std::vector<CValueEvent> Parser::enumerateEvents() const
{
    std::vector<CValueEvent> out;
    if (!m_history)
        return out;
    VectorEnumerator e(m_history->vectors(), m_interval);
    const CValueEvent* event = nullptr;
    while (e.event(event))
        out.push_back(*event);
    return out;
}

bool Parser::readParameter(const GID_Par& gid, const QString& fillFormat,
                           const std::function<void()>& afterRequestStatus,
                           const std::function<void(const DescribeParameter&, const std::vector<CValueEvent>&)>& fill)
{
    const DescribeParameter parameter = DescribeParameter::find(gid);
    if (parameter.isNull())
        return false;
    const QString name = parameter.name();
    m_status = QStringLiteral("<%1>. Запрос данных...").arg(name);
    emit setStatus(m_status);
    emit setPos(0);
    if (afterRequestStatus)
        afterRequestStatus();
    openHistory(parameter.gid(), m_interval);
    m_status = QStringLiteral("<%1>. Прием данных...").arg(name);
    emit setStatus(m_status);
    if (waitHistory()) {
        m_status = fillFormat.arg(name);
        emit setStatus(m_status);
        // The list is a temporary that lives until fill returns, so fill has to copy whatever it
        // wants to keep.
        fill(parameter, enumerateEvents());
    }
    closeHistory();
    // True says that the parameter exists, not that data came. After a refusal, a timeout or an
    // abort fill has not run, yet the caller still advances its common bar.
    return true;
}

void Parser::OnReplyHistory(CVectorEvent* vector)
{
    if (!m_history) {
        // A late answer of a request whose engine has gone.
        CVectorEvent::Release(&vector, "Parser::OnReplyHistory");
        return;
    }
    m_history->addHistoryVector(VectorEventPtr(vector));
    // waitHistory compares this count with its own copy to notice progress and extend the
    // deadline.
    ++m_replies;
    m_spin = m_spin + 1;
    // Keeps the index within the four spinner characters: 1, 2, 3, 0, 1. Index 4 would be the
    // terminating zero.
    if (m_spin == 4)
        m_spin = 0;
    emit setStatus(QStringLiteral("%1 %2").arg(m_status, QString(QLatin1Char(kSpinner[m_spin]))));
}

void Parser::OnEndHistory(UINT) { m_historyEnd = true; }

EventSource* Parser::eventSource() { return m_source.get(); }
