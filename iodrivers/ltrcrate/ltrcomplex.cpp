#include "iodrivers/ltrcrate/ltrcomplex.h"

#include "iodrivers/ltrcrate/ltrmodule.h"
#include "iodrivers/core/tracecolors.h"

#include "platform/win/time.h"

#include <QDateTime>
#include <QTimerEvent>

namespace ltrcrate {

namespace {

int scaledMs(int ms) { return static_cast<int>(win::scaled(static_cast<DWORD>(ms))); }
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

constexpr int kPollMs = 500;
constexpr int kConnectWaitMs = 60000;
constexpr int kSettleMs = 2000;
constexpr int kRetrySeconds = 31;

} // namespace

IoComplex::IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page) : IoComplexBase(record, std::move(page)) {}

IoComplex::~IoComplex()
{
    m_modules.clear();
    m_crate.close();
    if (isBound())
        destroy();
}

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

void IoComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    property.setCount(4);
    property.setItem(0u, StateObject(StateObject::Emergency), "\xCE\xF2\xEA\xEB\xFE\xF7\xE5\xED"); // Отключен
    property.setItem(1u, StateObject(StateObject::Emergency), "\xCE\xF2\xEA\xE0\xE7");             // Отказ
    property.setItem(3u, StateObject(StateObject::Normal), "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xF2");    // Работает
}

bool IoComplex::refuse(const QString& message)
{
    iotrace::error(tracer(), message);
    iotrace::line(tracer(), QStringLiteral("Пример параметров настройки: /ltr_server=192.168.1.100:11111 /crate_ip=192.168.1.10"),
                  iotrace::kRed);
    return false;
}

bool IoComplex::applyOptions()
{
    if (!IoComplexBase::applyOptions())
        return false;
    if (!hasOption("ltr_server"))
        return refuse(QStringLiteral("Ключ /ltr_server не задан)"));
    const QStringList parts = option("ltr_server").split(QLatin1Char(':'), Qt::KeepEmptyParts);
    // An address that is not dotted decimal is refused like a text without its port.
    if (parts.size() != 2 || !m_crate.setServerAddress(parts[0]))
        return refuse(QStringLiteral("Адрес LtrServer задан не правильно"));
    m_crate.setServerPort(static_cast<quint16>(parts[1].trimmed().toUInt()));
    if (!hasOption("crate_ip") || !m_crate.setCrateAddress(option("crate_ip")))
        return refuse(QStringLiteral("Ключ /crate_ip не задан)"));
    return true;
}

void IoComplex::killTimerId(int& id)
{
    if (id)
        killTimer(id);
    id = 0;
}

void IoComplex::publish(int code) { setStatus(code, StateObject(StateObject::Normal)); }

void IoComplex::onStarted()
{
    IoComplexBase::onStarted();
    m_crate.setTracer(tracer());
    publish(3);
    beginOpen();
    m_tickTimer = startTimer(scaledMs(1000), Qt::CoarseTimer);
    m_retry = 0;
}

bool IoComplex::beginOpen()
{
    if (!applyOptions() || !m_crate.begin()) {
        fail();
        return false;
    }
    m_phase = Phase::Waiting;
    m_waitStart = nowMs();
    m_pollTimer = startTimer(kPollMs);
    pollCrate();
    return true;
}

void IoComplex::pollCrate()
{
    if (m_phase != Phase::Waiting)
        return;
    const LtrCrate::Wait w = m_crate.poll();
    if (w == LtrCrate::Wait::Pending) {
        if (nowMs() - m_waitStart < scaledMs(kConnectWaitMs))
            return;
        iotrace::error(tracer(), QStringLiteral("Крейт %1 не подключен к LtrServer за 60 секунд.").arg(m_crate.crateAddress()));
    }
    killTimerId(m_pollTimer);
    m_crate.endWait();
    if (w != LtrCrate::Wait::Connected) {
        fail();
        return;
    }
    m_phase = Phase::Settling;
    m_settleTimer = startTimer(scaledMs(kSettleMs));
}

void IoComplex::settled()
{
    killTimerId(m_settleTimer);
    if (!m_crate.finish()) {
        fail();
        return;
    }
    m_phase = Phase::Open;
    m_modules.create(this);
    if (status() != 3)
        publish(3);
}

void IoComplex::fail()
{
    killTimerId(m_pollTimer);
    killTimerId(m_settleTimer);
    m_crate.endWait();
    m_phase = Phase::Idle;
    if (status() != 1)
        publish(1);
}

void IoComplex::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    if (id == m_pollTimer) {
        pollCrate();
        return;
    }
    if (id == m_settleTimer) {
        settled();
        return;
    }
    if (id != m_tickTimer || !describe().isValid() || !describe().isWorking())
        return;
    int code = status();
    if (m_phase == Phase::Open) {
        if (!m_crate.serverVersionOk()) {
            iotrace::error(tracer(), QStringLiteral("LtrServer %1 не отвечает.").arg(m_crate.serverText()));
            m_modules.clear();
            m_crate.close();
            m_phase = Phase::Idle;
            m_retry = 0;
            code = 1;
        }
    } else if (m_phase == Phase::Idle) {
        code = 1;
        if (m_retry++ >= kRetrySeconds) {
            m_retry = 0;
            // The crate's channel is closed before the retry opens it again.
            m_crate.close();
            beginOpen();
        }
    }
    if (m_phase == Phase::Idle)
        code = 1;
    if (code != status() || TimeUlvo::systemTime().value() - statusTime().value() >= qint64(scaledMs(10000)) * 10000) {
        if (code != status())
            m_retry = 0;
        publish(code);
    }
    for (IoModuleBase* module : m_modules.objects())
        static_cast<IoModule*>(module)->tick();
}

void IoComplex::onStoped()
{
    killTimerId(m_tickTimer);
    killTimerId(m_pollTimer);
    killTimerId(m_settleTimer);
    m_phase = Phase::Idle;
    m_crate.close();
    m_modules.clear();
    publish(0);
    m_crate.setTracer({});
    IoComplexBase::onStoped();
}

} // namespace ltrcrate
