#include "iodrivers/prastel/modulelink.h"

#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/tracecolors.h"

#include "platform/win/time.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTimerEvent>

namespace prastel {

namespace {

int tickMs() { return static_cast<int>(win::scaled(1000)); }

bool toInt(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

bool isSafeField(const QString& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const QChar c : text)
        if (c == QLatin1Char(',') || c == QLatin1Char(':') || c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() > 0xFF)
            return false;
    return true;
}

void fillServiceStates(PropertyDiscreteParameter& property)
{
    property.setCount(4);
    property.setItem(0u, {QStringLiteral("Отключен"), StateObject(StateObject::Emergency)});
    property.setItem(1u, {QStringLiteral("Нет связи"), StateObject(StateObject::Emergency)});
    property.setItem(2u, {QStringLiteral("Ошибка"), StateObject(StateObject::Emergency)});
    property.setItem(3u, {QStringLiteral("Работает"), StateObject(StateObject::Normal)});
}

void fillLinkStates(PropertyDiscreteParameter& property)
{
    property.setCount(6);
    property.setItem(0u, {QStringLiteral("Отключен"), StateObject(StateObject::Emergency)});
    property.setItem(1u, {QStringLiteral("Нет связи"), StateObject(StateObject::Emergency)});
    property.setItem(2u, {QStringLiteral("Молчание"), StateObject(StateObject::Preemergency)});
    property.setItem(3u, {QStringLiteral("Подключение"), StateObject(StateObject::Preemergency)});
    property.setItem(4u, {QStringLiteral("Жду ответа"), StateObject(StateObject::Preemergency)});
    property.setItem(5u, {QStringLiteral("Работает"), StateObject(StateObject::Normal)});
}

QString linkStatusText(int code)
{
    switch (code) {
    case 0: return QStringLiteral("Отключен");
    case 1: return QStringLiteral("Нет связи");
    case 2: return QStringLiteral("Молчание");
    case 3: return QStringLiteral("Подключение");
    case 4: return QStringLiteral("Жду ответа");
    case 5: return QStringLiteral("Работает");
    default: return QStringLiteral("Unknown status");
    }
}

// ---- complex

ServiceComplex::ServiceComplex(const DescribeComplex& record, ulvo::TracePagePtr page) : IoComplexBase(record, std::move(page)) {}

ServiceComplex::~ServiceComplex()
{
    m_modules.clear();
    if (isBound())
        destroy();
}

bool ServiceComplex::readService(const std::function<void(const QString&)>& report)
{
    bool ok = true;
    m_sourceIp = option("source_ip").trimmed();
    // A host name or an address (IPv6 too); it never enters a request.
    bool control = false;
    for (const QChar c : m_sourceIp)
        control = control || c.unicode() < 0x20 || c.unicode() == 0x7F;
    if (m_sourceIp.isEmpty() || m_sourceIp.size() > 255 || control) {
        report(QStringLiteral("Хост не определён (ключ /source_ip)"));
        ok = false;
    }
    m_sourcePort = 0;
    int port = 0;
    if (!toInt(option("source_port"), &port) || port <= 0 || port > 65535) {
        report(QStringLiteral("Порт не определён (ключ /source_port)"));
        ok = false;
    } else {
        m_sourcePort = port;
    }
    return ok;
}

void ServiceComplex::onStarted()
{
    IoComplexBase::onStarted();
    setStatus(3, StateObject(StateObject::Normal));
    if (applyOptions())
        m_modules.create(this);
    else
        setStatus(1, StateObject(StateObject::Normal));
    m_timerId = startTimer(tickMs(), Qt::CoarseTimer);
}

void ServiceComplex::onStoped()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    m_modules.clear();
    setStatus(0, StateObject(StateObject::Normal));
    IoComplexBase::onStoped();
}

void ServiceComplex::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    if (statusRepublishDue()) {
        updateDiagDescribe();
        setStatus(status(), StateObject(StateObject::Normal));
    }
}

// ---- link

ModuleLink::ModuleLink(IoModuleBase* module, LinkHooks* hooks)
    : QObject(module), m_module(module), m_hooks(hooks), m_socket(new QTcpSocket(this))
{
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::connected, this, &ModuleLink::socketConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &ModuleLink::socketDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ModuleLink::socketReadData);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ModuleLink::socketError);
    m_tick.setParent(this);
    connect(&m_tick, &QTimer::timeout, this, &ModuleLink::onTick);
}

ModuleLink::~ModuleLink()
{
    m_tick.stop();
    m_socket->disconnect(this);
    m_socket->abort();
}

void ModuleLink::both(const QString& text, ulvo::TraceColor color)
{
    iotrace::line(m_module->tracer(), text, color);
    iotrace::line(serviceComplex()->tracer(), m_module->describeModule().name() + QStringLiteral(". ") + text, color);
}

void ModuleLink::publish(int status)
{
    m_status = status;
    m_sincePublished = 0;
    m_module->setStatus(status, StateObject(StateObject::Normal));
}

void ModuleLink::start(bool optionsApply)
{
    m_silence = m_reconnect = 0;
    if (optionsApply)
        connectToHost();
    else
        publish(1);
    m_tick.start(tickMs());
}

void ModuleLink::stop()
{
    iotrace::info(serviceComplex()->tracer(), QStringLiteral("Останавливаю модуль <%1>...").arg(m_module->describeModule().name()));
    m_tick.stop();
    disconnectFromHost();
    m_socket->abort();
    if (m_up) {
        m_up = false;
        m_hooks->linkDown();
    }
    publish(0);
}

void ModuleLink::connectToHost()
{
    const QString name = m_module->describeModule().name();
    if (!m_module->describe().isValid() || !m_module->describe().isWorking()) {
        iotrace::error(serviceComplex()->tracer(), QStringLiteral("%1. Модуль отключен. Подключение отклонено.").arg(name));
        return;
    }
    if (isConnected()) {
        iotrace::error(serviceComplex()->tracer(), QStringLiteral("%1. Подключение уже установленно").arg(name));
        return;
    }
    m_silence = m_reconnect = 0;
    both(QStringLiteral("Подключение к хосту %1...").arg(serviceComplex()->hostText()), iotrace::kInfo);
    publish(3);
    m_socket->abort();
    m_socket->connectToHost(serviceComplex()->sourceIp(), static_cast<quint16>(serviceComplex()->sourcePort()), QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
}

void ModuleLink::disconnectFromHost()
{
    if (!isConnected())
        return;
    both(QStringLiteral("Отключение от хоста %1...").arg(serviceComplex()->hostText()), iotrace::kInfo);
    m_socket->disconnectFromHost();
}

void ModuleLink::answered()
{
    m_silence = m_reconnect = 0;
    if (m_status != 5)
        publish(5);
}

void ModuleLink::socketConnected()
{
    both(QStringLiteral("Подключился к хосту %1").arg(serviceComplex()->hostText()), iotrace::kInfo);
    m_up = true;
    publish(4);
    m_hooks->linkUp(m_socket);
}

void ModuleLink::socketReadData()
{
    QPointer<ModuleLink> alive(this);
    while (alive && m_up && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        if (m_hooks->linkBytes(bytes))
            continue;
        if (!alive)
            return;
        // Out of step: nothing further on this connection can be trusted. The link is closed;
        // the pause before the next attempt follows as for any drop.
        m_socket->abort();
        if (m_up)
            socketDisconnected();
        return;
    }
}

void ModuleLink::socketDisconnected()
{
    if (!m_up)
        return;
    m_up = false;
    m_silence = m_reconnect = 0;
    both(QStringLiteral("Удаленный хост %1 отключился.").arg(serviceComplex()->hostText()), iotrace::kWarning);
    m_hooks->linkDown();
    publish(1);
}

void ModuleLink::socketError(QAbstractSocket::SocketError)
{
    both(QStringLiteral("Socket error: %1").arg(m_socket->errorString()), iotrace::kError);
    if (m_status == 3)
        both(QStringLiteral("Пауза на подключения %1 сек.").arg(kReconnectPause), iotrace::kInfo);
}

void ModuleLink::onTick()
{
    if (!m_module->describe().isValid() || !m_module->describe().isWorking())
        return;
    int status = m_status;
    if (isConnected()) {
        m_hooks->linkFigures(true, m_silence);
        ++m_silence;
        if (m_silence >= kSilenceLimit) {
            if (m_status != 2)
                m_hooks->linkSilent();
            if (m_silence % 10 == 0)
                both(m_hooks->silenceText(m_silence), iotrace::kWarning);
            status = 2;
            if (m_silence > kBreakLimit) {
                disconnectFromHost();
                status = 1;
            }
        }
    } else {
        m_hooks->linkFigures(false, kReconnectPause - m_reconnect);
        ++m_reconnect;
        status = 1;
        if (m_reconnect > kReconnectPause) {
            m_reconnect = 0;
            if (m_hooks->linkReapply()) {
                connectToHost();
                return;
            }
        }
    }
    if (status != m_status) {
        publish(status);
        return;
    }
    if (++m_sincePublished >= 10) {
        m_module->updateDiagDescribe();
        publish(m_status);
    }
}

// ---- module

LinkModule::LinkModule(const DescribeModule& record, IoComplexBase* complex, std::initializer_list<Row> ownRows)
    : IoModuleBase(record, complex), m_link(this, this), m_timerRow(4 + static_cast<int>(ownRows.size()))
{
    if (tracer())
        m_table = tracer()->createTable(m_timerRow + 1);
    if (!m_table)
        return;
    int row = 0;
    auto add = [&](const char* name, const char* suffix) {
        m_table->setItemName(row, QString::fromUtf8(name));
        if (suffix)
            m_table->setItemValueSuffix(row, QString::fromUtf8(suffix));
        ++row;
    };
    add("Смещение сообщения", "байт");
    add("Длина сообщения", "байт");
    add("Период сообщений", "мсек");
    add("Счетчик сообщений", nullptr);
    for (const Row& own : ownRows)
        add(own.first, own.second);
    add("Тайм-аут подключения", "сек");
}

LinkModule::~LinkModule()
{
    if (m_table)
        m_table->release();
}

void LinkModule::inputsUp()
{
    if (m_table)
        m_table->setItemName(m_timerRow, QStringLiteral("Молчание"));
    iotrace::info(tracer(), QStringLiteral("Создаю входы."));
    m_inputs.create(this);
}

void LinkModule::inputsDown()
{
    if (m_table) {
        m_table->setItemName(m_timerRow, QStringLiteral("Тайм-аут подключения"));
        for (int row = 0; row <= m_timerRow; ++row)
            m_table->setItemValue(row, QStringLiteral("..."));
    }
    iotrace::info(tracer(), QStringLiteral("Удаляю входы."));
    m_inputs.clear();
    m_periodMeter.clear();
}

void LinkModule::linkSilent()
{
    const TimeUlvo now = TimeUlvo::systemTime();
    for (IoInputBase* input : m_inputs.objects()) {
        input->setState(StateObject(StateObject::Unknown), now);
        input->sendValue(true);
    }
    m_periodMeter.clear();
}

void LinkModule::linkFigures(bool connected, int seconds)
{
    if (!m_table)
        return;
    if (connected) {
        m_table->setItemValue(0, m_lastOffset, 0);
        m_table->setItemValue(1, m_lastLength, 0);
    }
    m_table->setItemValue(m_timerRow, seconds, 0);
}

} // namespace prastel
