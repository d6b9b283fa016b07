#include "iodrivers/canbus/canbuscomplex.h"

#include "iodrivers/canbus/canbusmodule.h"
#include "iodrivers/core/tracecolors.h"

#include "platform/win/time.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

namespace canbus {

namespace {

int scaledMs(int ms) { return static_cast<int>(win::scaled(static_cast<DWORD>(ms))); }

// Seconds without any frame from the adapter before the bus is taken for dead.
constexpr int kSilentLimit = 20;

// Sleeps without handling the device thread's events: nothing may run inside a speed change.
void pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

} // namespace

IoComplex::IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page)
    : IoComplexBase(record, std::move(page)), m_device(std::make_unique<VSCOM::CanDevice>())
{
    m_alive = std::make_unique<VSCOM::ToolAlive>(*m_device);
    m_reader = std::make_unique<VSCOM::CanMsgReader>(*m_device, tracer());
    m_writer = std::make_unique<VSCOM::CanMsgWriter>(*m_device, tracer());
    if (tracer())
        m_table = tracer()->createTable(6);
    if (m_table) {
        const char* names[6] = {"Флаги CanBus", "Загрузка шины CANBUS", "Счетчик полученных сообщений",
                                "Счетчик отправленных сообщений", "Скорость получения сообщений",
                                "Скорость отправки сообщений"};
        for (int i = 0; i < 6; ++i)
            m_table->setItemName(i, QString::fromUtf8(names[i]));
        m_table->setItemValueSuffix(1, QStringLiteral(" %"));
        m_table->setItemValueSuffix(4, QStringLiteral(" msg/sec"));
        m_table->setItemValueSuffix(5, QStringLiteral(" msg/sec"));
    }
    connect(m_reader.get(), &VSCOM::CanMsgReader::readyMessages, this, &IoComplex::readyMessages, Qt::QueuedConnection);
}

IoComplex::~IoComplex()
{
    m_modules.clear();
    m_nodes.clear();
    stopAdapter();
    if (isBound())
        destroy();
    if (m_table)
        m_table->release();
}

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

void IoComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    property.setCount(4);
    property.setItem(3u, {QStringLiteral("Работает"), StateObject(StateObject::Normal)});
    property.setItem(1u, {QStringLiteral("Ошибка"), StateObject(StateObject::Emergency)});
    property.setItem(0u, {QStringLiteral("Отключен"), StateObject(StateObject::Emergency)});
}

bool IoComplex::applyOptions()
{
    if (!IoComplexBase::applyOptions())
        return false;
    if (!hasOption("port") || option("port").isEmpty()) {
        iotrace::error(tracer(), QStringLiteral("Порт CANBUS не определён (пример: /port=COM1 или /port=192.168.1.10:2001)"));
        return false;
    }
    m_port = option("port");
    if (!hasOption("speed") || option("speed").isEmpty()) {
        iotrace::error(tracer(), QStringLiteral("Скорость CANBUS не определёна (пример: /speed=1000)"));
        return false;
    }
    const int code = VSCOM::canSpeedFromText(option("speed"));
    if (code < 1) {
        iotrace::error(tracer(), QStringLiteral("Некорректрое значение скорости CANBUS. Допустимые значение: "
                                                "1000,800,500,250,125,100,50,20"));
        return false;
    }
    m_speedCode = code;
    m_hasBusMeter = false;
    if (hasOption("gidBusMeter")) {
        const QString text = option("gidBusMeter");
        const GID_Par gid(text);
        if (m_busMeter.bindAnalog(gid)) {
            m_hasBusMeter = true;
        } else {
            iotrace::error(tracer(), QStringLiteral("Параметр <%1> должен быть аналоговым параметром. Измерение загрузки "
                                                    "шины CANBUS отключено!").arg(text));
        }
    } else {
        iotrace::warning(tracer(), QStringLiteral("Ключ /gidBusMeter не определен! (Пример: /gidBusMeter=12.34). "
                                                  "Измерение загрузки шины CANBUS отключено!"));
    }
    return true;
}

void IoComplex::onStarted()
{
    IoComplexBase::onStarted();
    if (!applyOptions()) {
        setError(true);
        publishStatus(1);
        return;
    }
    setError(false);
    if (m_hasBusMeter)
        m_busMeter.open(AbstractValueSource::OnlyForFireEvent);
    m_statisticsTimer = startTimer(scaledMs(1000), Qt::CoarseTimer);
    m_restartTimer = startTimer(scaledMs(5000), Qt::CoarseTimer);
    m_modules.create(this);
    startAdapter();
}

void IoComplex::onStoped()
{
    stopAdapter();
    m_modules.clear();
    m_nodes.clear();
    killTimerId(m_restartTimer);
    killTimerId(m_statisticsTimer);
    if (m_hasBusMeter)
        m_busMeter.close();
    m_hasBusMeter = false;
    publishStatus(0);
    if (m_table)
        for (int i = 0; i < 6; ++i)
            m_table->setItemValue(i, QStringLiteral("..."));
    IoComplexBase::onStoped();
}

void IoComplex::schedule(int milliseconds, void (IoComplex::*step)())
{
    const unsigned generation = m_generation;
    QTimer::singleShot(scaledMs(milliseconds), this, [this, generation, step] {
        if (generation == m_generation)
            (this->*step)();
    });
}

void IoComplex::startAdapter()
{
    ++m_generation;
    m_starting = true;
    m_lastFlags = 0;
    m_restartCount = 0;
    m_silentSeconds = 0;
    m_aliveHeard = false;
    m_aliveNodes.clear();
    const QString host = m_port.section(QLatin1Char(':'), 0, 0);
    // A serial port has no web server to reboot it: the adapter is opened at once.
    if (QRegularExpression(QStringLiteral("^(?i)COM\\d+$")).match(host).hasMatch()) {
        canDeviceRebooted();
        return;
    }
    iotrace::info(tracer(), QStringLiteral("Подключение к HttpGate device NetCan110 (http://%1)...").arg(host));
    QTcpSocket socket;
    socket.connectToHost(host, 80);
    if (!socket.waitForConnected(5000)) {
        iotrace::error(tracer(), QStringLiteral("Ошибка подключения к HttpGate device NetCan110 (http://%1).").arg(host));
        m_starting = false;
        publishStatus(1);
        return;
    }
    iotrace::info(tracer(), QStringLiteral("Подключение к HttpGate device NetCan110 (http://%1) выполнено.").arg(host));
    iotrace::info(tracer(), QStringLiteral("Послал команду 'reboot'."));
    socket.write("GET /form/data?reboot=1 HTTP/1.1\r\nHost: " + host.toLatin1() + "\r\n\r\n");
    socket.flush();
    socket.waitForBytesWritten(5000);
    if (!socket.waitForReadyRead(5000)) {
        iotrace::error(tracer(), QStringLiteral("Нет ответа от HttpGate NetCan device в течении 5 секунд."));
        m_starting = false;
        publishStatus(1);
        return;
    }
    iotrace::info(tracer(), QStringLiteral("Ответ: %1.").arg(QString::fromLatin1(socket.readAll())));
    schedule(15000, &IoComplex::canDeviceRebooted);
    iotrace::info(tracer(), QStringLiteral("Ожидание перезапуска device NetCan110 15 секунд..."));
}

void IoComplex::canDeviceRebooted()
{
    if (!m_starting)
        return;
    iotrace::info(tracer(), QStringLiteral("NetCan device перезапущен."));
    m_framePage = tracer() ? ulvo::TracePagePtr(tracer()->createPage(1000, QStringLiteral("CANBUS"), nullptr))
                           : ulvo::TracePagePtr();
    if (!m_device->open(m_port, 0, m_framePage)) {
        m_starting = false;
        publishStatus(1);
        iotrace::error(tracer(), QStringLiteral("Ошибка открытия CANBUS port=%1. Error<%2>")
                                     .arg(m_port, m_device->errorText(m_device->lastStatus())));
        m_framePage.reset();
        return;
    }
    iotrace::info(tracer(), QStringLiteral("CANBUS device открыто."));
    m_reader->start();
    m_writer->start();
    m_alive->start();
    setBusSpeed(2);
    iotrace::log(tracer(), QStringLiteral("Инициализация CANBUS. Шаг 1/3"));
    schedule(10000, &IoComplex::initStep1);
}

void IoComplex::initStep1()
{
    if (!m_starting)
        return;
    setBusSpeed(m_speedCode);
    iotrace::log(tracer(), QStringLiteral("Инициализация CANBUS. Шаг 2/3"));
    schedule(10000, &IoComplex::initStep2);
}

void IoComplex::initStep2()
{
    if (!m_starting)
        return;
    if (!m_supervisionTimer)
        m_supervisionTimer = startTimer(scaledMs(1000), Qt::CoarseTimer);
    iotrace::log(tracer(), QStringLiteral("Инициализация CANBUS. Шаг 3/3"));
    schedule(10000, &IoComplex::initStep3);
}

void IoComplex::initStep3()
{
    if (!m_starting)
        return;
    m_starting = false;
    if (!m_aliveHeard) {
        iotrace::error(tracer(), QStringLiteral("Инициализация CANBUS прервана. AliveMessage от модулей не поступают."));
        publishStatus(1);
        stopAdapter();
        return;
    }
    iotrace::info(tracer(), QStringLiteral("Инициализация CANBUS окончена."));
    publishStatus(3);
    m_modulesEnabled = true;
    for (IoModuleBase* module : m_modules.objects())
        if (!module->isBound())
            module->create(notifyWindow());
    m_recoveryTimer = startTimer(scaledMs(60000), Qt::CoarseTimer);
}

void IoComplex::writeDirect(uint32_t id)
{
    VSCOM::CanMessage m{};
    m.Id = id;
    m.Flags = VSCOM::kExtendedFlags;
    m_device->write(&m, 1);
}

void IoComplex::setBusSpeed(int code)
{
    m_alive->disableSend();
    for (int i = 0; i < 5; ++i) {
        writeDirect(VSCOM::speedCommandId(VSCOM::canNodeSpeedIndex(code)));
        pause(30);
    }
    writeDirect(VSCOM::kToggleIds[1]);
    m_device->setSpeed(code);
    if (tracer())
        tracer()->trace(QStringLiteral("Установил скорость CANBUS "), VSCOM::canSpeedText(code), iotrace::kInfo);
    m_alive->enableSend();
}

void IoComplex::stopAdapter()
{
    ++m_generation;
    m_starting = false;
    killTimerId(m_supervisionTimer);
    killTimerId(m_recoveryTimer);
    for (IoModuleBase* module : m_modules.objects())
        if (module->isBound())
            module->destroy();
    m_modulesEnabled = false;
    m_aliveNodes.clear();
    if (m_device->isOpen()) {
        setBusSpeed(2);
        pause(200);
        m_alive->stop();
        m_writer->stop();
        m_reader->stop();
        m_device->close();
        iotrace::info(tracer(), QStringLiteral("CANBUS device закрыто."));
    }
    m_framePage.reset();
    m_aliveHeard = false;
    m_restartCount = 0;
}

void IoComplex::registerModule(IoModule* module) { m_nodes[static_cast<quint8>(module->node())] = module; }

void IoComplex::unregisterModule(IoModule* module)
{
    const auto it = m_nodes.find(static_cast<quint8>(module->node()));
    if (it != m_nodes.end() && it->second == module)
        m_nodes.erase(it);
}

IoModule* IoComplex::moduleOfNode(int node) const
{
    const auto it = m_nodes.find(static_cast<quint8>(node));
    return it == m_nodes.end() ? nullptr : it->second;
}

void IoComplex::readyMessages()
{
    while (VSCOM::CanMessageRecord* r = m_reader->takeMessage()) {
        std::unique_ptr<VSCOM::CanMessageRecord> record(r);
        const int node = VSCOM::nodeOf(r->id);
        if (VSCOM::isNodeAlive(r->id)) {
            m_aliveHeard = true;
            m_aliveNodes.insert(static_cast<quint8>(node));
            if (IoModule* module = moduleOfNode(node))
                module->onAlive(*r);
        } else if (VSCOM::isChannelData(r->id)) {
            if (IoModule* module = moduleOfNode(node))
                module->onData(*r);
        } else if (tracer()) {
            QString time;
            if (r->hasReceiveTime)
                time = r->receiveTime.toQDateTime().toLocalTime().toString(QStringLiteral("hh:mm:ss.zzz"))
                       + QStringLiteral(".%1").arg((r->receiveTime.value() / 10) % 1000, 3, 10, QLatin1Char('0'));
            tracer()->trace(QStringLiteral("Unhandled msg."),
                            QStringLiteral("Time: %1, canTime: %2, ID: %3").arg(time).arg(r->timeStamp)
                                    .arg(r->id, 8, 16, QLatin1Char('0')) + VSCOM::frameDataText(r->data, r->length),
                            iotrace::kRed);
        }
    }
    m_silentSeconds = 0;
}

void IoComplex::killTimerId(int& id)
{
    if (id)
        killTimer(id);
    id = 0;
}

bool IoComplex::statusDue() const
{
    return m_forceStatus || statusRepublishDue();
}

void IoComplex::publishStatus(int code)
{
    m_forceStatus = false;
    setStatus(code, StateObject(StateObject::Normal));
}

void IoComplex::recoverRefusedModules()
{
    iotrace::info(tracer(), QStringLiteral("Recovery refused modules."));
    m_alive->disableSend();
    writeDirect(VSCOM::speedCommandId(6));
    pause(30);
    writeDirect(VSCOM::kToggleIds[1]);
    m_device->setSpeed(2);
    writeDirect(VSCOM::speedCommandId(VSCOM::canNodeSpeedIndex(m_speedCode)));
    pause(30);
    writeDirect(VSCOM::kToggleIds[1]);
    m_device->setSpeed(m_speedCode);
    m_alive->enableSend();
}

void IoComplex::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    if (id == m_statisticsTimer) {
        const double load = m_device->busLoad(m_speedCode) * 100.0;
        if (m_hasBusMeter)
            m_busMeter.setValue(load);
        if (m_table) {
            m_table->setItemValue(1, load, 3);
            m_table->setItemValue(2, QString::number(m_device->receivedTotal()));
            m_table->setItemValue(3, QString::number(m_device->sentTotal()));
            m_table->setItemValue(4, QString::number(m_device->takeReceived()));
            m_table->setItemValue(5, QString::number(m_device->takeSent()));
        }
        return;
    }
    if (!describe().isValid() || !describe().isWorking())
        return;
    if (id == m_restartTimer) {
        // A start-up in progress still shows the error it follows: it must not be cut short.
        if (status() != 1 || m_starting)
            return;
        if (m_device->isOpen())
            stopAdapter();
        const int n = m_restartCount++;
        if (n < 6) {
            iotrace::info(tracer(), QStringLiteral("До перезапуска CANBUS после ошибки осталось %1 сек.")
                                        .arg((7 - (n + 1)) * 5000 / 1000));
        } else {
            iotrace::warning(tracer(), QStringLiteral("Активировал перезапуск CANBUS после ошибки."));
            startAdapter();
        }
    } else if (id == m_supervisionTimer) {
        int code = status();
        if (status() == 3) {
            const uint32_t flags = m_device->flags();
            if (m_table)
                m_table->setItemValue(0, QStringLiteral("%1").arg(flags & 0xFFFF, 16, 2, QLatin1Char('0')));
            const uint32_t errors = flags & ~uint32_t(0x04 | 0x20 | 0x80);
            if (errors != 0 && errors != m_lastFlags) {
                m_lastFlags = errors;
                if (tracer())
                    tracer()->trace(QStringLiteral("Error CANBUS: "), VSCOM::canFlagsText(errors), iotrace::kError);
                stopAdapter();
                code = 1;
            }
        }
        if (status() == 3 && code == 3) {
            if (m_silentSeconds++ >= kSilentLimit) {
                iotrace::error(tracer(), QStringLiteral("Данные с NetCan device не поступают в течении %1 секунд.").arg(kSilentLimit));
                stopAdapter();
                code = 1;
            }
        }
        if (code != status())
            m_forceStatus = true;
        if (statusDue())
            publishStatus(code);
    } else if (id == m_recoveryTimer) {
        for (IoModuleBase* module : m_modules.objects()) {
            if (static_cast<IoModule*>(module)->moduleStatus() == 1) {
                recoverRefusedModules();
                break;
            }
        }
    }
}

} // namespace canbus
