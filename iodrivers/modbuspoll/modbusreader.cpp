#include "iodrivers/modbuspoll/modbusreader.h"

#include "iodrivers/modbuspoll/modbuscomplex.h"
#include "iodrivers/core/tracecolors.h"

#include <QElapsedTimer>
#include <QtDebug>

namespace modbuspoll {

ModBusReader::ModBusReader(IoComplex* complex) : m_complex(complex) {}

ModBusReader::~ModBusReader() { stopReading(); }

void ModBusReader::addRequest(const ModBusRequest& request)
{
    QMutexLocker lock(&m_requestMutex);
    m_requests.append(request);
    if (!isRunning()) {
        m_run = true;
        start(QThread::InheritPriority);
    }
}

void ModBusReader::removeRequest(const ModBusRequest& request)
{
    bool empty = false;
    {
        QMutexLocker lock(&m_requestMutex);
        m_requests.removeAll(request);
        empty = m_requests.isEmpty();
    }
    if (empty)
        stopReading();
}

int ModBusReader::requestCount() const
{
    QMutexLocker lock(&m_requestMutex);
    return m_requests.size();
}

void ModBusReader::stopReading()
{
    m_run = false;
    if (isRunning())
        wait();
}

QList<ModBusMessage> ModBusReader::takeMessages()
{
    QWriteLocker lock(&m_messageLock);
    QList<ModBusMessage> out;
    out.swap(m_messages);
    return out;
}

void ModBusReader::lastCycle(qint64* period, qint64* duration) const
{
    QMutexLocker lock(&m_requestMutex);
    *period = m_lastPeriod;
    *duration = m_lastDuration;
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
            const int step = std::max(1, period / 100);
            while (m_run && cycleTimer.elapsed() < period)
                QThread::msleep(static_cast<unsigned long>(step));
            if (!m_run)
                break;
        }
        QList<ModBusRequest> requests;
        {
            QMutexLocker lock(&m_requestMutex);
            requests = m_requests;
            m_lastPeriod = cycleTimer.restart();
            durationTimer.restart();
        }
        for (const ModBusRequest& r : requests) {
            // A stop never waits for more than the read in progress.
            if (!m_run)
                break;
            QByteArray buffer(r.count * 2, '\0');
            if (r.function < 1 || r.function > 4)
                qCritical() << "ModBusReader, unknown MODBUS function";
            const int result = m_complex->read(r.node, r.function, r.address, r.count, buffer.data());
            ModBusMessage message{r.node, r.function, r.address, buffer, TimeUlvo::systemTime(), result == r.count};
            QWriteLocker lock(&m_messageLock);
            m_messages.append(message);
        }
        {
            QMutexLocker lock(&m_requestMutex);
            m_lastDuration = durationTimer.elapsed();
        }
        if (signalTimer.elapsed() > 200 || period >= 200) {
            bool any = false;
            {
                QReadLocker lock(&m_messageLock);
                any = !m_messages.isEmpty();
            }
            if (any)
                emit signalReadyMessages();
            signalTimer.restart();
        }
        if (period <= 0 && requests.isEmpty())
            QThread::msleep(10);
    }
    iotrace::info(m_complex->tracer(), QStringLiteral("Чтение данных по MODBUS остановлено..."));
}

} // namespace modbuspoll
