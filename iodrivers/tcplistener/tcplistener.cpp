/*
 * Runs a listening port whose modules each serve one matching client at a time and pass its
 * messages to their inputs. IoComplex offers an incoming socket to its modules in turn, and the
 * accepting one wraps it in a DataReader. The reader feeds the bytes to a MessageFramer and calls
 * IoModule::onClientMessage() for each whole message, which goes on to the inputs. Signals carry
 * disconnects and errors back to the module, which then drops the reader. Timers retry listening,
 * count silence and repeat the statuses. Inputs are created on a client's connection, not at
 * start.
 */
#include "iodrivers/tcplistener/tcplistener.h"

#include "iodrivers/core/tracecolors.h"

#include "platform/win/time.h"
#include "runtime/events/vector.h"

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTimerEvent>

namespace tcplistener {

namespace {

// Interval of the complex, reader and module timers. The module compares its tick counts with
// limits given in seconds, so a change here also stretches or shortens those limits.
int tickMs() { return static_cast<int>(win::scaled(1000)); }

const char kNotAll[] = "Не все параметры настройки определены.";
} // namespace

// ---- names and addresses

IoExternalData::TypeData lengthTypeFromName(const QString& name)
{
    // Upper-casing lets typeS7_WORD match TYPES7_WORD. Plain BYTE, WORD and DWORD mean the
    // little-endian types; the big-endian ones need an S7 spelling. A number such as 100 yields
    // UnknownType, which is how IoModule::applyOptions() tells a fixed length from a type name.
    const QString n = name.trimmed().toUpper();
    if (n == QLatin1String("S7:BYTE") || n == QLatin1String("TYPES7_BYTE")) return IoExternalData::S7Byte;
    if (n == QLatin1String("S7:WORD") || n == QLatin1String("TYPES7_WORD")) return IoExternalData::S7Word;
    if (n == QLatin1String("S7:DWORD") || n == QLatin1String("TYPES7_DWORD")) return IoExternalData::S7DWord;
    if (n == QLatin1String("BYTE") || n == QLatin1String("UCHAR") || n == QLatin1String("TYPECPP_UCHAR")) return IoExternalData::UChar;
    if (n == QLatin1String("WORD") || n == QLatin1String("USHORT") || n == QLatin1String("TYPECPP_USHORT")) return IoExternalData::UShort;
    if (n == QLatin1String("DWORD") || n == QLatin1String("UINT") || n == QLatin1String("TYPECPP_UINT")) return IoExternalData::UInt;
    return IoExternalData::UnknownType;
}

// Tries the S7 form first, then a plain byte offset, then byte.bit. IoInput::applyOptions() turns
// an unknown result into the input's error state.
IoExternalData inputAddress(const QString& address, const QString& type)
{
    const IoExternalData s7 = IoExternalData::fromAddressS7(address, type);
    if (!s7.isTypeUnknown() && s7 != IoExternalData::InvalidWord)
        return s7;
    static const QRegularExpression kOffset(QStringLiteral("^(\\d{1,5})$"));
    static const QRegularExpression kPlain(
        QStringLiteral("(?i)^(BYTE|CHAR|WORD|SHORT|D?INT|DWORD|UINT|REAL|FLOAT|DOUBLE|STRING\\[\\d{1,3}\\])$"));
    static const QRegularExpression kString(
        QStringLiteral("(?i)^STRING\\[([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])\\]"));
    static const QRegularExpression kBit(QStringLiteral("^(\\d{1,5})\\.(\\d{1,2})$"));
    const QRegularExpressionMatch offset = kOffset.match(address);
    if (offset.hasMatch() && kPlain.match(type).hasMatch()) {
        const int at = offset.captured(1).toInt();
        // Five digits can reach 99999, while the address is cast to 16 bits below.
        if (at > 65535)
            return IoExternalData();
        const QRegularExpressionMatch string = kString.match(type);
        if (type.startsWith(QLatin1String("string"), Qt::CaseInsensitive)) {
            // kPlain lets one to three digits of any value through; kString narrows the size to
            // 1..255, what an unsigned char holds. STRING[300] passes the first and is refused
            // here.
            if (!string.hasMatch())
                return IoExternalData();
            return IoExternalData(IoExternalData::String, static_cast<unsigned short>(at),
                                  static_cast<unsigned char>(string.captured(1).toInt()));
        }
        const IoExternalData::TypeData t = IoExternalData::typeFromString(type);
        if (t == IoExternalData::UnknownType)
            return IoExternalData();
        return IoExternalData(t, static_cast<unsigned short>(at));
    }
    const QRegularExpressionMatch bit = kBit.match(address);
    if (bit.hasMatch() && type.compare(QLatin1String("BOOL"), Qt::CaseInsensitive) == 0) {
        const int byte = bit.captured(1).toInt();
        const int n = bit.captured(2).toInt();
        // Bit numbers past 7 carry into the following bytes: 4.13 becomes byte 5, bit 5, since 13
        // / 8 = 1 and 13 % 8 = 5. The limit applies after the carry, so 65535.8 is refused.
        if (n > 31 || byte + n / 8 > 65535)
            return IoExternalData();
        return IoExternalData(static_cast<IoExternalData::TypeData>(n % 8), static_cast<unsigned short>(byte + n / 8), 1);
    }
    return IoExternalData();
}

// ---- complex

IoComplex::IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page) : IoComplexBase(record, std::move(page))
{
    // Listens directly, whatever proxy the application has set.
    m_server.setProxy(QNetworkProxy::NoProxy);
    connect(&m_server, &QTcpServer::newConnection, this, &IoComplex::newConnection);
}

IoComplex::~IoComplex()
{
    // Modules hold a pointer to this complex, so they go while it is still whole.
    m_modules.clear();
    if (isBound())
        destroy();
}

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

void IoComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    // The item index is the status code given to setStatus(), so the two must change together.
    property.setCount(4);
    property.setItem(0u, {QStringLiteral("Отключен"), StateObject(StateObject::Emergency)});
    property.setItem(1u, {QStringLiteral("Нет связи"), StateObject(StateObject::Emergency)});
    property.setItem(2u, {QStringLiteral("Ошибка"), StateObject(StateObject::Emergency)});
    property.setItem(3u, {QStringLiteral("Работает"), StateObject(StateObject::Normal)});
}

bool IoComplex::applyOptions()
{
    // Cleared first, so that an early return leaves startListening() refusing to open a port, on
    // the timer's retries too.
    m_optionsOk = false;
    if (!IoComplexBase::applyOptions())
        return false;
    bool ok = false;
    const int port = option("listenport").trimmed().toInt(&ok);
    // Port 0 would let the system choose one that no client knows.
    if (!hasOption("listenport") || !ok || port < 1 || port > 65535) {
        iotrace::line(tracer(), QString::fromUtf8(kNotAll) + QStringLiteral(", Порт прослушивания не определён (ключ /listenport)"),
                      iotrace::kError);
        iotrace::error(tracer(), QStringLiteral("Пример: NameComplex /listenport=4321"));
        return false;
    }
    m_listenPort = port;
    m_optionsOk = true;
    return true;
}

bool IoComplex::startListening()
{
    if (!m_optionsOk)
        return false;
    // Called at start and again from the timer, so a port that is already open counts as success.
    if (m_server.isListening())
        return true;
    // A failure, for instance a port already in use, is not final: timerEvent() tries again on
    // every tenth tick.
    if (!m_server.listen(QHostAddress::AnyIPv4, static_cast<quint16>(m_listenPort))) {
        iotrace::error(tracer(), QStringLiteral("При открытии порта %1 для прослушивания возникла ошибка: %2")
                                     .arg(m_listenPort)
                                     .arg(m_server.errorString()));
        setStatus(1, StateObject(StateObject::Emergency));
        return false;
    }
    iotrace::info(tracer(), QStringLiteral("Открыл порт %1 для прослушивания.").arg(m_listenPort));
    iotrace::info(tracer(), QStringLiteral("Жду входящие подключения..."));
    // A listen that succeeds later brings the complex back to working.
    if (status() != 3)
        setStatus(3, StateObject(StateObject::Normal));
    return true;
}

void IoComplex::onStarted()
{
    IoComplexBase::onStarted();
    // Working is assumed first; refused options or a failed listen then lower the status to 1.
    setStatus(3, StateObject(StateObject::Normal));
    if (applyOptions()) {
        // Modules come before the port opens, so newConnection() has handlers to ask from the
        // first client on.
        m_modules.create(this);
        startListening();
    } else {
        setStatus(1, StateObject(StateObject::Normal));
    }
    m_ticks = 0;
    // The timer runs even after refused options; its retries then end at the m_optionsOk test.
    m_timerId = startTimer(tickMs(), Qt::CoarseTimer);
}

void IoComplex::onStoped()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    // The port closes before the modules go, so no new client is taken in while they are being
    // removed.
    m_server.close();
    iotrace::info(tracer(), QStringLiteral("Закрыл порт %1 прослушивания.").arg(m_listenPort));
    m_modules.clear();
    setStatus(0, StateObject(StateObject::Normal));
    IoComplexBase::onStoped();
}

void IoComplex::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    // Nine ticks out of ten end here; the tenth retries a closed port and sends the current status
    // again.
    if (++m_ticks < 10)
        return;
    m_ticks = 0;
    if (!m_server.isListening())
        startListening();
    setStatus(status(), StateObject(StateObject::Normal));
    updateDiagDescribe();
}

void IoComplex::newConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const QString peer = socket->peerAddress().toString();
        const quint16 port = socket->peerPort();
        bool taken = false;
        // List order decides: the first module that accepts gets the client. A module with
        // source_ip=any and source_port=any therefore takes clients that modules after it also
        // match.
        for (IoModuleBase* module : m_modules.objects()) {
            if (static_cast<IoModule*>(module)->acceptConnection(socket)) {
                taken = true;
                break;
            }
        }
        if (taken) {
            iotrace::info(tracer(), QStringLiteral("Запрос соединения с %1, порт %2 принял.").arg(peer).arg(port));
        } else {
            iotrace::error(tracer(), QStringLiteral("Запрос соединения с %1, порт %2 отклонил. Не найден модуль-обработчик "
                                                    "запроса соединения")
                                         .arg(peer)
                                         .arg(port));
            // A refused socket is still a child of the server, which would keep it until its own
            // destruction, hence the explicit deletion.
            socket->abort();
            socket->deleteLater();
        }
    }
}

// ---- reader

DataReader::DataReader(IoModule* module, QTcpSocket* socket, int messageLength, IoExternalData::TypeData lengthType)
    : m_module(module), m_socket(socket), m_peerAddress(socket->peerAddress().toString()), m_peerPort(socket->peerPort()),
      m_state(socket->state()), m_framer(messageLength, lengthType)
{
    socket->setProxy(QNetworkProxy::NoProxy);
    // Sockets from nextPendingConnection() are children of the server. Cutting that tie puts this
    // reader in charge of the socket's lifetime, which its destructor ends.
    socket->setParent(nullptr);
    m_clock.start();
    // m_baseTime belongs to m_baseStamp, reading 0 of m_clock; the pair turns monotonic readings
    // into system times.
    m_lastTime = m_baseTime = TimeUlvo::systemTime();
    connect(socket, &QTcpSocket::readyRead, this, &DataReader::socketReadData);
    connect(socket, &QAbstractSocket::errorOccurred, this, &DataReader::socketError);
    connect(socket, &QAbstractSocket::stateChanged, this, &DataReader::socketStateChanged);
    connect(socket, &QAbstractSocket::disconnected, this, &DataReader::slotDisconnected);
    m_timerId = startTimer(tickMs());
    // Bytes that arrived before the connect above have already raised readyRead and may not raise
    // it again. The call is queued so that it runs after acceptConnection() has connected this
    // reader's signals and created the inputs.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &DataReader::socketReadData, Qt::QueuedConnection);
}

DataReader::~DataReader()
{
    killTimer(m_timerId);
    if (m_socket) {
        // Disconnected first, or closing the socket could call slots of a reader that is being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->disconnectFromHost();
        m_socket->deleteLater();
    }
}

void DataReader::socketReadData()
{
    if (!m_socket)
        return;
    ++m_readCount;
    // Time values count 10000 per millisecond. A read within 40 ms of the previous one is stamped
    // from the base: with m_baseStamp 5000 and now 5030 the stamp is m_baseTime + 300000, 30 ms
    // later. After a longer gap the system clock is used, and for the first read too, because
    // m_lastStamp starts far in the past.
    const qint64 now = m_clock.elapsed();
    // Messages close together get sub-millisecond stamps from the monotonic clock.
    const TimeUlvo stamp = now - m_lastStamp <= 40 ? TimeUlvo(m_baseTime.value() + (now - m_baseStamp) * 10000)
                                                   : TimeUlvo::systemTime();
    const QByteArray bytes = m_socket->readAll();
    std::uint32_t bad = 0;
    QPointer<DataReader> alive(this);
    const bool ok = m_framer.feed(bytes.constData(), bytes.size(), [&](const char* data, int length) {
        if (!alive)
            return;
        m_module->onClientMessage(data, length, stamp);
        if (!alive)
            return;
        // Messages completed by one read share one stamp, so the second and later ones make the
        // period 0.
        m_period = static_cast<double>(stamp.value() - m_lastTime.value()) / 10000.0;
        m_lastTime = stamp;
        m_lastLength = length;
    }, &bad);
    if (!alive)
        return;
    // The base moves on after more than a second, so that later bursts follow corrections of the
    // system clock. A base ahead of that clock by up to 100'000'000 units, 10 seconds, means the
    // clock was set back a little; the old base then stays.
    if (now - m_baseStamp > 1000) {
        const TimeUlvo system = TimeUlvo::systemTime();
        const qint64 ahead = m_baseTime.value() - system.value();
        if (!(ahead > 0 && ahead <= 100'000'000)) {
            m_baseTime = system;
            m_baseStamp = now;
        }
    }
    m_lastStamp = now;
    // The signal carries an int, while a four-byte field can read up to 4294967295; such values
    // are cut to 2147483647. It is emitted last because the module's slot ends the connection and
    // drops this reader.
    if (!ok)
        emit errorMessageLength(static_cast<int>(std::min<std::uint32_t>(bad, 0x7FFFFFFF)));
}

void DataReader::socketError(QAbstractSocket::SocketError)
{
    if (m_socket)
        emit error(m_socket->errorString());
}

void DataReader::socketStateChanged(QAbstractSocket::SocketState state) { m_state = state; }

void DataReader::slotDisconnected()
{
    m_state = QAbstractSocket::UnconnectedState;
    emit disconnected();
}

void DataReader::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId)
        return;
    // During silence the period grows with the waiting time: after a period of 1000 ms and 5 s
    // without data it reads about 5000. The next message replaces it with the measured gap.
    const double since = static_cast<double>(TimeUlvo::systemTime().value() - m_lastTime.value()) / 10000.0;
    if (since > m_period)
        m_period = since;
}

// ---- module

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : IoModuleBase(record, complex)
{
    // The table may be absent, so its uses test m_table. The row numbers are the ones timerEvent()
    // fills in.
    if (tracer())
        m_table = tracer()->createTable(5);
    if (m_table) {
        m_table->setItemName(0, QStringLiteral("Счетчик чтений из сокета"));
        m_table->setItemName(1, QStringLiteral("Длина сообщения"));
        m_table->setItemValueSuffix(1, QStringLiteral("байт"));
        m_table->setItemName(2, QStringLiteral("Период сообщений"));
        m_table->setItemValueSuffix(2, QStringLiteral("мсек"));
        m_table->setItemName(3, QStringLiteral("Счетчик сообщений"));
        m_table->setItemName(4, QStringLiteral("Молчание"));
        m_table->setItemValueSuffix(4, QStringLiteral("сек"));
    }
}

IoModule::~IoModule()
{
    if (m_reader) {
        // The reader keeps a raw pointer to this module, so it is deleted at once and not with
        // deleteLater(). Disconnecting first keeps its signals from a module that is being
        // destroyed.
        m_reader->disconnect(this);
        delete m_reader;
        m_reader = nullptr;
    }
    m_inputs.clear();
    if (isBound())
        destroy();
    if (m_table)
        m_table->release();
}

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

void IoModule::fillDiagStates(PropertyDiscreteParameter& property)
{
    property.setCount(8);
    property.setItem(7u, {QStringLiteral("Работает"), StateObject(StateObject::Normal)});
    property.setItem(6u, {QStringLiteral("Жду..."), StateObject(StateObject::Preemergency)});
    property.setItem(5u, {QStringLiteral("Молчание"), StateObject(StateObject::Preemergency)});
    property.setItem(4u, {QStringLiteral("Обрыв связи"), StateObject(StateObject::Preemergency)});
    property.setItem(3u, {QStringLiteral("Нет связи"), StateObject(StateObject::Emergency)});
    property.setItem(2u, {QStringLiteral("BadExtAddressInputs"), StateObject(StateObject::Emergency)});
    property.setItem(1u, {QStringLiteral("Длина сообщение"), StateObject(StateObject::Emergency)});
    property.setItem(0u, {QStringLiteral("Отключен"), StateObject(StateObject::Emergency)});
}

QString IoModule::statusText(int code)
{
    switch (code) {
    case 7: return QStringLiteral("Работает");
    case 6: return QStringLiteral("Подключение...");
    case 5: return QStringLiteral("Молчание");
    case 4: return QStringLiteral("Обрыв связи");
    case 3: return QStringLiteral("Нет связи");
    case 1: return QStringLiteral("Длина сообщение");
    case 0: return QStringLiteral("Отключен");
    default: return QStringLiteral("Unknown status");
    }
}

void IoModule::publish(int status)
{
    m_status = status;
    // The periodic repeat in timerEvent() counts from the latest publication, whichever method
    // made it.
    m_sincePublished = 0;
    setStatus(status, StateObject(StateObject::Normal));
}

// The result is always false, so applyOptions() can trace the reason and leave in one statement.
bool IoModule::refuse(const QString& message)
{
    iotrace::line(tracer(), QString::fromUtf8(kNotAll) + QStringLiteral(", ") + message, iotrace::kError);
    iotrace::error(tracer(), QStringLiteral("Пример: NameModule /source_ip=192.168.0.10 /source_port=1234 или "
                                            "/source_port=any /msg_len=100 /timeout_silent=120 /timeout_silent_break=360"));
    return false;
}

bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions())
        return false;
    if (!hasOption("source_ip"))
        return refuse(QStringLiteral("Хост не определён (ключ /source_ip)"));
    m_sourceHost = option("source_ip").trimmed().toLower();
    if (!hasOption("source_port"))
        return refuse(QStringLiteral("Порт не определён (ключ /source_port)"));
    const int port = option("source_port").trimmed().toInt();
    // To acceptConnection() 0 means every port. The word any ends up as 0 because toInt() cannot
    // read it; a number outside 1..65535 becomes 0 as well.
    m_sourcePort = port > 0 && port <= 65535 ? static_cast<quint16>(port) : 0;
    if (!hasOption("msg_len"))
        return refuse(QStringLiteral("Длина сообщения не задана (ключ /msg_len)"));
    m_messageLength = 0;
    // msg_len may be a number, a type name, or from_msg, which takes the name from len_type. With
    // 100 no type matches and the length is fixed; with from_msg and len_type=typeS7_WORD
    // m_messageLength stays 0 and the framer reads a two-byte field.
    QString length = option("msg_len").trimmed().toLower();
    if (length == QLatin1String("from_msg"))
        length = option("len_type");
    const IoExternalData::TypeData named = lengthTypeFromName(length);
    if (named != IoExternalData::UnknownType) {
        m_lengthType = named;
    } else {
        // In 64 bits 5000000000 keeps its value and is refused by the range check; toInt() would
        // give 0, the value that calls for a length field.
        const qint64 fixed = length.toLongLong();
        if (fixed != 0 && (fixed < 0 || fixed > MessageFramer::kMaxLength))
            return refuse(QStringLiteral("Некорректная длина сообщения, должно быть от 1 до %1)").arg(MessageFramer::kMaxLength));
        m_messageLength = static_cast<int>(fixed);
    }
    if (m_messageLength == 0 && m_lengthType == IoExternalData::UnknownType)
        return refuse(QStringLiteral("Для длины /msg_len= {0 | from_msg} нужен ключ /len_type = {typeS7_BYTE | typeS7_WORD | "
                                     "typeS7_DWORD | typeCPP_UCHAR | typeCPP_USHORT | typeCPP_UINT}"));
    if (m_table)
        m_table->setItemName(1, m_messageLength == 0
                                    ? QStringLiteral("Длина сообщения (читается как %1)").arg(IoExternalData::typeString(m_lengthType))
                                    : QStringLiteral("Длина сообщения (задано)"));
    // For both limits negative or unreadable text becomes 0. With a silence limit of 0 a connected
    // client is never called silent, and since timerEvent() tests the break limit only inside the
    // silence branch, it is not cut off for silence either. A break limit of 0 alone keeps the
    // silence status but never disconnects.
    m_silenceLimit = kDefaultSilence;
    if (hasOption("timeout_silent"))
        m_silenceLimit = std::max(0, option("timeout_silent").trimmed().toInt());
    else
        iotrace::info(tracer(), QStringLiteral("Ключ timeout_silent не определен, используется значение по умолчанию: %1 сек.").arg(kDefaultSilence));
    m_breakLimit = kDefaultBreak;
    if (hasOption("timeout_silent_break"))
        m_breakLimit = std::max(0, option("timeout_silent_break").trimmed().toInt());
    else
        iotrace::info(tracer(), QStringLiteral("Ключ timeout_silent_break не определен, используется значение по умолчанию: %1 сек.").arg(kDefaultBreak));
    if (!hasOption("gidMeterPeriod")) {
        setOption(QStringLiteral("gidMeterPeriod"), QStringLiteral("NULL"));
        DescribeModule record = describeModule();
        record.setOptions(options().toString());
        commitDescribe();
    }
    const GID_Par gid(option("gidMeterPeriod"));
    // Neither case stops the module: only the period measurement is lost, and messages still reach
    // the inputs.
    if (gid.isEmpty()) {
        iotrace::warning(tracer(), QStringLiteral("Ключ /gidMeterPeriod = NULL! (Пример: /gidMeterPeriod=12.34). Измерение периода "
                                                  "сообщений отключено!"));
    } else if (!m_meter.bindAnalog(gid)) {
        iotrace::error(tracer(), QStringLiteral("Параметр <%1> должен быть аналоговым параметром. Измерение периода сообщений "
                                                "отключено!")
                                     .arg(gid.toString()));
    }
    return true;
}

void IoModule::onStarted()
{
    IoModuleBase::onStarted();
    m_reader = nullptr;
    m_silence = m_idleTicks = m_messages = 0;
    if (applyOptions()) {
        if (m_sourceHost == QLatin1String("any"))
            iotrace::warning(tracer(), QStringLiteral("Подключение разрешено с любого хоста (source_ip=any)"));
        iotrace::info(tracer(), QStringLiteral("Ожидание соединение ")
                                    + (m_sourceHost == QLatin1String("any") ? QStringLiteral("с любого хоста")
                                                                            : QStringLiteral("с хоста ") + m_sourceHost)
                                    + (m_sourcePort == 0 ? QStringLiteral(", c любого порта...")
                                                         : QStringLiteral(", c порта %1...").arg(m_sourcePort)));
        m_meter.open(AbstractValueSource::OnlyForFireEvent);
        // There are no inputs yet; acceptConnection() creates them with the first client.
        publish(6);
    } else {
        publish(3);
    }
    m_timerId = startTimer(tickMs(), Qt::CoarseTimer);
}

void IoModule::onStoped()
{
    iotrace::info(listenerComplex()->tracer(), QStringLiteral("Останавливаю модуль <%1>...").arg(describeModule().name()));
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    // disconnectClient() acts only on a live connection, so a reader whose socket has already left
    // the connected state is dropped separately. publish(0) comes after both, because
    // resetConnection() publishes a status of its own.
    disconnectClient();
    if (m_reader)
        dropReader();
    m_inputs.clear();
    m_inputsCreated = false;
    m_meter.close();
    publish(0);
    IoModuleBase::onStoped();
}

bool IoModule::acceptConnection(QTcpSocket* socket)
{
    if (!describe().isValid() || !describe().isWorking()) {
        iotrace::error(listenerComplex()->tracer(), QStringLiteral("Модуль отключен.Подключение отклонено..."));
        return false;
    }
    if (m_status == 3 && m_sourceHost.isEmpty())
        return false;
    QHostAddress peer = socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    const QString peerText = isV4 ? QHostAddress(v4).toString() : peer.toString().toLower();
    if (m_sourceHost != QLatin1String("any") && peerText != m_sourceHost)
        return false;
    if (m_sourcePort != 0 && socket->peerPort() != m_sourcePort)
        return false;
    // A matching newcomer replaces the present client, so a client whose old link hangs can
    // reconnect. The inputs stay, and the two branches differ only in the trace.
    if (isClientConnected()) {
        traceBoth(QStringLiteral("Соединение с хостом %1 уже установлено. Перехожу на новый сокет!").arg(m_reader->peer()), iotrace::kWarning);
        dropReader();
    } else if (m_reader) {
        dropReader();
    }
    m_reader = new DataReader(this, socket, m_messageLength, m_lengthType);
    connect(m_reader, &DataReader::disconnected, this, &IoModule::socketDisconnected);
    connect(m_reader, &DataReader::error, this, &IoModule::socketError);
    connect(m_reader, &DataReader::errorMessageLength, this, &IoModule::messageErrorLength);
    m_silence = m_idleTicks = m_messages = 0;
    publish(7);
    traceBoth(QStringLiteral("Хост %1 подключен...").arg(m_reader->peer()), iotrace::kInfo);
    // After a lost link the inputs live on for a few ticks; a client that returns in time finds
    // them still there.
    if (!m_inputsCreated) {
        m_inputs.create(this);
        m_inputsCreated = true;
    }
    return m_reader->isConnected();
}

void IoModule::onClientMessage(const char* data, int length, const TimeUlvo& time)
{
    ++m_messages;
    m_silence = m_idleTicks = 0;
    // The reader updates its period after this call returns, so the meter gets the value as it
    // stood before this message.
    if (m_reader)
        m_meter.setValue(m_reader->messagePeriod());
    // The bytes belong to the framer's buffer and last only for this call.
    for (IoInputBase* input : m_inputs.objects())
        input->onDataChange(data, length, 0, time);
}

void IoModule::markInputsUnknown()
{
    // One time is taken for the whole list, so the inputs turn unknown at the same moment.
    const TimeUlvo now = TimeUlvo::systemTime();
    for (IoInputBase* input : m_inputs.objects())
        static_cast<IoInput*>(input)->markUnknown(now);
}

void IoModule::resetConnection()
{
    m_silence = m_idleTicks = 0;
    if (m_table)
        for (int row = 0; row < 5; ++row)
            m_table->setItemValue(row, QStringLiteral("..."));
    // m_inputsCreated chooses the outcome. disconnectClient() clears it beforehand, so the inputs
    // are removed and the status is 3. socketDisconnected() leaves it set, so the inputs stay,
    // turn unknown, and the status is 4.
    if (!m_inputsCreated) {
        iotrace::warning(tracer(), QStringLiteral("Удаляю входы."));
        m_inputs.clear();
        publish(3);
    } else {
        markInputsUnknown();
        publish(4);
    }
    m_meter.clear();
}

void IoModule::dropReader()
{
    if (!m_reader)
        return;
    // This can run inside a signal of the same reader, from socketDisconnected() for instance, so
    // deletion waits for the event loop. Clearing the pointer makes isClientConnected() false at
    // once.
    m_reader->disconnect(this);
    m_reader->deleteLater();
    m_reader = nullptr;
}

void IoModule::disconnectClient()
{
    if (!isClientConnected())
        return;
    traceBoth(QStringLiteral("Отключаюсь от хоста %1...").arg(m_reader->peer()), iotrace::kInfo);
    m_inputsCreated = false;
    resetConnection();
    dropReader();
    traceBoth(QStringLiteral("Отключение выполнено..."), iotrace::kInfo);
}

void IoModule::socketDisconnected()
{
    // The socket has already left the connected state, so the test is on the reader alone;
    // disconnectClient() would return without doing anything. The reader goes last because the
    // trace still needs its peer name.
    if (!m_reader)
        return;
    resetConnection();
    traceBoth(QStringLiteral("Удаленный хост %1 отключился.").arg(m_reader->peer()), iotrace::kWarning);
    dropReader();
}

void IoModule::socketError(QString text)
{
    traceBoth(QStringLiteral("Socket error, ") + text, iotrace::kError);
}

void IoModule::messageErrorLength(int length)
{
    traceBoth(QStringLiteral("Прочитанная длина соообщения %1 байт превышает порог %2 байт").arg(length).arg(MessageFramer::kMaxLength),
         iotrace::kError);
    publish(1);
    // The framer takes nothing more after a length error, so the client has to connect again to be
    // read.
    disconnectClient();
}

void IoModule::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    // local collects the new status while m_status keeps the old one, so that a change can be told
    // at the end.
    int local = m_status;
    if (isClientConnected()) {
        if (m_table) {
            m_table->setItemValue(0, m_reader->readCount(), 0);
            m_table->setItemValue(1, m_reader->lastLength(), 0);
            m_table->setItemValue(2, m_reader->messagePeriod(), 3);
            m_table->setItemValue(3, m_messages, 0);
            m_table->setItemValue(4, m_silence, 0);
        }
        ++m_silence;
        // With the defaults 120 and 360, the 120th tick without a message gives status 5 and the
        // 361st disconnects, because the break test is strict.
        if (m_silenceLimit != 0 && m_silence >= m_silenceLimit) {
            local = 5;
            // Done only on entering silence, so the inputs are not sent as unknown on each further
            // tick.
            if (m_status != 5)
                markInputsUnknown();
            if (m_silence % 10 == 0)
                iotrace::warning(tracer(), QStringLiteral("Молчание клиента %1/%2 секунд").arg(m_silence).arg(m_silenceLimit));
            if (m_breakLimit != 0 && m_silence > m_breakLimit) {
                disconnectClient();
                // disconnectClient() has already published 3; with local left at 5 the code below
                // would announce silence for a client that is gone.
                local = 3;
            }
        } else {
            local = m_inputs.offsetsValid() ? 7 : 2;
        }
    } else {
        // The counter is compared before it is raised: after a lost link the first two ticks see 0
        // and 1, and the third sees 2 and removes the inputs. Without inputs it does not move.
        if (m_inputs.count() > 0 && m_idleTicks++ > 1) {
            iotrace::warning(tracer(), QStringLiteral("Удаляю входы."));
            m_inputs.clear();
            m_inputsCreated = false;
            local = 3;
        } else {
            ++m_silence;
            // A module waiting with the default limit goes from 6 to 3 on tick 121. Testing local
            // keeps the meter from being cleared again on later ticks.
            if (m_silence > m_silenceLimit && local != 3) {
                m_meter.clear();
                local = 3;
            } else if (local == 7 && !m_inputs.offsetsValid()) {
                local = 2;
            }
        }
    }
    if (local != m_status) {
        m_status = local;
        // A count of 10 sends a change out on this very tick; an unchanged status is repeated on
        // every tenth.
        m_sincePublished = 10;
    }
    if (++m_sincePublished >= 10) {
        publish(m_status);
        updateDiagDescribe();
    }
}

// ---- input

void IoInput::markUnknown(const TimeUlvo& time)
{
    setState(StateObject(StateObject::Unknown), time);
    sendValue(true);
}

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
    const IoExternalData data = inputAddress(record.extAddress().trimmed(), record.extType().trimmed());
    // A refused address leaves the input in place with its error set, and setAddress() is not
    // reached.
    if (data.isTypeUnknown() || data == IoExternalData::InvalidWord) {
        setError(true);
        return false;
    }
    setAddress(data);
    iotrace::info(tracer(), QStringLiteral("%1. set external data is %2").arg(record.name(), data.toString()));
    setError(false);
    return true;
}

} // namespace tcplistener
