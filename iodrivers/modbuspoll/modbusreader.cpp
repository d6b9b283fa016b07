#include "iodrivers/modbuspoll/modbusreader.h"

#include "iodrivers/modbuspoll/modbuscomplex.h"
#include "iodrivers/core/tracecolors.h"

#include <QElapsedTimer>
#include <QtDebug>

#include <algorithm>

namespace modbuspoll {

ModBusReader::ModBusReader(IoComplex* complex) : m_complex(complex) {}

ModBusReader::~ModBusReader() { stopReading(); }

void ModBusReader::addRequest(const ModBusRequest& request)
{
    m_polls.add(request);
    if (!isRunning()) {
        m_run = true;
        start(QThread::InheritPriority);
    }
}

void ModBusReader::removeRequest(const ModBusRequest& request)
{
    if (m_polls.remove(request))
        stopReading();
}

int ModBusReader::requestCount() const { return m_polls.count(); }

void ModBusReader::stopReading()
{
    m_run = false;
    if (isRunning())
        wait();
}

QVector<ModBusMessage> ModBusReader::takeMessages() { return m_polls.take(); }

void ModBusReader::lastCycle(qint64* period, qint64* duration) const { m_polls.lastCycle(period, duration); }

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
            const int step = std::max(1, period / 100);
            while (m_run && cycleTimer.elapsed() < period)
                QThread::msleep(static_cast<unsigned long>(step));
            if (!m_run)
                break;
        }
        quint64 version = 0;
        const QVector<ModBusRequest> requests = m_polls.beginCycle(cycleTimer, durationTimer, &version);
        for (int index = 0; index < requests.size(); ++index) {
            const ModBusRequest& r = requests[index];
            // A stop never waits for more than the read in progress.
            if (!m_run)
                break;
            QVarLengthArray<char, 8> buffer(std::max(0, r.count * 2));
            std::fill(buffer.begin(), buffer.end(), '\0');
            if (r.function < 1 || r.function > 4)
                qCritical() << "ModBusReader, unknown MODBUS function";
            const int result = m_complex->read(r.node, r.function, r.address, r.count, buffer.data());
            const bool ok = result == r.count;
            m_polls.pushLatest(version, index, ModBusMessage{.node = r.node, .function = r.function, .address = r.address, .ok = ok,
                                                .data = std::move(buffer), .time = TimeUlvo::systemTime()},
                              !ok);
        }
        m_polls.endCycle(durationTimer);
        if (signalTimer.elapsed() > 200 || period >= 200) {
            if (m_polls.announce())
                emit signalReadyMessages();
            signalTimer.restart();
        }
        if (period <= 0 && requests.isEmpty())
            QThread::msleep(10);
    }
    iotrace::info(m_complex->tracer(), QStringLiteral("Чтение данных по MODBUS остановлено..."));
}

} // namespace modbuspoll
