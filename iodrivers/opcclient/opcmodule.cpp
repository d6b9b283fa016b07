/*
 * Polls OPC tags through one server group and hands each value to the input that owns its tag.
 * Starting checks the options first, then adds the group, then creates the inputs, because an
 * input can add its item only to an existing group. Each read collects the items of the working
 * inputs, asks for them in one call and finds the way back to each input through the item's user
 * data. A failed read sets the shared status to 1, which also holds back writes until a read
 * succeeds. Stopping runs in reverse, with the inputs cleared before the group is released.
 */
#include "iodrivers/opcclient/opcmodule.h"

#include "iodrivers/opcclient/convertervalue.h"
#include "iodrivers/opcclient/opccomplex.h"
#include "iodrivers/core/meterparameter.h"
#include "iodrivers/core/tracecolors.h"

#include "core/types/corelog.h"
#include "platform/win/time.h"

namespace opcclient {

namespace {
// A read failure is traced at most this often while it lasts (time scale applies).
constexpr DWORD kFailTraceMs = 10000;
} // namespace

// ---- module ----

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : IoModuleBase(record, complex)
{
    // As children the timers follow the module if it is moved to another thread. As members they
    // are destroyed before the QObject base, so they have left its child list by then and are not
    // deleted twice.
    m_readTimer.setParent(this);
    m_writeTimer.setParent(this);
    m_statusTimer.setParent(this);
    connect(&m_readTimer, &QTimer::timeout, this, &IoModule::readData);
    connect(&m_statusTimer, &QTimer::timeout, this, &IoModule::checkStatus);
}

IoModule::~IoModule()
{
    // The order is set by hand: m_group is declared after m_inputs, so the member destructors
    // alone would release the group while inputs still hold items of it.
    m_readTimer.stop();
    m_writeTimer.stop();
    m_statusTimer.stop();
    m_inputs.clear();
    m_group.reset();
    if (isBound())
        destroy();
}

// The constructor accepts only an IoComplex as owner, which is what makes this unchecked cast
// hold.
IoComplex* IoModule::opcComplex() const { return static_cast<IoComplex*>(complex()); }

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

void IoModule::fillDiagStates(PropertyDiscreteParameter& property) { fillWorkingStates(property); }

QString IoModule::statusText(int code) { return workingStatusText(code); }

void IoModule::publish()
{
    // Any status other than 0 and 1 is shown as Normal.
    setStatus(m_status, StateObject(m_status == 1 ? StateObject::Refusal : m_status == 0 ? StateObject::Emergency : StateObject::Normal));
}

bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions())
        return false;
    // An explicit option wins. Without one the period comes from the module's record and is
    // written back as an option, so the next start takes the first branch.
    if (hasOption("period_polling")) {
        m_pollingPeriod = periodFromString(option("period_polling"));
    } else {
        const CDescribeOfModul* record = describeModule().ptr();
        // With no record the period becomes 0 and is refused by the check below.
        m_pollingPeriod = record ? static_cast<int>(record->pooling) : 0;
        setOption(QStringLiteral("period_polling"), QString::number(m_pollingPeriod));
        saveOptions();
    }
    // A QTimer with period 0 would fire on every pass of the event loop, and a negative period
    // would turn into a huge DWORD for the group: -1 becomes 4294967295 ms.
    if (m_pollingPeriod > 0)
        return true;
    iotrace::error(tracer(), QStringLiteral("Период опроса входов должен быть больше нуля (пример: /period_polling=100)."));
    return false;
}

void IoModule::onStarted()
{
    IoModuleBase::onStarted();
    // The table is made once and kept over restarts; without a tracer it stays null, which
    // checkStatus() allows for.
    if (!m_traceTable && tracer()) {
        m_traceTable = tracer()->createTable(2);
        if (m_traceTable) {
            m_traceTable->setItemName(0, QStringLiteral("Длительность чтения данных"));
            m_traceTable->setItemName(1, QStringLiteral("Длительность записи данных"));
            m_traceTable->setItemValueSuffix(0, QStringLiteral("мсек"));
            m_traceTable->setItemValueSuffix(1, QStringLiteral("мсек"));
        }
    }
    m_readDuration = 0;
    m_writeDuration = 0;
    // An invalid timer lets the first failure after a start be traced at once.
    m_failTrace.invalidate();
    // Refused options leave the module failed without a group: nothing is read.
    if (!applyOptions()) {
        m_status = 1;
    } else {
        try {
            COPCServer* server = opcComplex()->opcServer();
            // Thrown here so that a missing server ends in the same handler as a refused group.
            if (!server)
                throw OPCException(QStringLiteral("No OPC server"));
            DWORD revised = 0;
            m_group.reset(server->addGroup(describeModule().name(), true, DWORD(m_pollingPeriod), &revised, 0.0f));
            // Must follow addGroup(): IoInput::applyOptions() gives up when group() is null.
            m_inputs.create(this);
            m_status = 2;
        } catch (const OPCException& e) {
            m_status = 1;
            iotrace::error(tracer(), QStringLiteral("IoModule::onStarted()"), e.reasonString());
        }
    }
    publish();
    // The group is tested, not the status. If creating the inputs throws after the group was
    // added, the status is 1 but polling still starts, and the first good read raises it to 2.
    if (m_group) {
        m_readTimer.start(m_pollingPeriod);
        m_writeTimer.start(m_pollingPeriod);
    }
    // Runs after a failed start too, so that the status goes on being republished.
    m_statusTimer.start(int(win::scaled(1000)));
}

void IoModule::onStoped()
{
    m_readTimer.stop();
    m_writeTimer.stop();
    m_statusTimer.stop();
    // Same order as in the destructor: inputs first, then the group their items belong to.
    m_inputs.clear();
    m_group.reset();
    m_status = 0;
    publish();
    IoModuleBase::onStoped();
}

void IoModule::readFailed(const QString& message)
{
    // Only the change into status 1 marks the inputs Unknown and publishes; further failures in a
    // row just reach the trace limit below.
    if (m_status != 1) {
        const TimeUlvo now = TimeUlvo::systemTime();
        for (IoInputBase* input : m_inputs.objects())
            static_cast<IoInput*>(input)->sendUnknown(now);
        m_status = 1;
        publish();
    }
    // The validity test must come first, as elapsed() means nothing on an invalid timer. At a 100
    // ms period and normal time scale, a lasting failure gives one line per about 100 failed
    // reads.
    if (!m_failTrace.isValid() || m_failTrace.elapsed() >= qint64(win::scaled(kFailTraceMs))) {
        iotrace::error(tracer(), QStringLiteral("IoModule::readData()"), message);
        m_failTrace.start();
    }
}

void IoModule::readData()
{
    if (!describe().isValid() || !describe().isWorking() || !m_group)
        return;
    m_readClock.start();
    QList<COPCItem*> items;
    items.reserve(m_inputs.objects().size());
    for (IoInputBase* base : m_inputs.objects()) {
        auto* input = static_cast<IoInput*>(base);
        // An input whose tag was missing or refused has no item and is passed over, so one bad tag
        // does not stop the others.
        if (input->describe().isValid() && input->describe().isWorking() && input->item() && input->describeInput().isInput())
            items << input->item();
    }
    try {
        // Every value of one answer arrived at the same moment: it is read once.
        TimeUlvo arrival;
        bool arrived = false;
        // An empty list sends no request and does not throw, so a module without readable inputs
        // still counts as working.
        m_group->readEach(items, OPC_DS_CACHE, [&](COPCItem* item, const OpcItemValue& value) {
            if (!item->userData())
                return;
            if (!arrived) {
                arrival = TimeUlvo::systemTime();
                arrived = true;
            }
            // The user data is the IoInput that set itself there in applyOptions(); the cast
            // relies on nothing else being stored.
            static_cast<IoInput*>(item->userData())->onOpcDataChange(value, arrival);
        });
        ++m_reads;
        if (m_status != 2) {
            m_status = 2;
            // The outage is over, so the next one is traced immediately instead of waiting out the
            // old interval.
            m_failTrace.invalidate();
            publish();
        }
    } catch (const OPCException& e) {
        readFailed(e.reasonString());
    }
    m_readDuration = m_readClock.elapsed();
}

void IoModule::writeData()
{
    // Nothing is written after a failed read; writing resumes once a read has set the status back
    // to 2.
    if (!describe().isValid() || !describe().isWorking() || m_status != 2)
        return;
    m_writeClock.start();
    for (IoInputBase* base : m_inputs.objects()) {
        auto* input = static_cast<IoInput*>(base);
        if (input->describe().isValid() && input->describe().isWorking() && input->item())
            input->writeData();
    }
    m_writeDuration = m_writeClock.elapsed();
}

void IoModule::checkStatus()
{
    if (!describe().isValid() || !describe().isWorking())
        return;
    if (m_traceTable) {
        m_traceTable->setItemValue(0, qlonglong(m_readDuration), 0);
        m_traceTable->setItemValue(1, qlonglong(m_writeDuration), 0);
    }
    if (statusRepublishDue())
        publish();
}

// ---- input ----

IoInput::IoInput(const DescribeInput& record, IoModule* module) : IoInputBase(record, module) {}

IoInput::~IoInput()
{
    m_item.reset();
    if (isBound())
        destroy();
}

void IoInput::onStarted()
{
    IoInputBase::onStarted();
    createEventVector(100);
    applyOptions();
}

void IoInput::onStoped()
{
    IoInputBase::onStoped();
    m_item.reset();
}

bool IoInput::applyOptions()
{
    if (!IoInputBase::applyOptions())
        return false;
    DescribeInput record = describeInput();
    QString type = record.extType();
    if (type.isEmpty()) {
        type = address().typeString();
        record.setExtType(type);
        // The type derived from the address is stored in the record, so later calls find it there.
        commitDescribe();
    }
    // The type's text is parsed again only when it changed: a record changes often (its status
    // at every start) and the parse is the dearest part of taking a change.
    if (type != m_typeText || m_typeText.isEmpty()) {
        setAddress(IoExternalData::fromString(type));
        m_typeText = type;
    }
    if (address().isTypeUnknown())
        iotrace::error(tracer(), QStringLiteral("Для входа '%1' тип данных '%2' неизвестный").arg(record.name(), type));
    QString id = record.extAddress();
    // The record's own address has priority; the OpcTag option only fills in for an empty one.
    if (id.isEmpty() && hasOption("OpcTag"))
        id = option("OpcTag");
    if (id.isEmpty()) {
        iotrace::error(tracer(), QStringLiteral("OpcTag не задан"));
        return false;
    }
    // An unchanged tag keeps its item, which spares the server a remove and an add each time the
    // options are applied.
    if (m_item && m_item->itemId() == id)
        return true;
    // The old item goes first. If the new tag is then refused, the input has no item, and reads
    // and writes skip it.
    m_item.reset();
    COPCGroup* group = opcModule()->group();
    if (!group)
        return false;
    try {
        m_item.reset(group->addItem(id, true));
        m_item->setUserData(this);
    } catch (const OPCException& e) {
        iotrace::error(tracer(), QStringLiteral("IoInput::readOptions()"), e.reasonString());
        return false;
    }
    return true;
}

void IoInput::sendState(const StateObject& state, const TimeUlvo& time)
{
    setState(state, time);
    sendValue(true);
}

void IoInput::onOpcDataChange(const OpcItemValue& value, const TimeUlvo& time)
{
    // Only the two main quality bits decide: 0xD8, good with a substatus, masks to 0xC0 and counts
    // as good.
    const WORD quality = value.quality & OPC_QUALITY_MASK;
    if (quality == OPC_QUALITY_GOOD) {
        int bytes = 0;
        // The size comes from the type the server sent, not from the configured address. A string
        // or another type not listed leaves 0 and puts the input into Refusal.
        switch (value.value.vt) {
        case VT_I1: case VT_UI1: bytes = 1; break;
        case VT_I2: case VT_BOOL: case VT_UI2: bytes = 2; break;
        case VT_I4: case VT_R4: case VT_UI4: case VT_INT: case VT_UINT: bytes = 4; break;
        case VT_R8: case VT_I8: case VT_UI8: bytes = 8; break;
        default: break;
        }
        if (bytes == 0) {
            ulvoCritical("IoInput::onOpcDataChange") << "Unknown data type";
            sendState(StateObject(StateObject::Refusal), time);
            return;
        }
        onDataChange(reinterpret_cast<const char*>(value.value.bytes), bytes, 0, time);
        return;
    }
    sendState(StateObject(quality == OPC_QUALITY_UNCERTAIN ? StateObject::Unknown : StateObject::Refusal), time);
}

bool IoInput::writeData()
{
    // Having nothing to write counts as success; false is kept for an unsupported type or a
    // refused write.
    const DescribeInput record = describeInput();
    if (!record.isValid() || !record.isWorking() || !record.isOutput() || !m_item)
        return true;
    const CValueEvent& written = writtenValue();
    _variant_t v;
    if (record.isAnalogOutput()) {
        // Bits are handled here because ConverterValue returns an empty VARIANT for a bit type.
        if (address().isTypeBit()) {
            v.vt = VT_BOOL;
            v.boolVal = written.GetFloat() != 0.0f ? VARIANT_TRUE : VARIANT_FALSE;
        } else {
            v = ConverterValue::toComVariant(written.GetFloat(), address().type());
        }
    } else if (record.isDiscreteOutput()) {
        if (address().isTypeBit()) {
            v.vt = VT_BOOL;
            v.boolVal = written.m_Value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        } else {
            v = ConverterValue::toComVariant(unsigned(written.m_Value), address().type());
        }
    }
    // A value with no VARIANT (a type that cannot be written) is not sent as an empty one.
    if (v.vt == VT_EMPTY) {
        iotrace::error(tracer(), QStringLiteral("%1. Значение не записано: тип данных '%2' не поддерживается для записи")
                                     .arg(m_item->itemId(), address().typeString()));
        return false;
    }
    iotrace::info(tracer(), QStringLiteral("%1.Write value").arg(m_item->itemId()));
    try {
        m_item->write(&v);
    } catch (const OPCException& e) {
        iotrace::error(tracer(), QStringLiteral("IoInput::writeData()"), e.reasonString());
        return false;
    }
    return true;
}

} // namespace opcclient
