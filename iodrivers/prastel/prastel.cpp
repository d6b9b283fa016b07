#include "iodrivers/prastel/prastel.h"

#include "iodrivers/core/tracecolors.h"

#include "core/model/describeparameter.h"
#include "core/types/corelog.h"
#include "platform/win/time.h"
#include "tracing/tracer.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace prastel {

namespace {

int tickMs() { return static_cast<int>(win::scaled(1000)); }

constexpr int kSilenceLimit = 120;
constexpr int kBreakLimit = 360;
constexpr int kReconnectPause = 60;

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

// ---- complex

IoComplex::IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page) : IoComplexBase(record, std::move(page)) {}

IoComplex::~IoComplex()
{
    m_modules.clear();
    if (isBound())
        destroy();
}

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

void IoComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    property.setCount(4);
    property.setItem(0u, StateObject(StateObject::Emergency), "\xCE\xF2\xEA\xEB\xFE\xF7\xE5\xED");
    property.setItem(1u, StateObject(StateObject::Emergency), "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8");
    property.setItem(2u, StateObject(StateObject::Emergency), "\xCE\xF8\xE8\xE1\xEA\xE0");
    property.setItem(3u, StateObject(StateObject::Normal), "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xF2");
}

bool IoComplex::applyOptions()
{
    if (!IoComplexBase::applyOptions()) {
        setError(true);
        return false;
    }
    bool ok = true;
    m_sourceIp = option("source_ip").trimmed();
    if (m_sourceIp.isEmpty() || !isSafeField(m_sourceIp)) {
        iotrace::error(tracer(), QStringLiteral("Хост не определён (ключ /source_ip)"));
        ok = false;
    }
    m_sourcePort = 0;
    int port = 0;
    if (!toInt(option("source_port"), &port) || port <= 0 || port > 65535) {
        iotrace::error(tracer(), QStringLiteral("Порт не определён (ключ /source_port)"));
        ok = false;
    } else {
        m_sourcePort = port;
    }
    m_plcIp = option("plc_ip").trimmed();
    if (!isSafeField(m_plcIp)) {
        iotrace::error(tracer(), QStringLiteral("IP адрес контроллера не задан (ключ /plc_ip)"));
        ok = false;
    }
    // Rack and slot go into the request: only their documented ranges.
    if (!hasOption("rack") || !toInt(option("rack"), &m_rack) || m_rack < 0 || m_rack > 1) {
        iotrace::error(tracer(), QStringLiteral("Корзина не задан (ключ /rack"));
        ok = false;
    }
    if (!hasOption("slot") || !toInt(option("slot"), &m_slot) || m_slot < 2 || m_slot > 32) {
        iotrace::error(tracer(), QStringLiteral("Слот не задан (ключ /slot"));
        ok = false;
    }
    setError(!ok);
    return ok;
}

void IoComplex::onStarted()
{
    IoComplexBase::onStarted();
    setStatus(3, StateObject(StateObject::Normal));
    if (applyOptions())
        m_modules.create(this);
    else
        setStatus(1, StateObject(StateObject::Normal));
    m_timerId = startTimer(tickMs(), Qt::CoarseTimer);
}

void IoComplex::onStoped()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    m_modules.clear();
    setStatus(0, StateObject(StateObject::Normal));
    IoComplexBase::onStoped();
}

void IoComplex::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    const qint64 since = TimeUlvo::systemTime().value() - statusTime().value();
    if (since >= static_cast<qint64>(win::scaled(10000)) * 10000) {
        updateDiagDescribe();
        setStatus(status(), StateObject(StateObject::Normal));
    }
}

// ---- module

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : IoModuleBase(record, complex), m_socket(new QTcpSocket(this))
{
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::connected, this, &IoModule::socketConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &IoModule::socketDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &IoModule::socketReadData);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &IoModule::socketError);
    m_tick.setParent(this);
    connect(&m_tick, &QTimer::timeout, this, &IoModule::onTick);
    if (tracer())
        m_table = tracer()->createTable(6);
    if (m_table) {
        m_table->setItemName(0, QStringLiteral("Смещение сообщения"));
        m_table->setItemValueSuffix(0, QStringLiteral("байт"));
        m_table->setItemName(1, QStringLiteral("Длина сообщения"));
        m_table->setItemValueSuffix(1, QStringLiteral("байт"));
        m_table->setItemName(2, QStringLiteral("Период сообщений"));
        m_table->setItemValueSuffix(2, QStringLiteral("мсек"));
        m_table->setItemName(3, QStringLiteral("Счетчик сообщений"));
        m_table->setItemName(4, QStringLiteral("Длительность чтения блока данных"));
        m_table->setItemValueSuffix(4, QStringLiteral("мсек"));
        m_table->setItemName(5, QStringLiteral("Тайм-аут подключения"));
        m_table->setItemValueSuffix(5, QStringLiteral("сек"));
    }
}

IoModule::~IoModule()
{
    m_tick.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    m_inputs.clear();
    if (isBound())
        destroy();
    if (m_table)
        m_table->release();
}

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

void IoModule::fillDiagStates(PropertyDiscreteParameter& property)
{
    property.setCount(6);
    property.setItem(0u, StateObject(StateObject::Emergency), "\xCE\xF2\xEA\xEB\xFE\xF7\xE5\xED");
    property.setItem(1u, StateObject(StateObject::Emergency), "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8");
    property.setItem(2u, StateObject(StateObject::Preemergency), "\xCC\xEE\xEB\xF7\xE0\xED\xE8\xE5");
    property.setItem(3u, StateObject(StateObject::Preemergency), "\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xE5");
    property.setItem(4u, StateObject(StateObject::Preemergency), "\xC6\xE4\xF3 \xEE\xF2\xE2\xE5\xF2\xE0");
    property.setItem(5u, StateObject(StateObject::Normal), "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xF2");
}

QString IoModule::statusText(int code)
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

void IoModule::both(const QString& text, ulvo::TraceColor color)
{
    iotrace::line(tracer(), text, color);
    iotrace::line(prastelComplex()->tracer(), describeModule().name() + QStringLiteral(". ") + text, color);
}

void IoModule::publish(int status)
{
    m_status = status;
    m_sincePublished = 0;
    setStatus(status, StateObject(StateObject::Normal));
}

bool IoModule::bindMeter(const char* key, MeterParameter& meter, const QString& what)
{
    meter.setGID(GID_Par());
    if (!hasOption(key)) {
        iotrace::warning(tracer(), QStringLiteral("Ключ /%1 не задан. Измерение %2 не доступно!").arg(QLatin1String(key), what));
        return true;
    }
    const GID_Par gid(option(key));
    if (gid.isEmpty()) {
        iotrace::warning(tracer(), QStringLiteral("GID параметра не задан! (Пример: /%1=12.34). Измерение %2 не доступно!")
                                       .arg(QLatin1String(key), what));
        return true;
    }
    const DescribeParameter parameter = DescribeParameter::find(gid);
    if (!parameter.isValid() || !parameter.isAnalog()) {
        both(QStringLiteral("Параметр <%1> должен быть аналоговым параметром. Измерение %2 не доступно!").arg(gid.toString(), what),
             iotrace::kError);
        return false;
    }
    meter.setGID(gid);
    return true;
}

bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions()) {
        setError(true);
        return false;
    }
    bool ok = true;
    static const QRegularExpression kArea(QStringLiteral("(?i)^(DB)(\\d{1,5})$"));
    if (!hasOption("area")) {
        both(QStringLiteral("Ключ /area не задан."), iotrace::kError);
        ok = false;
    } else {
        const QRegularExpressionMatch match = kArea.match(option("area").trimmed());
        if (!match.hasMatch() || match.captured(2).toInt() > 65535) {
            both(QStringLiteral("Неправильный формат ключа /area, правильный формат /area=DB<number>"), iotrace::kError);
            ok = false;
        } else {
            m_db = match.captured(2).toInt();
        }
    }
    m_period = periodFromString(option("period_polling"));
    if (m_period < 1) {
        // A missing, zero or unreadable period would ask the service to read without pause.
        m_period = 1000;
        iotrace::info(tracer(), QStringLiteral("Заданный период слишком мал, задал период опроса входов равным 1000 ms."));
        setOption(QStringLiteral("period_polling"), QStringLiteral("1000"));
        DescribeModule record = describeModule();
        record.setOptions(options().toString());
        commitDescribe();
    }
    if (!bindMeter("gidMeterPeriodRead", m_periodMeter, QStringLiteral("периода получения сообщений")))
        ok = false;
    if (!bindMeter("gidMeterDurationRead", m_durationMeter, QStringLiteral("длительности чтения данных")))
        ok = false;
    setError(!ok);
    return ok;
}

void IoModule::onStarted()
{
    IoModuleBase::onStarted();
    m_silence = m_reconnect = m_answers = 0;
    if (applyOptions()) {
        m_periodMeter.open(AbstractValueSource::OnlyForFireEvent);
        m_durationMeter.open(AbstractValueSource::OnlyForFireEvent);
        connectToHost();
    } else {
        publish(1);
    }
    m_tick.start(tickMs());
}

void IoModule::onStoped()
{
    iotrace::info(prastelComplex()->tracer(), QStringLiteral("Останавливаю модуль <%1>...").arg(describeModule().name()));
    m_tick.stop();
    disconnectFromHost();
    m_socket->abort();
    m_inputs.clear();
    m_periodMeter.close();
    m_durationMeter.close();
    publish(0);
    IoModuleBase::onStoped();
}

void IoModule::resetLink()
{
    m_silence = m_reconnect = m_answers = 0;
    m_lastLength = m_lastOffset = 0;
    m_answerPeriod = 0;
    m_reader.reset();
    m_buffer.clear();
}

void IoModule::connectToHost()
{
    const QString name = describeModule().name();
    if (!describe().isValid() || !describe().isWorking()) {
        iotrace::error(prastelComplex()->tracer(), QStringLiteral("%1. Модуль отключен. Подключение отклонено.").arg(name));
        return;
    }
    if (isConnected()) {
        iotrace::error(prastelComplex()->tracer(), QStringLiteral("%1. Подключение уже установленно").arg(name));
        return;
    }
    resetLink();
    both(QStringLiteral("Подключение к хосту %1...").arg(prastelComplex()->hostText()), iotrace::kInfo);
    publish(3);
    m_socket->abort();
    m_socket->connectToHost(prastelComplex()->sourceIp(), static_cast<quint16>(prastelComplex()->sourcePort()),
                            QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void IoModule::disconnectFromHost()
{
    if (!isConnected())
        return;
    both(QStringLiteral("Отключение от хоста %1...").arg(prastelComplex()->hostText()), iotrace::kInfo);
    m_socket->disconnectFromHost();
}

std::pair<int, int> IoModule::dataArea() const
{
    int first = std::numeric_limits<int>::max();
    int end = 0;
    for (IoInputBase* input : m_inputs.objects()) {
        if (!input->describe().isValid() || !input->describe().isWorking())
            continue;
        const IoExternalData& a = input->address();
        if (a.isTypeUnknown())
            continue;
        first = std::min(first, static_cast<int>(a.offset()));
        end = std::max(end, static_cast<int>(a.offset()) + static_cast<int>(a.size()));
    }
    if (end == 0)
        return {0, 0};
    return {first, end - first};
}

void IoModule::socketConnected()
{
    both(QStringLiteral("Подключился к хосту %1").arg(prastelComplex()->hostText()), iotrace::kInfo);
    if (m_table)
        m_table->setItemName(5, QStringLiteral("Молчание"));
    iotrace::info(tracer(), QStringLiteral("Создаю входы."));
    m_inputs.create(this);
    publish(4);
    m_lastAnswer = TimeUlvo::systemTime();
    m_request.clear();
    const auto [first, length] = dataArea();
    const int end = first + length;
    if (end == 0) {
        both(QStringLiteral("Задана пустая область обмена данных с контроллером"), iotrace::kWarning);
        return;
    }
    if (length <= 0) {
        both(QStringLiteral("Задана недопустимая область обмена данных с контроллером. Начало: %2, конец: %3 (длина %4 байт)")
                 .arg(first)
                 .arg(end)
                 .arg(end - first),
             iotrace::kWarning);
        return;
    }
    iotrace::info(tracer(), QStringLiteral("Определил область обмена данными с контроллером: начало: %2, длина: %3").arg(first).arg(end - first));
    const IoComplex* c = prastelComplex();
    m_request = QStringLiteral("%1:%2:%3,%4,%5,%6,%7")
                    .arg(c->plcIp())
                    .arg(c->rack())
                    .arg(c->slot())
                    .arg(m_db)
                    .arg(first)
                    .arg(end - first)
                    .arg(m_period)
                    .toLatin1();
    iotrace::log(tracer(), QStringLiteral("Послал запрос на получение данных: %1").arg(QString::fromLatin1(m_request)));
    m_socket->write(m_request);
}

void IoModule::socketReadData()
{
    QPointer<IoModule> alive(this);
    while (alive && m_socket->bytesAvailable() > 0 && !m_reader.failed()) {
        const QByteArray bytes = m_socket->readAll();
        const bool ok = m_reader.feed(bytes.constData(), bytes.size(), [&](const Answer& answer) { onAnswer(answer); });
        if (!alive)
            return;
        if (!ok) {
            // Out of step: nothing further on this connection can be trusted. The link is
            // closed; the pause before the next attempt follows as for any drop.
            both(QStringLiteral("Ошибка протокола: %1. Соединение закрыто.").arg(m_reader.errorText()), iotrace::kError);
            m_socket->abort();
            if (m_socket->state() == QAbstractSocket::UnconnectedState && m_status != 1)
                socketDisconnected();
            return;
        }
    }
}

void IoModule::onAnswer(const Answer& answer)
{
    m_durationMeter.setValue(static_cast<double>(answer.duration));
    if (m_table)
        m_table->setItemValue(4, static_cast<long long>(answer.duration), 0);
    const int end = answer.offset + answer.length;
    if (m_buffer.size() < end)
        m_buffer = QByteArray(end, '\0');
    if (answer.length > 0)
        std::copy(answer.data, answer.data + answer.length, m_buffer.data() + answer.offset);
    const TimeUlvo now = TimeUlvo::systemTime();
    m_answerPeriod = static_cast<double>(now.value() - m_lastAnswer.value()) / 10000.0;
    m_lastAnswer = now;
    m_lastLength = answer.length;
    m_lastOffset = answer.offset;
    if (answer.length == 0) {
        ulvoCritical("IoModule::socketReadData()") << "m_length <= 0";
        return;
    }
    m_periodMeter.setValue(m_answerPeriod);
    if (m_table) {
        m_table->setItemValue(2, m_answerPeriod, 1);
        m_table->setItemValue(3, ++m_answers, 0);
    } else {
        ++m_answers;
    }
    onDataChange(m_buffer.constData(), end, answer.offset, now);
}

void IoModule::onDataChange(const char* data, int end, int begin, const TimeUlvo& time)
{
    if (end == 0) {
        ulvoCritical("IoModule::onDataChange") << "size = 0";
        return;
    }
    m_silence = m_reconnect = 0;
    if (m_status != 5)
        publish(5);
    for (IoInputBase* input : m_inputs.objects())
        input->onDataChange(data, end, begin, time);
}

void IoModule::socketDisconnected()
{
    both(QStringLiteral("Удаленный хост %1 отключился.").arg(prastelComplex()->hostText()), iotrace::kWarning);
    if (m_table) {
        m_table->setItemName(5, QStringLiteral("Тайм-аут подключения"));
        for (int row = 0; row < 6; ++row)
            m_table->setItemValue(row, QStringLiteral("..."));
    }
    resetLink();
    iotrace::info(tracer(), QStringLiteral("Удаляю входы."));
    m_inputs.clear();
    m_periodMeter.clear();
    publish(1);
}

void IoModule::socketError(QAbstractSocket::SocketError)
{
    both(QStringLiteral("Socket error: %1").arg(m_socket->errorString()), iotrace::kError);
    if (m_status == 3)
        both(QStringLiteral("Пауза на подключения %1 сек.").arg(kReconnectPause), iotrace::kInfo);
}

void IoModule::onTick()
{
    if (!describe().isValid() || !describe().isWorking())
        return;
    int status = m_status;
    if (isConnected()) {
        if (m_table) {
            m_table->setItemValue(0, m_lastOffset, 0);
            m_table->setItemValue(1, m_lastLength, 0);
            m_table->setItemValue(5, m_silence, 0);
        }
        ++m_silence;
        if (m_silence >= kSilenceLimit) {
            if (m_status != 2) {
                const TimeUlvo now = TimeUlvo::systemTime();
                for (IoInputBase* input : m_inputs.objects()) {
                    input->setState(StateObject(StateObject::Unknown), now);
                    input->sendValue(true);
                }
                m_periodMeter.clear();
                m_durationMeter.clear();
            }
            if (m_silence % 10 == 0)
                both(QStringLiteral("Молчание хоста %1 сек. (до разрыва связи осталось %2 сек.)")
                         .arg(m_silence)
                         .arg(std::max(0, kBreakLimit - m_silence)),
                     iotrace::kWarning);
            status = 2;
            if (m_silence > kBreakLimit) {
                disconnectFromHost();
                status = 1;
            }
        }
    } else {
        if (m_table)
            m_table->setItemValue(5, kReconnectPause - m_reconnect, 0);
        ++m_reconnect;
        status = 1;
        if (m_reconnect > kReconnectPause) {
            m_reconnect = 0;
            if (applyOptions()) {
                m_periodMeter.open(AbstractValueSource::OnlyForFireEvent);
                m_durationMeter.open(AbstractValueSource::OnlyForFireEvent);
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
        updateDiagDescribe();
        publish(m_status);
    }
}

// ---- input

void IoInput::onStarted()
{
    IoInputBase::onStarted();
    createEventVector();
    applyOptions();
}

bool IoInput::applyOptions()
{
    if (!IoInputBase::applyOptions()) {
        setError(true);
        return false;
    }
    const DescribeInput record = describeInput();
    const IoExternalData data = IoExternalData::fromAddressS7(record.extAddress().trimmed(), record.extType().trimmed());
    if (data.isTypeUnknown() || data == IoExternalData::InvalidWord) {
        setError(true);
        return false;
    }
    setAddress(data);
    setError(false);
    return true;
}

} // namespace prastel
