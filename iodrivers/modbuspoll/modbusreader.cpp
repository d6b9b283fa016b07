/*
 * Runs the polling thread: each cycle takes the current requests, reads them from the nodes in as
 * few exchanges as the plan allows, and stores one answer per request for the receiving side.
 * Neighbouring requests are merged into spans, and a span's block is cut back into single answers.
 * A span that the node refuses is read request by request. The plan refers to requests by index,
 * so it is valid only for the request version it was made from.
 */
#include "iodrivers/modbuspoll/modbusreader.h"

#include "iodrivers/modbuspoll/modbuscomplex.h"
#include "iodrivers/core/tracecolors.h"

#include <QElapsedTimer>
#include <QtDebug>

#include <algorithm>
#include <tuple>

#include <modbus/modbus.h>

namespace modbuspoll {

ModBusReader::ModBusReader(IoComplex* complex) : m_complex(complex) {}

ModBusReader::~ModBusReader() { stopReading(); }

// Sorts indices instead of the requests, since a span's members must keep pointing into the
// caller's list. Requests that touch or overlap are merged: registers 10 (count 2) and 12 (count
// 1) make one span at 10 with count 3, while 14 starts a new one, because a gap is never read.
QVector<ModBusReader::Span> ModBusReader::planReads(const QVector<ModBusRequest>& requests)
{
    QVector<int> order(requests.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const ModBusRequest& x = requests[a];
        const ModBusRequest& y = requests[b];
        return std::tie(x.node, x.function, x.address) < std::tie(y.node, y.function, y.address);
    });
    QVector<Span> plan;
    for (const int index : order) {
        const ModBusRequest& r = requests[index];
        const bool valid = r.function >= 1 && r.function <= 4 && r.count > 0;
        const int most = r.function <= 2 ? MODBUS_MAX_READ_BITS : MODBUS_MAX_READ_REGISTERS;
        if (valid && !plan.isEmpty()) {
            Span& last = plan.last();
            // The maximum matters when a request lies inside the span: 11 (count 1) within 10 to
            // 13 must not shorten it.
            const int end = std::max(last.address + last.count, int(r.address) + r.count);
            if (last.count > 0 && last.node == r.node && last.function == r.function && r.address <= last.address + last.count &&
                end - last.address <= most) {
                last.count = end - last.address;
                last.members.append(index);
                continue;
            }
        }
        Span span;
        span.node = r.node;
        span.function = r.function;
        span.address = r.address;
        span.count = valid ? r.count : 0; // an invalid request stays alone
        span.members.append(index);
        plan.append(span);
    }
    return plan;
}

bool ModBusReader::readOne(quint64 version, int index, const ModBusRequest& r)
{
    std::string buffer(static_cast<std::size_t>(std::max(0, r.count * 2)), '\0');
    if (r.function < 1 || r.function > 4)
        qCritical() << "ModBusReader, unknown MODBUS function";
    const int result = m_complex->read(r.node, r.function, r.address, r.count, buffer.data());
    // Only a full answer counts; fewer items than asked for are reported as a failure.
    const bool ok = result == r.count;
    m_polls.pushLatest(version, index,
                       ModBusMessage{.node = r.node, .function = r.function, .address = r.address, .ok = ok,
                                     .data = std::move(buffer), .time = TimeUlvo::systemTime()},
                       !ok);
    return ok;
}

// Cuts a block into the answers of its members, all with the time of the one read. In a span at
// 10, a request at 12 for 2 registers takes bytes 4 to 7; for 2 bits it takes bytes 2 and 3 and is
// padded to 4, the size readOne would deliver.
void ModBusReader::pushSpan(quint64 version, const Span& span, const QVector<ModBusRequest>& requests, const char* block,
                            const TimeUlvo& time)
{
    const bool bits = span.function <= 2;
    decltype(m_polls)::Batch batch(m_polls);
    for (const int index : span.members) {
        const ModBusRequest& r = requests[index];
        const int offset = r.address - span.address;
        // Bits come one byte each (the rest of the message's bytes 0), registers two.
        std::string buffer(block + (bits ? offset : offset * 2), static_cast<std::size_t>(bits ? r.count : r.count * 2));
        buffer.resize(static_cast<std::size_t>(r.count * 2), '\0');
        batch.pushLatest(version, index,
                         ModBusMessage{.node = r.node, .function = r.function, .address = r.address, .ok = true,
                                       .data = std::move(buffer), .time = time},
                         false);
    }
}

void ModBusReader::run()
{
    iotrace::info(m_complex->tracer(), QStringLiteral("Чтение данных по MODBUS запущено..."));
    const int period = m_complex->pollingPeriod();
    QElapsedTimer signalTimer, cycleTimer, durationTimer;
    signalTimer.start();
    cycleTimer.start();
    durationTimer.start();
    while (m_run) {
        if (period > 0) {
            // Sleeps in hundredths of the period so that a stop is noticed early: 10 ms steps for
            // a period of 1000, and never less than 1 ms.
            const int step = std::max(1, period / 100);
            while (m_run && cycleTimer.elapsed() < period)
                QThread::msleep(static_cast<unsigned long>(step));
            if (!m_run)
                break;
        }
        quint64 version = 0;
        const QVector<ModBusRequest> requests = m_polls.beginCycle(cycleTimer, durationTimer, &version);
        // Planning again also clears the refused marks, so a span refused earlier is tried whole
        // again once the requests have changed.
        if (version != m_planVersion) {
            m_plan = planReads(requests);
            m_planVersion = version;
        }
        // The answers of a span read whole are handed on while the next request's answer is on
        // its way, not between the two reads: the exchange with the node then waits for the
        // reader's own work no longer. Every other push, the cycle's end and a stop hand them
        // on first, so what is taken keeps the order of reading.
        const Span* pending = nullptr;
        TimeUlvo pendingTime;
        QVarLengthArray<char, 256> blocks[2];
        int reading = 0; // the block being read; the other holds the pending span's answer
        const auto handOn = [&] {
            if (!pending)
                return;
            pushSpan(version, *pending, requests, blocks[1 - reading].data(), pendingTime);
            pending = nullptr;
        };
        for (Span& span : m_plan) {
            // A stop never waits for more than the read in progress.
            if (!m_run)
                break;
            if (span.members.size() > 1 && !span.refused) {
                QVarLengthArray<char, 256>& block = blocks[reading];
                block.resize(span.count * 2);
                std::fill(block.begin(), block.end(), '\0');
                const int read = m_complex->read(span.node, span.function, span.address, span.count, block.data(), handOn);
                const TimeUlvo time = TimeUlvo::systemTime();
                // Covers a read that returned without running the callback; if it did run, pending
                // is already null and nothing is pushed twice. It must precede the switch of
                // blocks below, which changes the block handOn takes.
                handOn();
                if (read == span.count) {
                    pending = &span;
                    pendingTime = time;
                    reading = 1 - reading;
                    continue;
                }
                bool anyAnswered = false;
                // readOne stands on the left of the || so that it runs for every member; the other
                // way round, the first success would skip the rest.
                for (const int index : span.members)
                    anyAnswered = readOne(version, index, requests[index]) || anyAnswered;
                // Refused whole but answered in parts: the node does not take the span.
                span.refused = anyAnswered;
                continue;
            }
            handOn();
            for (const int index : span.members)
                readOne(version, index, requests[index]);
        }
        // Also reached after a stop in mid-cycle. The pending answer lies in blocks local to this
        // cycle and would be lost with them.
        handOn();
        m_polls.endCycle(durationTimer);
        // Limits the signals for short periods: at 50 ms only about every fifth cycle announces,
        // while from 200 ms on each cycle does.
        if (signalTimer.elapsed() > 200 || period >= 200) {
            if (m_polls.announce())
                emit signalReadyMessages();
            signalTimer.restart();
        }
        // With no period to wait for and nothing to read, the loop would otherwise spin at full
        // load.
        if (period <= 0 && requests.isEmpty())
            QThread::msleep(10);
    }
    iotrace::info(m_complex->tracer(), QStringLiteral("Чтение данных по MODBUS остановлено..."));
}

} // namespace modbuspoll
