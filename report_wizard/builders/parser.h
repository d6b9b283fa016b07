#pragma once
// Parser: the base of the report wizard's four report builders (text and workbook, equipment
// work and table of values). A builder copies the settings of one report when it is made (in the
// GUI thread), then its generate() runs once on a pool thread and writes the whole report.
//
// What the base gives every builder:
// - the history cycle, one parameter at a time: openHistory binds the event source and asks the
//   history engine for the report interval, waitHistory serves the thread's mailbox and Qt events
//   until the answer has ended, closeHistory lets the engine and the source go;
// - (from ReportBuilder) the progress signals that the report task forwards to its progress
//   window, and the abort flag, the only state shared with the GUI thread (an atomic);
// - the three shared algorithms: roundValue, the change filter of the equipment-work report
//   (ChangeFilter) and the sampling of the table of values (sampleTicks).
//
// The wait never spins: between two rounds of serving it sleeps until a message arrives (at most
// a few milliseconds, for Qt events that do not wake a mailbox wait). It ends on the end of the
// answer, on an abort, when the engine refuses the request (a range wholly in the future, a
// source that refuses) and when no answer came for the bound (the settings' "HistoryWaitSeconds",
// default 60 s, divided by the process time scale): the parameter then has no data, traced.
//
// Threads: made and deleted in the GUI thread; generate() and everything it calls, the IReceiver
// notifications included, run in one pool thread, whose receiver host window the first
// openSource makes and the builder's end destroys.
#include "core/plugin/values/receiverimpl.h"
#include "report_wizard/reportbuilder.h"

#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "core/model/describeparameter.h"
#include "core/types/gid.h"
#include "core/types/timeulvo.h"
#include "runtime/events/valueevent.h"
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EventSource;
class HistoryEngine;
class ReceiverHost;
class VectorContainer;

namespace report {
// Ticks of a table of values over the range: (stop - start) / period + 1; 0 for a period that is
// not positive or an inverted range.
std::int64_t tickCount(const TimeUlvoRange& range, qint64 period);
} // namespace report

class Parser : public report::ReportBuilder, public ReceiverImpl {
    Q_OBJECT
public:
    // Copies the model's settings (ReportBuilder); the model must not be null.
    explicit Parser(const report::Model* model);
    ~Parser() override;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The report file of a builder made for a model that is bound to no set (tests, benchmarks);
    // the writers ask the model for it otherwise.
    void setReportFile(const QString& path) { setFileName(path); }
    const TimeUlvoRange& interval() const { return m_interval; }

    // Rounds to `precision` decimals, half away from zero, in double (no 32-bit cut). Precision 0
    // gives the value unchanged; a negative one is a programming error.
    static double roundValue(double value, int precision);

    // The change filter of the equipment-work report over one parameter's events in time order.
    class ChangeFilter {
    public:
        explicit ChangeFilter(const DescribeParameter& parameter);
        // Whether the event passes; a passing event becomes the last accepted one.
        bool accept(const CValueEvent& event);

    private:
        enum class Kind { Analog, Discrete, Other } m_kind;
        int m_precision = 0;
        std::uint32_t m_value = 0;
        std::uint8_t m_state = 0;
    };

    // The sampling of the table of values: for each tick (start, start + period, ... not later
    // than stop) in order, `sample(index, word, hasValue)`; events exactly at a tick count for the
    // next tick. Nothing at all when `events` is empty. Gives the number of samples.
    static std::int64_t sampleTicks(const std::vector<CValueEvent>& events, const TimeUlvoRange& range, qint64 period,
                                    const std::function<void(std::int64_t, std::uint32_t, bool)>& sample);

protected:
    // The history cycle (pool thread).
    void openHistory(const GID_Par& parameter, const TimeUlvoRange& range);
    // True only when the answer ended and no abort was asked.
    bool waitHistory();
    void closeHistory();
    // The parameter's events over the report range as the enumeration gives them (the last
    // stored one before the start, those of the range, one after the stop); empty without an
    // engine or data.
    std::vector<CValueEvent> enumerateEvents() const;
    // One turn of the per-parameter cycle: looks the parameter up (false when it is not found:
    // nothing is emitted or asked), shows "<name>. Запрос данных...", setPos(0), runs
    // `afterRequestStatus` (may be empty), asks, shows "<name>. Прием данных...", waits; after a
    // successful wait shows `fillFormat` (with %1 for the name) and runs `fill` with the events;
    // then closes the history. The common bar is the caller's.
    bool readParameter(const GID_Par& gid, const QString& fillFormat, const std::function<void()>& afterRequestStatus,
                       const std::function<void(const DescribeParameter&, const std::vector<CValueEvent>&)>& fill);
    // Serves the thread's mailbox and Qt events once, without waiting.
    static void serveEvents();

    // The bound of one history wait: the settings' seconds, divided by the time scale.
    std::chrono::milliseconds historyWaitBound() const;

    // IReceiver
    void OnReplyHistory(CVectorEvent* vector) override;
    void OnEndHistory(UINT idRequest) override;
    EventSource* eventSource() override;

    int m_spin = 0;
    TimeUlvoRange m_interval; // the report range (ReportBuilder::m_range) as the core's type
    QString m_status;

private:
    std::unique_ptr<ReceiverHost> m_host;
    std::unique_ptr<EventSource> m_source;
    std::unique_ptr<HistoryEngine> m_history;
    int m_replies = 0;
    bool m_historyEnd = false;
    bool m_historyDenied = false;
};
