/*
 * Polls registers over a serial line and hands the values to the inputs that asked for them. An
 * input parses its address and registers with its module, which asks the complex for each register
 * once, however many inputs share it. The reader announces answers by a queued signal; the complex
 * takes them and offers each to every module, which picks its own by station and register number.
 * Status 3 means working, 1 failed and 0 stopped, and a timer retries a failed complex. Modules
 * and inputs call back into their owner when they stop, so owners clear them before shutting down
 * what they use.
 */
#include "iodrivers/melsecserial/melsec.h"

#include "iodrivers/core/meterparameter.h"
#include "iodrivers/core/tracecolors.h"

#include "platform/win/time.h"

#include <QRegularExpression>
#include <QTimerEvent>
#include <QtDebug>

#include <cstring>

namespace melsec {

namespace {

qint64 scaledMs(qint64 ms) { return static_cast<qint64>(win::scaled(static_cast<DWORD>(ms))); }

// The codes follow QSerialPort::SerialPortError. Those without a case, such as 4 to 6, give an
// empty text, and the trace line then shows the number alone.
QString serialErrorText(int code)
{
    switch (code) {
    case 0: return QStringLiteral("No error occurred.");
    case 1: return QStringLiteral("An error occurred while attempting to open an non - existing device.");
    case 2: return QStringLiteral("An error occurred while attempting to open an already opened device by another process or a "
                                  "user not having enough permission and credentials to open.");
    case 3: return QStringLiteral("An error occurred while attempting to open an already opened device in this object.");
    case 7: return QStringLiteral("An I / O error occurred while writing the data.");
    case 8: return QStringLiteral("An I / O error occurred while reading the data.");
    case 9: return QStringLiteral("An I / O error occurred when a resource becomes unavailable, e.g.when the device is "
                                  "unexpectedly removed from the system.");
    case 10: return QStringLiteral("The requested device operation is not supported or prohibited by the running operating system.");
    case 11: return QStringLiteral("An unidentified error occurred.");
    case 12: return QStringLiteral("A timeout error occurred.");
    case 13: return QStringLiteral("This error occurs when an operation is executed that can only be successfully performed if "
                                   "the device is open.");
    default: return {};
    }
}

} // namespace

// ---- complex

IoComplex::IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page)
    : IoComplexBase(record, std::move(page)), m_reader(std::make_unique<MelsecReader>(this))
{
    // The table exists only when there is a tracer, so its other uses check the pointer first.
    if (tracer())
        m_table = tracer()->createTable(2);
    if (m_table) {
        m_table->setItemName(0, QStringLiteral("Период чтения данных"));
        m_table->setItemName(1, QStringLiteral("Длительность чтения данных"));
        m_table->setItemValueSuffix(0, QStringLiteral("мсек"));
        m_table->setItemValueSuffix(1, QStringLiteral("мсек"));
    }
    // Queued delivery runs both handlers from the event loop of the complex's thread. They can
    // therefore touch the modules without a lock and stop the reader without being inside its
    // call.
    connect(m_reader.get(), &MelsecReader::signalReadyMessages, this, &IoComplex::readyMelsecMessages, Qt::QueuedConnection);
    connect(m_reader.get(), &MelsecReader::signalErrorSerialPort, this, &IoComplex::onSerialPortError, Qt::QueuedConnection);
}

IoComplex::~IoComplex()
{
    // A stopping input withdraws its request through the complex, so the modules go while the
    // reader still exists.
    m_modules.clear();
    m_reader->stopReading();
    if (isBound())
        destroy();
    if (m_table)
        m_table->release();
}

IoModuleBase* IoComplex::createModule(const DescribeModule& record) { return new IoModule(record, this); }

void IoComplex::fillDiagStates(PropertyDiscreteParameter& property)
{
    // The status code is the index, so code 3 needs four places. Index 2 gets no text, as the
    // complex sets only 0, 1 and 3.
    property.setCount(4);
    property.setItem(3u, StateObject(StateObject::Normal), "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xF2");     // Работает
    property.setItem(1u, StateObject(StateObject::Emergency), "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8"); // Нет связи
    property.setItem(0u, StateObject(StateObject::Emergency), "\xCE\xF2\xEA\xEB\xFE\xF7\xE5\xED");  // Отключен
}

bool IoComplex::applyOptions()
{
    if (!IoComplexBase::applyOptions()) {
        setError(true);
        return false;
    }
    m_pollingPeriod = hasOption("period_polling") ? periodFromString(option("period_polling")) : 0;
    if (!hasOption("source")) {
        iotrace::line(tracer(), QStringLiteral("Ключ /source не задан)"), iotrace::kRed);
        setError(true);
        return false;
    }
    // Parity and stop bits take only their own letters and digits: a "|" or "," there is a typo
    // to be told about, not a setting.
    static const QRegularExpression kSource(QStringLiteral("(COM\\d+) (\\d+) ([5-8])([NOE])([12])"));
    // The text is upper-cased first, so "com1 9600 8n1" gives COM1, 9600 baud, 8 data bits, no
    // parity and 1 stop bit.
    const QRegularExpressionMatch m = kSource.match(option("source").toUpper());
    bool baudOk = false;
    const int baud = m.hasMatch() ? m.captured(2).toInt(&baudOk) : 0;
    // The pattern puts no limit on the digits of the baud rate, so a number too large for int is
    // caught by baudOk and zero by the last test. The port settings are assigned only below, so a
    // refused text leaves the earlier ones as they were.
    if (!m.hasMatch() || !baudOk || baud <= 0) {
        iotrace::line(tracer(), QStringLiteral("Ключ /source не задан)"), iotrace::kRed);
        iotrace::line(tracer(), QStringLiteral("Синтаксис: /source=\"COM{n} {baud} {5-8}{N|O|E}{1-2}\""), iotrace::kYellow);
        iotrace::line(tracer(), QStringLiteral("Пример: /source=\"COM1 9600 8N1\""), iotrace::kYellow);
        setError(true);
        return false;
    }
    m_portName = m.captured(1);
    m_baud = baud;
    m_dataBits = m.captured(3).toInt();
    const QChar parity = m.captured(4).at(0);
    // The numbers are those of QSerialPort::Parity: 2 even, 3 odd, 0 none.
    m_parity = parity == QLatin1Char('E') ? 2 : parity == QLatin1Char('O') ? 3 : 0;
    m_stopBits = m.captured(5).toInt();
    setError(false);
    return true;
}

void IoComplex::rebuildModules()
{
    // After a port error the modules are still listed when the retry comes here. Clearing them
    // first avoids having every module twice.
    if (m_modules.count() != 0) {
        qWarning() << "list of modules is not empty";
        m_modules.clear();
    }
    m_modules.create(this);
}

void IoComplex::onStarted()
{
    IoComplexBase::onStarted();
    setStatus(3, StateObject(StateObject::Normal));
    if (applyOptions())
        rebuildModules();
    else
        setStatus(1, StateObject(StateObject::Normal));
    // Started even when the options were refused, so the first retry comes a full minute after the
    // start.
    m_lastRestart.start();
    m_timerId = startTimer(static_cast<int>(scaledMs(1000)), Qt::CoarseTimer);
}

void IoComplex::onStoped()
{
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    // With the modules gone and the messages dropped, a signal still waiting in the event queue
    // finds nothing to deliver.
    m_modules.clear();
    m_reader->stopReading();
    m_reader->dropMessages();
    setStatus(0, StateObject(StateObject::Normal));
    IoComplexBase::onStoped();
}

void IoComplex::onSerialPortError(int code)
{
    iotrace::line(tracer(), QStringLiteral("Serial port error: %1, %2").arg(code).arg(serialErrorText(code)), iotrace::kRed);
    m_reader->stopReading();
    m_reader->dropMessages();
    // Status 1 is what timerEvent looks for when it decides to retry. The modules stay in the list
    // until then.
    setStatus(1, StateObject(StateObject::Normal));
}

void IoComplex::readyMelsecMessages()
{
    const QVector<MelsecMessage> messages = m_reader->takeMessages();
    for (const MelsecMessage& message : messages)
        for (IoModuleBase* module : m_modules.objects())
            static_cast<IoModule*>(module)->onMessage(message);
}

void IoComplex::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || !describe().isValid() || !describe().isWorking())
        return;
    int local = status();
    // The minute runs whatever the status is, so a failure that comes 50 seconds into it is
    // retried after about 10. A retry reads the options again and goes back to 3 only if they are
    // accepted.
    if (m_lastRestart.elapsed() >= scaledMs(60000)) {
        m_lastRestart.restart();
        if (local == 1 && applyOptions()) {
            rebuildModules();
            local = 3;
        }
    }
    // An unchanged status is set again once it is 10 seconds old, which refreshes its time. Time
    // values count 10000 units per millisecond, hence the second factor.
    if (local != status() || TimeUlvo::systemTime().value() - statusTime().value() >= scaledMs(10000) * 10000)
        setStatus(local, StateObject(StateObject::Normal));
    if (!m_table)
        return;
    if (m_reader->isRunning()) {
        qint64 period = 0, duration = 0;
        m_reader->lastCycle(&period, &duration);
        m_table->setItemValue(0, static_cast<double>(period), 1);
        m_table->setItemValue(1, static_cast<double>(duration), 1);
    } else {
        m_table->setItemValue(0, QStringLiteral(".."));
        m_table->setItemValue(1, QStringLiteral(".."));
    }
}

// ---- module

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : IoRetryModule(record, complex) {}

IoModule::~IoModule()
{
    // Stopping inputs call removeInput, which uses the module's index, so they are cleared while
    // the index is still there.
    m_inputs.clear();
    if (isBound())
        destroy();
}

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

void IoModule::fillDiagStates(PropertyDiscreteParameter& property) { fillWorkingStates(property); }

QString IoModule::statusText(int code) { return workingStatusText(code, QStringLiteral("Отказ")); }

bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions())
        return false;
    // Nine digits at most always fit an int, so toInt cannot overflow. A sign is let through on
    // purpose of the range check: "-3" gets the message about 0...31, not the one about a missing
    // key.
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?\\d{1,9}$"));
    const QString text = option("node").trimmed();
    if (!hasOption("node") || !kNumber.match(text).hasMatch()) {
        iotrace::error(tracer(), QStringLiteral("Адрес узла не определён (ключ /node), /node={slave}, slave - адрес узла"));
        return false;
    }
    const int node = text.toInt();
    if (node < 0 || node > 31) {
        iotrace::error(tracer(), QStringLiteral("Адрес узла должен быть в интервале 0...31"));
        return false;
    }
    m_station = node;
    return true;
}

void IoModule::addInput(IoInput* input)
{
    // The line gives no answer form for other registers: asking would only cost line time.
    if (input->letter() != 'D') {
        iotrace::error(tracer(), QStringLiteral("Чтение неподдерживаемых данных"));
        return;
    }
    QList<IoInput*>& list = m_index[input->number()];
    // Only the first input of a register adds the request. Two inputs on D10 are served by one
    // read, and removeInput withdraws it when the last of them leaves.
    if (list.isEmpty())
        melsecComplex()->addRequest({m_station, input->number(), input->letter()});
    list.append(input);
}

void IoModule::removeInput(IoInput* input)
{
    const auto it = m_index.find(input->number());
    // An input that was never registered, or was already removed, is ignored, so callers need not
    // check beforehand.
    if (it == m_index.end() || !it->contains(input))
        return;
    it->removeAll(input);
    if (it->isEmpty()) {
        m_index.erase(it);
        melsecComplex()->removeRequest({m_station, input->number(), input->letter()});
    }
}

void IoModule::onMessage(const MelsecMessage& message)
{
    if (message.station != m_station || moduleStatus() != 2)
        return;
    const auto it = m_index.constFind(message.number);
    if (it == m_index.constEnd())
        return;
    // Works on a copy of the list, so an input that is added or removed while values are handed
    // out does not disturb the loop.
    const QList<IoInput*> inputs = *it;
    for (IoInput* input : inputs) {
        if (message.letter != 'D') {
            iotrace::error(tracer(), QStringLiteral("Чтение неподдерживаемых данных"));
            continue;
        }
        if (!message.valid) {
            // A failed read still reaches the input: it goes to Unknown with the time of the
            // message, so the old value does not pass for a current one.
            input->setState(StateObject(StateObject::Unknown), message.time);
            input->sendValue(false);
            continue;
        }
        char block[4] = {0, 0, 0, 0};
        if (input->isBool()) {
            // A bool input is on when the register is not 0.
            block[0] = message.value != 0 ? 1 : 0;
        } else {
            // A register value of 250 is passed as the float 250.0, whose four bytes fill the
            // block; a bool uses only the first byte.
            const float value = static_cast<float>(message.value);
            std::memcpy(block, &value, sizeof value);
        }
        input->onDataChange(block, 4, 0, message.time);
    }
}

// ---- input

IoInput::IoInput(const DescribeInput& record, IoModule* module) : IoInputBase(record, module) {}

IoInput::~IoInput()
{
    if (isBound())
        destroy();
}

void IoInput::onStarted()
{
    IoInputBase::onStarted();
    createEventVector();
    applyOptions();
}

void IoInput::onStoped()
{
    // Must come before the reset below, because the module finds the input by its current number.
    melsecModule()->removeInput(this);
    // 127 is neither D nor L, so the next applyOptions cannot take its early return and registers
    // the input again. The number alone would not do, as 65535 is also a valid register.
    m_letter = 127;
    m_number = 65535;
    IoInputBase::onStoped();
}

bool IoInput::applyOptions()
{
    if (!IoInputBase::applyOptions())
        return false;
    const DescribeInput record = describeInput();
    const QString type = record.extType().trimmed().toUpper();
    IoExternalData dataType;
    if (type == QLatin1String("BOOL"))
        dataType = IoExternalData(IoExternalData::Bool, 0);
    else if (type == QLatin1String("FLOAT"))
        dataType = IoExternalData(IoExternalData::Float, 0);
    else {
        iotrace::line(tracer(), QStringLiteral("Тип данных должен быть: bool, float"), iotrace::kRed);
        return false;
    }
    static const QRegularExpression kAddress(QStringLiteral("^([DL])(\\d{1,5})$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kAddress.match(record.extAddress().trimmed());
    // -1 stands for text that does not match, so one range test covers both a bad form and a
    // number such as 70000, which five digits allow.
    const int number = m.hasMatch() ? m.captured(2).toInt() : -1;
    if (number < 0 || number > 65535) {
        iotrace::line(tracer(),
                      QStringLiteral("Адрес регистра данных Melsec должен быть: {r}{address}, где r - тип регистра: D или L, address - "
                                     "число в интервале 0...65535"),
                      iotrace::kRed);
        return false;
    }
    const char letter = m.captured(1).toUpper().at(0).toLatin1();
    // Unchanged settings keep the registration, so an edit of other options does not withdraw and
    // repeat the request.
    if (dataType == m_type && letter == m_letter && number == m_number)
        return true;
    // Removed under the old number before the fields change; afterwards the module would look in
    // the wrong list and keep a stale pointer.
    melsecModule()->removeInput(this);
    m_type = dataType;
    m_letter = letter;
    m_number = static_cast<quint16>(number);
    setAddress(dataType);
    melsecModule()->addInput(this);
    return true;
}

} // namespace melsec
