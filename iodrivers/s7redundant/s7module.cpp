/*
 * Turns one controller area into values for a list of inputs. At start the options give the area
 * and the polling period; then the inputs are created, and each new input address leads to a
 * recomputed byte range. A read timer fetches that range in one piece through the complex and
 * hands the same buffer to each input, which picks its own bytes by offset. A write timer and a
 * status timer run beside it. The shared status code holds the last outcome, so traces, publishing
 * and the failing of inputs happen on a change of outcome, not on each read.
 */
#include "iodrivers/s7redundant/s7module.h"

#include "iodrivers/s7redundant/s7complex.h"
#include "iodrivers/core/iodecode.h"
#include "iodrivers/core/meterparameter.h"
#include "iodrivers/core/tracecolors.h"

#include "platform/win/time.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace s7redundant {

namespace {

// The position in this table is the kind number stored in DataArea, so the order matters: kKindDB
// (9) must stay the index of "DB". The bounds 10 and 11 in the two functions below follow its
// length.
constexpr AreaKind kKinds[] = {
    {"IB", 0x81, 1}, {"IW", 0x81, 2}, {"ID", 0x81, 4}, {"QB", 0x82, 1}, {"QW", 0x82, 2}, {"QD", 0x82, 4},
    {"MB", 0x83, 1}, {"MW", 0x83, 2}, {"MD", 0x83, 4}, {"DB", 0x84, 1}, {"DI", 0x85, 1},
};

int scaledMs(int ms) { return static_cast<int>(win::scaled(static_cast<DWORD>(ms))); }

} // namespace

// An out-of-range kind is clamped to the first or last entry, so the table is not read past its
// ends.
const AreaKind& areaKind(int kind) { return kKinds[std::clamp(kind, 0, 10)]; }

int areaKindOf(const QString& letters)
{
    const QString upper = letters.toUpper();
    for (int i = 0; i < 11; ++i)
        if (upper == QLatin1String(kKinds[i].letters))
            return i;
    return -1;
}

// ---- module

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : IoModuleBase(record, complex)
{
    // Without a tracer there is no table and m_table stays null, which is why its later uses test
    // it first.
    if (tracer())
        m_table = tracer()->createTable(4);
    if (m_table) {
        m_table->setItemName(0, QStringLiteral("Период чтений данных"));
        m_table->setItemName(1, QStringLiteral("Длительность чтения данных"));
        m_table->setItemName(2, QStringLiteral("Период записи данных"));
        m_table->setItemName(3, QStringLiteral("Длительность записи данных"));
        for (int row = 0; row < 4; ++row)
            m_table->setItemValueSuffix(row, QStringLiteral("мсек"));
    }
    connect(&m_readTimer, &QTimer::timeout, this, &IoModule::readData);
    connect(&m_writeTimer, &QTimer::timeout, this, &IoModule::writeData);
    connect(&m_statusTimer, &QTimer::timeout, this, &IoModule::checkStatus);
}

IoModule::~IoModule()
{
    m_inputs.clear();
    if (isBound())
        destroy();
    if (m_table)
        m_table->release();
}

// The cast holds because the constructor accepts only an IoComplex as parent.
IoComplex* IoModule::s7Complex() const { return static_cast<IoComplex*>(complex()); }

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

void IoModule::fillDiagStates(PropertyDiscreteParameter& property) { fillWorkingStates(property); }

QString IoModule::statusText(int code) { return workingStatusText(code); }

// Stores the code before publishing it, since readData compares its next outcome with m_status.
// Code 2 maps to Normal, 1 to Refusal and anything else, 0 included, to Emergency.
void IoModule::publish(int code)
{
    m_status = code;
    const StateObject::Status state = code == 2 ? StateObject::Normal : code == 1 ? StateObject::Refusal : StateObject::Emergency;
    setStatus(code, StateObject(state));
}

void IoModule::savePeriod(int period)
{
    setOption(QStringLiteral("period_polling"), QString::number(period));
    saveOptions();
}

bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions()) {
        setError(true);
        return false;
    }
    bool ok = true;
    const ulvo::TracePagePtr& complexPage = complex()->tracer();
    if (!hasOption("area")) {
        iotrace::error(complexPage, QStringLiteral("Ключ /area не задан."));
        ok = false;
    } else {
        // Exactly two letters and one to five digits: "DB12" gives kind 9 and number 12. Five
        // digits still allow 70000, hence the separate limit below.
        static const QRegularExpression kArea(QStringLiteral("^([A-Za-z]{2})(\\d{1,5})$"));
        const QRegularExpressionMatch m = kArea.match(option("area").trimmed());
        const int kind = m.hasMatch() ? areaKindOf(m.captured(1)) : -1;
        const int number = m.hasMatch() ? m.captured(2).toInt() : -1;
        // Block numbers are 16 bits on the wire: a larger one would read another block.
        if (kind < 0 || number > 0xFFFF) {
            traceBoth(QStringLiteral("Не правильный формат ключа /area"), iotrace::kError);
            ok = false;
        } else if (kind == kKindDB && !s7Complex()->hasDataBlock(number)) {
            traceBoth(QStringLiteral("DB%1 отсутствует в контроллере").arg(number), iotrace::kError);
            ok = false;
        } else {
            // The new area has start and length 0, so readData does nothing until updateRange has
            // set a range.
            m_area = std::make_unique<DataArea>();
            m_area->kind = kind;
            m_area->blockNumber = number;
            m_area->lastRack = s7Complex()->activeRack();
        }
    }
    if (hasOption("period_polling")) {
        m_period = periodFromString(option("period_polling"));
    } else {
        const CDescribeOfModul* record = describeModule().ptr();
        // A period that does not fit an int becomes 0 and is then raised to 1000 below: 3000000000
        // ends up as 1000 ms.
        m_period = record && record->pooling <= static_cast<std::uint32_t>(INT_MAX) ? static_cast<int>(record->pooling) : 0;
        savePeriod(m_period);
    }
    // A QTimer with interval 0 fires on every pass of the event loop, so anything below 1 ms is
    // replaced, and the replacement is written back to the options.
    if (m_period < 1) {
        m_period = 1000;
        savePeriod(m_period);
        iotrace::info(tracer(), QStringLiteral("Заданный период слишком мал, задал период опроса входов равным 1000 ms."));
    }
    setError(!ok);
    return ok;
}

void IoModule::onStarted()
{
    IoModuleBase::onStarted();
    // applyOptions sets the area only when the option is good, so the old one must go first or it
    // would outlive a failed start.
    m_area.reset();
    if (applyOptions()) {
        publish(2);
        // Each input that gets its address calls updateRange. Holding it back replaces a
        // recomputation per input with a single one on the next turn of the event loop, once the
        // list is complete. With this as context, the call is dropped if the module is destroyed
        // before then.
        m_holdRange = true;
        m_inputs.create(this);
        QTimer::singleShot(0, this, [this] {
            m_holdRange = false;
            updateRange();
        });
    } else {
        publish(1);
        iotrace::error(complex()->tracer(), QStringLiteral("Модуль <%1> не запущен. Ошибка в параметрах.").arg(describeModule().name()));
    }
    m_writeStatus = 2;
    // The timers run after a failed start too: readData then finds no area and keeps the status at
    // 1, and checkStatus goes on publishing it.
    m_readTimer.start(m_period);
    m_writeTimer.start(m_period);
    m_readPeriodMeter.start();
    m_writePeriodMeter.start();
    m_readPeriod = m_writePeriod = 0;
    m_statusTimer.start(scaledMs(1000));
}

void IoModule::onStoped()
{
    m_readTimer.stop();
    m_writeTimer.stop();
    m_statusTimer.stop();
    m_inputs.clear();
    // Goes before showMeters, which shows dots instead of figures when there is no area.
    m_area.reset();
    showMeters();
    publish(0);
    IoModuleBase::onStoped();
}

// The range runs from the lowest offset to the end of the furthest field, gaps included. A 2-byte
// field at 10 and a 1-byte field at 14 give low 10, high 15, length 5 and a buffer of 15 bytes.
void IoModule::updateRange()
{
    if (m_holdRange)
        return;
    const QString name = describeModule().name();
    const ulvo::TracePagePtr& complexPage = complex()->tracer();
    int low = INT_MAX;
    int high = 0;
    for (IoInputBase* input : m_inputs.objects()) {
        const DescribeInput record = input->describeInput();
        if (!record.isValid() || !record.isWorking() || input->address().isTypeUnknown())
            continue;
        low = std::min<int>(low, input->address().offset());
        high = std::max<int>(high, input->address().offset() + iodecode::fieldSize(input->address()));
    }
    // INT_MAX still in low means that no input counted. The area then keeps the range it had.
    if (low == INT_MAX || high == 0) {
        iotrace::warning(complexPage, QStringLiteral("%1. PLC exchange data area is empty").arg(name));
        return;
    }
    if (high - low <= 0) {
        iotrace::warning(complexPage, QStringLiteral("%1. Invalid PLC exchange data area from= %2, to= %3").arg(name).arg(low).arg(high));
        return;
    }
    // An unchanged range keeps its buffer.
    if (!m_area || (m_area->start == low && m_area->length == high - low))
        return;
    m_area->start = low;
    m_area->length = high - low;
    // Inputs address bytes, whatever the area's element size: the range is read as its bytes.
    m_area->buffer = QByteArray(m_area->start + m_area->length, '\0');
    iotrace::info(tracer(), QStringLiteral("%1. PLC exchange data area set start= %2, lenght= %3").arg(name).arg(low).arg(high - low));
}

void IoModule::failInputs()
{
    const TimeUlvo now = TimeUlvo::systemTime();
    for (IoInputBase* input : m_inputs.objects()) {
        input->setState(StateObject(StateObject::Unknown), now);
        input->sendValue(true);
    }
}

void IoModule::readData()
{
    // Only the code is set here; checkStatus publishes it later.
    if (!m_area) {
        m_status = 1;
        return;
    }
    if (m_area->length == 0)
        return;
    // The name is looked up only for a line to trace, not on every read.
    const auto name = [this] { return describeModule().name(); };
    const ulvo::TracePagePtr& complexPage = complex()->tracer();
    // Repeats the check made at start, because the list follows the active CPU. A status already
    // at 1 means the failure was reported, so the later passes stay silent.
    if (m_area->kind == kKindDB && !s7Complex()->hasDataBlock(m_area->blockNumber)) {
        if (m_status == 1)
            return;
        iotrace::error(complexPage, QStringLiteral("Модуль <%1>. Блок данных DB%2 отсутствует").arg(name()).arg(m_area->blockNumber));
        failInputs();
        publish(1);
        return;
    }
    QElapsedTimer duration;
    duration.start();
    // May take two attempts, one on each CPU, and the measured duration covers both. If the
    // complex drops its modules during this call, their removal waits until the read has returned,
    // so the members used below are still there.
    const bool ok = s7Complex()->readArea(*m_area);
    if (ok) {
        // One time stamp for all inputs, as their bytes come from the same read.
        const TimeUlvo now = TimeUlvo::systemTime();
        for (IoInputBase* input : m_inputs.objects())
            input->onDataChange(m_area->buffer.constData(), m_area->buffer.size(), m_area->start, now);
    }
    m_readDuration = duration.elapsed();
    // Passes that returned earlier do not restart the meter, so the period shown spans them.
    m_readPeriod = m_readPeriodMeter.restart();
    const int outcome = ok ? 2 : 1;
    // With 2 published at start, a first good read traces nothing; a first bad one goes from 2 to
    // 1, is traced and fails the inputs once.
    if (m_status == outcome)
        return;
    if (ok) {
        iotrace::info(complexPage, QStringLiteral("Модуль <%1>. Успешное чтение данных...").arg(name()));
    } else {
        iotrace::error(complexPage, QStringLiteral("Модуль <%1>. Ошибка чтения данных...").arg(name()));
        failInputs();
    }
    publish(outcome);
}

void IoModule::writeData()
{
    if (!m_area) {
        m_status = 1;
        return;
    }
    bool anyOutput = false;
    for (IoInputBase* input : m_inputs.objects()) {
        const DescribeInput record = input->describeInput();
        anyOutput = anyOutput || (record.isValid() && record.isWorking() && record.isOutput());
    }
    if (!anyOutput)
        return;
    QElapsedTimer duration;
    duration.start();
    bool all = true;
    // The call stands before && so that one failed write does not keep the remaining inputs from
    // writing.
    for (IoInputBase* input : m_inputs.objects())
        all = input->writeData() && all;
    // Kept apart from the read status: a write that cannot succeed must not make every read
    // look like a recovery.
    m_writeStatus = all ? 2 : 1;
    m_writeDuration = duration.elapsed();
    m_writePeriod = m_writePeriodMeter.restart();
}

void IoModule::showMeters()
{
    if (!m_table)
        return;
    if (m_area && m_area->length > 0) {
        m_table->setItemValue(0, static_cast<long long>(m_readPeriod), 0);
        m_table->setItemValue(1, static_cast<long long>(m_readDuration), 0);
        m_table->setItemValue(2, static_cast<long long>(m_writePeriod), 0);
        m_table->setItemValue(3, static_cast<long long>(m_writeDuration), 0);
        return;
    }
    for (int row = 0; row < 4; ++row)
        m_table->setItemValue(row, QStringLiteral("..."));
}

void IoModule::checkStatus()
{
    if (!describe().isValid() || !describe().isWorking())
        return;
    showMeters();
    if (statusRepublishDue())
        publish(m_status);
}

// ---- input

IoInput::IoInput(const DescribeInput& record, IoModule* module) : IoInputBase(record, module) {}

IoInput::~IoInput()
{
    if (isBound())
        destroy();
}

// The area letter is dropped because the module already fixes the area; only size, byte and bit
// remain for the decoder.
QString IoInput::blockNotation(const QString& address)
{
    static const QRegularExpression kAreaForm(QStringLiteral("^(?i)([IEQAM])([BWDX]?)(\\d{1,5})(\\.[0-7])?$"));
    const QString text = address.trimmed();
    const QRegularExpressionMatch m = kAreaForm.match(text);
    if (!m.hasMatch())
        return text;
    const QString size = m.captured(2).toUpper();
    const QString bit = m.captured(4);
    // The captured bit includes its dot: "Q0.1" has no size, byte 0 and bit ".1", which gives
    // "DBX0.1".
    if (!bit.isEmpty() && (size.isEmpty() || size == QLatin1String("X")))
        return QStringLiteral("DBX%1%2").arg(m.captured(3), bit);
    if (bit.isEmpty() && !size.isEmpty() && size != QLatin1String("X"))
        return QStringLiteral("DB%1%2").arg(size, m.captured(3));
    // Forms that match but don't fit together, such as "M10" without a size or "MW10.3" with a bit
    // on a word, go on unchanged, and applyOptions judges the result.
    return text;
}

void IoInput::onStarted()
{
    IoInputBase::onStarted();
    createEventVector(kVectorCapacity);
    applyOptions();
}

bool IoInput::applyOptions()
{
    if (!IoInputBase::applyOptions())
        return false;
    const DescribeInput record = describeInput();
    const IoExternalData address = IoExternalData::fromAddressS7(blockNotation(record.extAddress()), record.extType().trimmed());
    // A bad address or type returns before setAddress, so the input keeps its previous address and
    // the module's range is left alone.
    if (address.isTypeUnknown()) {
        iotrace::error(tracer(), QStringLiteral("<GID=%1> %2. Неверный адрес или тип тега: '%3' '%4'")
                                     .arg(gid().toString(), record.name(), record.extAddress(), record.extType()));
        setError(true);
        return false;
    }
    // Only a changed address touches the range, so applying the same options again costs no
    // recomputation.
    if (address != this->address()) {
        setAddress(address);
        s7Module()->updateRange();
    }
    setError(false);
    return true;
}

} // namespace s7redundant
