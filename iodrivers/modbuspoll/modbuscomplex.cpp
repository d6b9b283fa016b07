/*
 * Keeps one Modbus link, TCP or serial, for a complex: takes its options, opens the link, serves
 * reads and writes on it and watches whether it still answers. Access to the link goes through one
 * mutex, since requests and closing may come from different threads. Answers come back from the
 * reader as messages that a queued signal brings to the complex, which offers them to its modules.
 * A timer closes a link whose inputs have all gone silent and tries a lost one again. Modules are
 * built only once the link is open, and go before the reader stops and the link closes.
 */
#include "iodrivers/modbuspoll/modbuscomplex.h"

#include "iodrivers/modbuspoll/modbusmodule.h"
#include "iodrivers/core/tracecolors.h"

#include "core/types/network.h"
#include "platform/win/serialports.h"
#include "platform/win/time.h"

#include <QRegularExpression>
#include <QThread>
#include <QTimerEvent>
#include <QtDebug>

#include <modbus/modbus.h>

#include <array>
#include <cerrno>
#include <vector>

#include <sys/socket.h>

namespace modbuspoll {

namespace {

// Reads errno, so it has to come right after the call that failed. modbus_strerror() knows
// libmodbus's own codes and passes others on to the system's texts.
QString modbusError() { return QString::fromLocal8Bit(modbus_strerror(errno)); }

// Goes through a 32-bit DWORD, so it is meant for intervals that are not negative and fit in 32
// bits. The result is qint64 to be compared with elapsed().
qint64 scaledMs(qint64 ms) { return static_cast<qint64>(win::scaled(static_cast<DWORD>(ms))); }

// Low byte first whatever the host's own order: 0x1234 is stored as 34 12. The buffer must have
// room for 2 * count bytes.
void registersToBytes(const quint16* registers, int count, char* buffer)
{
    for (int i = 0; i < count; ++i) {
        buffer[2 * i] = static_cast<char>(registers[i] & 0xFF);
        buffer[2 * i + 1] = static_cast<char>(registers[i] >> 8);
    }
}

// One read over Modbus TCP, with every field of the answer checked. The request carries its own
// transaction id (`transaction` is the link's count, raised by one a request) and only the answer
// with that id is this request's: an answer that came too late for an earlier request (its read
// timed out) is dropped and the wait goes on for this one's, so one late answer never passes for
// the next request's, nor shifts every answer after it by one. The unit that answers is checked
// too: an answer from another unit must not pass for this node's. Registers land as host-order
// words, bits one byte each. Answers the number of items, or -1 (errno set) after draining the
// link.
int checkedTcpRead(modbus_t* link, quint16* transaction, int node, int function, int address, int count,
                   quint16* registers, quint8* bits, const std::function<void()>& whileWaiting)
{
    // libmodbus sends raw requests with transaction id 0; the frame goes out whole from here.
    const quint16 id = ++*transaction;
    // The 6 is the length that the Modbus TCP header carries: the bytes after it, which are unit,
    // function, two of address and two of count. Numbers go high byte first, so address 256 is
    // sent as 01 00.
    const quint8 request[12] = {static_cast<quint8>(id >> 8), static_cast<quint8>(id & 0xFF), 0, 0, 0, 6,
                                static_cast<quint8>(node), static_cast<quint8>(function),
                                static_cast<quint8>(address >> 8), static_cast<quint8>(address & 0xFF),
                                static_cast<quint8>(count >> 8), static_cast<quint8>(count & 0xFF)};
    const int socket = modbus_get_socket(link);
    if (socket < 0) {
        errno = EBADF;
        return -1;
    }
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // would end the process. A frame sent only in part counts as a failure too.
    if (::send(socket, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request))
        return -1;
    // Runs between sending and receiving, so that its work falls into the time the device needs to
    // answer.
    if (whileWaiting)
        whileWaiting();
    // Drops what is still waiting on the link, so that the rest of a bad answer is not read as the
    // start of the next one. errno is set after the flush, which could change it.
    auto refuse = [&](int code) {
        modbus_flush(link);
        errno = code;
        return -1;
    };
    quint8 answer[MODBUS_TCP_MAX_ADU_LENGTH];
    int length = -1;
    // Answers to earlier requests still on their way: a few at most (one per read that timed
    // out since), each within the link's answer time-out.
    constexpr int kLateAnswers = 8;
    // Up to eight answers with another id are dropped; a ninth, met when late is 8, is refused, so
    // a peer that keeps sending wrong ids cannot hold the loop for ever.
    for (int late = 0;; ++late) {
        length = modbus_receive_confirmation(link, answer);
        if (length == -1)
            return -1;
        // 9 bytes are the seven of the header, the function and one more, the byte count or the
        // exception code. The length is tested first, so that the indexes used below, up to 8, are
        // inside what was received.
        if (length < 9 || answer[2] != 0 || answer[3] != 0)
            return refuse(EMBBADDATA);
        if (answer[0] == request[0] && answer[1] == request[1])
            break;
        if (late == kLateAnswers)
            return refuse(EMBBADDATA);
    }
    const bool isBits = function == 1 || function == 2;
    // Bits are packed eight to a byte and rounded up: 10 coils take (10 + 7) / 8 = 2 bytes, while
    // 10 registers take 20.
    const int bytes = isBits ? (count + 7) / 8 : count * 2;
    // Comes before the exception test, so that an exception sent by another unit is told as a
    // wrong unit and not as this node's refusal.
    if (answer[6] != static_cast<quint8>(node))
        return refuse(EMBBADSLAVE);
    // An exception answer repeats the function with its top bit set, 0x83 for function 3, and
    // carries its code in the next byte. Added to MODBUS_ENOBASE, the code becomes an errno that
    // modbus_strerror() can name.
    if (answer[7] == (function | 0x80))
        return refuse(MODBUS_ENOBASE + answer[8]);
    // The function, the count the device gives and the real length must agree before the data is
    // copied: 10 registers have to come as 20 bytes in a frame of 29.
    if (answer[7] != function || answer[8] != bytes || length != 9 + bytes)
        return refuse(EMBBADDATA);
    const quint8* data = answer + 9;
    // Bits come lowest first, so item 10 is bit 2 of the second byte. Registers come high byte
    // first, so 12 34 becomes 0x1234. Only the array that fits the function is touched; the caller
    // passes null for the other one.
    for (int i = 0; i < count; ++i) {
        if (isBits)
            bits[i] = (data[i / 8] >> (i % 8)) & 1u;
        else
            registers[i] = static_cast<quint16>(data[2 * i] << 8 | data[2 * i + 1]);
    }
    return count;
}

} // namespace

QString functionName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("READ_COILS");
    case 2: return QStringLiteral("READ_DISCRETE_INPUTS");
    case 3: return QStringLiteral("READ_HOLDING_REGISTERS");
    case 4: return QStringLiteral("READ_INPUT_REGISTERS");
    case 5: return QStringLiteral("WRITE_SINGLE_COIL");
    case 6: return QStringLiteral("WRITE_SINGLE_REGISTER");
    case 15: return QStringLiteral("WRITE_MULTIPLE_COILS");
    case 16: return QStringLiteral("WRITE_MULTIPLE_REGISTERS");
    default: return QStringLiteral("UnknowFunction");
    }
}

IoComplex::IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page)
    : IoComplexBase(record, std::move(page)), m_reader(std::make_unique<ModBusReader>(this))
{
    // Without a tracer there is no table and m_table stays null, which is why its uses in this
    // class test it first.
    if (tracer())
        m_table = tracer()->createTable(2);
    if (m_table) {
        m_table->setItemName(0, QStringLiteral("Период чтения данных"));
        m_table->setItemName(1, QStringLiteral("Длительность чтения данных"));
        m_table->setItemValueSuffix(0, QStringLiteral("мсек"));
        m_table->setItemValueSuffix(1, QStringLiteral("мсек"));
    }
    // Queued, so the slot runs from the complex's own event loop whichever thread raises the
    // signal, and the modules are not touched from the reader's side.
    connect(m_reader.get(), &ModBusReader::signalReadyMessages, this, &IoComplex::readyModBusMessages,
            Qt::QueuedConnection);
}

// The modules hold a pointer to this complex and go first. The reader is stopped before the link
// is closed, so it is not left reading on a link that has been freed.
IoComplex::~IoComplex()
{
    m_modules.clear();
    m_reader->stopReading();
    closeLink();
    if (isBound())
        destroy();
    if (m_table)
        m_table->release();
}

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

// The keys are the numbers given to setStatus() in this class, and timerEvent() decides by 1 and
// 3, so the two have to change together.
void IoComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    property.setCount(4);
    property.setItem(3u, {QStringLiteral("Работает"), StateObject(StateObject::Normal)});
    property.setItem(2u, {QStringLiteral("Ошибка"), StateObject(StateObject::Emergency)});
    property.setItem(1u, {QStringLiteral("Нет связи"), StateObject(StateObject::Emergency)});
    property.setItem(0u, {QStringLiteral("Отключен"), StateObject(StateObject::Emergency)});
}

// A missing id only warns and leaves *result alone, since a complex can work without its meters.
// An id that cannot be bound as an analog parameter clears it. The result is never set to true
// here, so an earlier failure is kept.
void IoComplex::bindMeter(MeterParameter& meter, const char* key, const QString& what, bool* result)
{
    const GID_Par gid(option(key));
    if (gid.isEmpty()) {
        iotrace::warning(tracer(), QStringLiteral("GID параметра не задан! (Пример: /%1=12.34). Измерение %2 не доступно!")
                                       .arg(QLatin1String(key), what));
        return;
    }
    if (meter.bindAnalog(gid))
        return;
    iotrace::error(tracer(), QStringLiteral("Параметр <%1> должен быть аналоговым параметром. Измерение %2 не доступно!")
                                 .arg(gid.toString(), what));
    *result = false;
}

// Runs at the start and again before each attempt to reconnect, so it has to give the same outcome
// when repeated and must not keep values of the options before.
bool IoComplex::applyOptions()
{
    setStatus(2, StateObject(StateObject::Normal)); // replaced before it is published again
    if (!IoComplexBase::applyOptions()) {
        setError(true);
        return false;
    }
    bool result = true;
    // 0 means that no period was set; timerEvent() then goes by the time a cycle was measured to
    // take.
    m_pollingPeriod = hasOption("period_polling") ? periodFromString(option("period_polling")) : 0;
    // An empty host or port 0 is what makes openLink() take the serial port, so both are cleared
    // before parsing; otherwise a source changed from TCP to serial would still go to the old
    // host.
    m_host.clear();
    m_tcpPort = 0;
    if (!hasOption("source")) {
        iotrace::error(tracer(), QStringLiteral("Ключ /source не задан)"));
        result = false;
    } else {
        // Upper case lets "com1 9600 8n1" match the serial pattern and gives the port's name in
        // one form.
        const QString source = option("source").toUpper();
        const QRegularExpressionMatch tcp =
            QRegularExpression(QStringLiteral("(\\d+\\.\\d+\\.\\d+\\.\\d+):(\\d+)")).match(source);
        const QRegularExpressionMatch rtu =
            QRegularExpression(QStringLiteral("(COM\\d+) (\\d+) ([5-8])([NOE])([12])")).match(source);
        if (tcp.hasMatch()) {
            m_host = tcp.captured(1);
            m_tcpPort = tcp.captured(2).toInt();
        } else if (rtu.hasMatch()) {
            m_serialPort = rtu.captured(1);
            m_baud = rtu.captured(2).toInt();
            m_dataBits = rtu.captured(3).toInt();
            m_parity = rtu.captured(4).at(0).toLatin1();
            m_stopBits = rtu.captured(5).toInt();
        } else {
            iotrace::error(tracer(), QStringLiteral("Ключ /source не задан)"));
            iotrace::warning(tracer(), QStringLiteral("Синтаксис: /source={ip_address}:{port}, Пример: /source=127.0.0.1:502"));
            iotrace::warning(tracer(), QStringLiteral("Синтаксис: /source=\"COM{n} {baud} {5-8}{N|O|E}{1-2}\", "
                                                      "Пример: /source=\"COM1 9600 8N1\""));
            result = false;
        }
    }
    bool added = false;
    // Meter keys that are absent are put into the options as NULL. The record is committed only if
    // one was added, so a repeated call that finds both keys writes nothing.
    for (const char* key : {"gidMeterPeriodRead", "gidMeterDurationRead"}) {
        if (!hasOption(key)) {
            setOption(QString::fromLatin1(key), QStringLiteral("NULL"));
            added = true;
        }
    }
    if (added) {
        DescribeComplex record = describeComplex();
        record.setOptions(options().toString());
        commitDescribe();
    }
    // Both meters are tried even if something failed before, so that one pass traces all the
    // messages.
    bindMeter(m_periodMeter, "gidMeterPeriodRead", QStringLiteral("периода чтения данных"), &result);
    bindMeter(m_durationMeter, "gidMeterDurationRead", QStringLiteral("длительности чтения данных"), &result);
    setError(!result);
    return result;
}

// Opens what applyOptions() parsed. When connecting fails the context stays in m_link with
// m_connected false: read() and the writes refuse it, and the next closeLink() frees it.
bool IoComplex::openLink()
{
    // Takes the link's mutex itself, so it has to come before the lock below.
    closeLink();
    QMutexLocker lock(&m_linkMutex);
    // A failure is traced, then published as status 1 outside the link's lock.
    const auto fail = [&](const QString& message) {
        iotrace::error(tracer(), message);
        lock.unlock();
        setStatus(1, StateObject(StateObject::Normal));
        return false;
    };
    if (m_host.isEmpty() || m_tcpPort == 0) {
        // The COM name is turned into a device path. A name without one gives an empty string, and
        // it then fails with the same message as a context that libmodbus could not make.
        const std::string device = serialDevicePath(m_serialPort.toLatin1().constData());
        const QString frame = QStringLiteral("%1%2%3").arg(m_dataBits).arg(QChar::fromLatin1(m_parity)).arg(m_stopBits);
        m_link = device.empty() ? nullptr : modbus_new_rtu(device.c_str(), m_baud, m_parity, m_dataBits, m_stopBits);
        if (!m_link)
            return fail(QStringLiteral("Create modbus-rtu device failed, port: %1 %2 %3!").arg(m_serialPort).arg(m_baud).arg(frame));
        if (modbus_connect(m_link) == -1)
            return fail(QStringLiteral("Connection failed. %1.Could not connect to serial port %2 baud=%3 %4!")
                            .arg(modbusError(), m_serialPort)
                            .arg(m_baud)
                            .arg(frame));
        m_connected = true;
        iotrace::log(tracer(), QStringLiteral("Успешно открыл порт %1 baud=%2 %3!").arg(m_serialPort).arg(m_baud).arg(frame));
        return true;
    }
    // An unanswered echo is said, and the connection still tried: many peers drop ICMP.
    if (!pingHost(m_host))
        iotrace::error(tracer(), QStringLiteral("Connection failed. No ping host %1").arg(m_host));
    m_link = modbus_new_tcp(m_host.toLatin1().constData(), m_tcpPort);
    if (!m_link)
        return fail(QStringLiteral("Create modbus-tcp device failed, address: %1:%2!").arg(m_host).arg(m_tcpPort));
    if (modbus_connect(m_link) == -1)
        return fail(QStringLiteral("Connection failed. Error: %1. Could not connect to host %2:%3.")
                        .arg(modbusError(), m_host)
                        .arg(m_tcpPort));
    // Set only after modbus_connect() has succeeded, as this flag is what lets requests through.
    m_connected = true;
    iotrace::info(tracer(), QStringLiteral("Успешно подключился к host %1:%2.").arg(m_host).arg(m_tcpPort));
    return true;
}

// May be called with no link open. It waits on the mutex for a request in progress, and one that
// comes later finds a null link and gives up.
void IoComplex::closeLink()
{
    QMutexLocker lock(&m_linkMutex);
    if (m_link) {
        modbus_close(m_link);
        modbus_free(m_link);
    }
    m_link = nullptr;
    m_connected = false;
}

void IoComplex::CreateChildren()
{
    // Creating on top of a filled list would leave the old modules beside the new ones, so what is
    // left is cleared first.
    if (m_modules.count() != 0) {
        qWarning() << "list of modules is not empty" << __FILE__ << __LINE__ << "IoComplex::CreateChildren";
        m_modules.clear();
    }
    m_modules.create(this);
}

// The node is kept in the shared context and holds until the next call, so this is called with the
// link's mutex held, and the request follows under the same lock.
bool IoComplex::chooseNode(int node)
{
    if (modbus_set_slave(m_link, node) == -1) {
        iotrace::error(tracer(), QStringLiteral("modbus_set_slave, node: %1. MODBUS ERROR: %2").arg(node).arg(modbusError()));
        return false;
    }
    return true;
}

// Answers count on success; anything else is a failure. Bits fill one byte each, registers two,
// low byte first, so the buffer needs count or 2 * count bytes. whileWaiting runs with the link's
// mutex held, so it must not read, write or close the link itself.
int IoComplex::read(int node, int function, int address, int count, char* buffer, const std::function<void()>& whileWaiting)
{
    // The libmodbus call of each read function, as the trace names it.
    static const char* const calls[] = {
        "modbus_read_bits (READ_COILS / 01)", "modbus_read_input_bits (READ_DISCRETE_INPUTS / 02)",
        "modbus_read_registers (READ_HOLDING_REGISTERS / 03)", "modbus_read_input_registers (READ_INPUT_REGISTERS / 04)"};
    // Also guards the table above, which is indexed by function - 1.
    if (function < 1 || function > 4)
        return -1;
    QMutexLocker lock(&m_linkMutex);
    if (!m_link || !m_connected || !chooseNode(node))
        return -1;
    const bool bits = function <= 2;
    int rc = -1;
    if (bits) {
        auto* out = reinterpret_cast<uint8_t*>(buffer);
        // On a serial line libmodbus sends and waits in a single call, so the callback has to run
        // before it. Over TCP it is passed on and runs once the request has gone.
        if (!isTcp() && whileWaiting)
            whileWaiting();
        rc = isTcp() ? checkedTcpRead(m_link, &m_transaction, node, function, address, count, nullptr, out, whileWaiting)
             : function == 1 ? modbus_read_bits(m_link, address, count, out)
                             : modbus_read_input_bits(m_link, address, count, out);
    } else {
        // A read answers at most 125 registers: no heap for the usual read.
        std::array<quint16, MODBUS_MAX_READ_REGISTERS> onStack;
        // Stays empty for up to 125 registers. A larger count, such as 200, gets an array of its
        // own size, so the code that fills it cannot run past the end of the one on the stack.
        std::vector<quint16> onHeap(count > MODBUS_MAX_READ_REGISTERS ? static_cast<std::size_t>(count) : 0u);
        quint16* registers = onHeap.empty() ? onStack.data() : onHeap.data();
        if (!isTcp() && whileWaiting)
            whileWaiting();
        rc = isTcp() ? checkedTcpRead(m_link, &m_transaction, node, function, address, count, registers, nullptr, whileWaiting)
             : function == 3 ? modbus_read_registers(m_link, address, count, registers)
                             : modbus_read_input_registers(m_link, address, count, registers);
        // Copied only when all registers have come, so a failed register read leaves the caller's
        // buffer as it was.
        if (rc == count)
            registersToBytes(registers, count, buffer);
    }
    if (rc != count)
        iotrace::error(tracer(), QStringLiteral("%1, node: %2, address: %3, countData: %4%5. MODBUS ERROR: %6")
                                     .arg(QLatin1String(calls[function - 1]))
                                     .arg(node).arg(address).arg(count)
                                     .arg(bits ? QString() : QStringLiteral(", ret: %1").arg(rc))
                                     .arg(modbusError()));
    return rc;
}

// Tries a write three times, 100 ms apart, with no pause after the last. The callers hold the
// link's mutex throughout, so reads wait until it ends: at worst three answer time-outs and 200
// ms.
int IoComplex::writeWithRetries(const std::function<int()>& write, const QString& done, const QString& failed)
{
    int rc = -1;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        rc = write();
        if (rc != -1) {
            iotrace::info(tracer(), QStringLiteral("%1, try: %2").arg(done).arg(attempt));
            return rc;
        }
        // Taken before tracing, which could change errno.
        const QString error = modbusError();
        iotrace::error(tracer(), QStringLiteral("%1. MODBUS ERROR: %2, try: %3").arg(failed, error).arg(attempt));
        if (attempt < 3)
            QThread::msleep(100);
    }
    return rc;
}

// Uses function 16 even for a single register. The values are in host order and libmodbus sends
// them high byte first. A link that is not open answers -1 at once, without retries.
int IoComplex::writeRegisters(int node, int address, int count, const quint16* values)
{
    QMutexLocker lock(&m_linkMutex);
    if (!m_link || !m_connected || !chooseNode(node))
        return -1;
    const QString what = QStringLiteral("modbus_write_register (WRITE_MULTIPLE_REGISTERS / 16), node: %1, address: %2, countData: %3")
                             .arg(node).arg(address).arg(count);
    return writeWithRetries([&] { return modbus_write_registers(m_link, address, count, values); }, what, what);
}

int IoComplex::writeCoil(int node, int address, bool on)
{
    QMutexLocker lock(&m_linkMutex);
    if (!m_link || !m_connected || !chooseNode(node))
        return -1;
    const QString what = QStringLiteral("modbus_write_bit (WRITE_SINGLE_COIL / 05), node: %1, address: %2").arg(node).arg(address);
    // The value written is named only in the line for success; a failure names the node and the
    // address.
    return writeWithRetries([&] { return modbus_write_bit(m_link, address, on ? 1 : 0); },
                            what + QStringLiteral(", data: %1").arg(on ? 1 : 0), what);
}

void IoComplex::onStarted()
{
    IoComplexBase::onStarted();
    setStatus(3, StateObject(StateObject::Normal));
    // The order matters: a wrong option stops before any port is opened, and modules are made only
    // for an open link, as they would otherwise ask for reads that cannot be done.
    if (applyOptions() && openLink()) {
        setStatus(3, StateObject(StateObject::Normal));
        CreateChildren();
    } else {
        setStatus(1, StateObject(StateObject::Normal));
    }
    m_periodMeter.open(AbstractValueSource::OnlyForFireEvent);
    m_durationMeter.open(AbstractValueSource::OnlyForFireEvent);
    // Both clocks and the timer start even when the link did not open, because it is the timer
    // that tries again.
    m_reconnectCheck.start();
    m_moduleCheck.start();
    m_delivered = false;
    m_timerId = startTimer(static_cast<int>(scaledMs(1000)), Qt::CoarseTimer);
}

// Undoes CreateChildren() and openLink() in reverse. Messages left over are thrown away only after
// the reader has stopped and can add no more; a ready signal still queued then finds none, and old
// answers do not reach modules built later.
void IoComplex::dropLink()
{
    m_modules.clear();
    m_reader->stopReading();
    m_reader->takeMessages();
    closeLink();
}

void IoComplex::onStoped()
{
    // The timer goes first, so that no tick can reopen the link after it is dropped. With the id
    // at 0, a second stop has nothing to kill.
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    dropLink();
    m_periodMeter.close();
    m_durationMeter.close();
    setStatus(0, StateObject(StateObject::Normal));
    IoComplexBase::onStoped();
}

// Each message is offered to every module in turn. The mark tells timerEvent() that answers have
// arrived since its last check.
void IoComplex::readyModBusMessages()
{
    m_reader->takeMessages([this](const ModBusMessage& message) {
        m_delivered = true;
        for (IoModuleBase* module : m_modules.objects())
            static_cast<IoModule*>(module)->onModBusMessage(message);
    });
}

void IoComplex::timerEvent(QTimerEvent* event)
{
    // Ticks of other timers, and ticks while the record is invalid or not set to work, do nothing.
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    int local = status();
    // The clock restarts every 60 s whatever the status, so a link lost 50 s into a round is tried
    // again after about 10 s and not after a full minute.
    if (m_reconnectCheck.elapsed() >= scaledMs(60000)) {
        m_reconnectCheck.restart();
        if (local == 1 && applyOptions() && openLink()) {
            CreateChildren();
            local = 3;
        }
    }
    qint64 period = 0, duration = 0;
    m_reader->lastCycle(&period, &duration);
    // The period set wins, then the measured cycle, then 10 s. The check waits for more than twice
    // that: a measured cycle of 1500 ms gives 3 s, and with neither known it is 20 s.
    const qint64 interval = m_pollingPeriod > 0 ? m_pollingPeriod : (period > 0 ? period : scaledMs(10000));
    if (m_moduleCheck.elapsed() > 2 * interval) {
        m_moduleCheck.restart();
        // Only a complex that polls something, and has had answers handed to its inputs since the
        // last check, can be judged silent: a check before the first delivery judges nothing.
        const bool judged = m_delivered;
        // Cleared for the next round after being copied, so each check judges by the deliveries of
        // its own interval.
        m_delivered = false;
        if (local == 3 && m_reader->requestCount() > 0 && judged) {
            bool live = false;
            // A single live input on any module is enough to keep the link.
            for (IoModuleBase* module : m_modules.objects())
                live = live || static_cast<IoModule*>(module)->hasLiveInput();
            if (!live) {
                iotrace::warning(tracer(), QStringLiteral("All modules is status failed. disconnecting..."));
                // With the modules gone and the status at 1, the reconnect branch above takes over
                // in a later tick.
                dropLink();
                m_periodMeter.clear();
                m_durationMeter.clear();
                local = 1;
            }
        }
    }
    // Compared with status() and not with the value read at the top, because applyOptions() sets 2
    // on its way. After a successful reconnect status() is 2 and local 3, so 3 is published; after
    // wrong options local is still 1, and that replaces the 2.
    const bool changed = local != status();
    if (changed || statusRepublishDue())
        setStatus(local, StateObject(StateObject::Normal));
    // Figures are shown only while the reader runs. When it does not, the table gets dots, so that
    // the last cycle's times do not stand there as current.
    if (m_reader->isRunning()) {
        if (m_table) {
            m_table->setItemValue(0, static_cast<double>(period), 1);
            m_table->setItemValue(1, static_cast<double>(duration), 1);
        }
        m_periodMeter.setValue(static_cast<double>(period));
        m_durationMeter.setValue(static_cast<double>(duration));
    } else if (m_table) {
        m_table->setItemValue(0, QStringLiteral(".."));
        m_table->setItemValue(1, QStringLiteral(".."));
    }
}

} // namespace modbuspoll
