/*
 * Turns a node's inputs into poll requests, hands the answers back to those inputs and encodes
 * written values for the node. An input takes its type and place from its record and registers
 * with its module, whose sorted map decides when the request held with the complex must change.
 * Answers are matched to inputs by the same function and address. The map finds an input by its
 * current place and sizes the request by its type, so an input has to be unregistered before
 * either changes. Writes bypass the map and go straight to the complex.
 */
#include "iodrivers/modbuspoll/modbusmodule.h"
#include "iodrivers/modbuspoll/modbusplace.h"

#include "iodrivers/modbuspoll/modbuscomplex.h"
#include "iodrivers/core/tracecolors.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <tuple>

#include <bit>
#include <cmath>

namespace modbuspoll {

// ---- module

IoModule::IoModule(const DescribeModule& record, IoComplex* complex) : IoRetryModule(record, complex) {}

IoModule::~IoModule()
{
    // Done here rather than left to the base class: any virtual call made by destroy() still
    // reaches this class's overrides, which it no longer would from a base destructor.
    m_inputs.clear();
    if (isBound())
        destroy();
}

IoComplex* IoModule::modbusComplex() const { return static_cast<IoComplex*>(complex()); }

IoInputBase* IoModule::createInput(const DescribeInput& record) { return new IoInput(record, this); }

void IoModule::fillDiagStates(PropertyDiscreteParameter& property) { fillWorkingStates(property); }

QString IoModule::statusText(int code) { return workingStatusText(code); }

// m_node is assigned only after both checks have passed, so a refused option leaves the earlier
// node number in place.
bool IoModule::applyOptions()
{
    if (!IoModuleBase::applyOptions())
        return false;
    bool ok = false;
    const int node = option("node").trimmed().toInt(&ok);
    if (!hasOption("node") || !ok) {
        iotrace::error(tracer(), QStringLiteral("Адрес узла ModBus не определён (ключ /node), /node={slave}, slave - адрес MODBUS узла"));
        return false;
    }
    // Unit ids above 247 are reserved: libmodbus refuses them and would keep the node chosen before.
    if (node < 1 || node > 247) {
        iotrace::error(tracer(), QStringLiteral("Адрес узла ModBus должен быть в интервале 1...247"));
        return false;
    }
    m_node = node;
    return true;
}

// Relies on the map being sorted: equal keys are neighbours, so each change of key is one more
// request. Three inputs at 3:10, 3:10 and 3:12 make two requests.
int IoModule::requestCount() const
{
    int count = 0;
    for (std::size_t i = 0; i < m_registered.size(); ++i)
        if (i == 0 || m_registered[i].key != m_registered[i - 1].key)
            ++count;
    return count;
}

// For a key that is not in the map both iterators give the place where it would be inserted;
// registerInput relies on this to keep the map sorted. The comparison needs both overloads because
// equal_range compares element with key and key with element.
std::pair<IoModule::Registry::iterator, IoModule::Registry::iterator> IoModule::inputsAt(quint32 key)
{
    struct Less {
        bool operator()(const Registered& r, quint32 k) const { return r.key < k; }
        bool operator()(quint32 k, const Registered& r) const { return k < r.key; }
    };
    return std::equal_range(m_registered.begin(), m_registered.end(), key, Less{});
}

std::pair<IoModule::Registry::iterator, IoModule::Registry::iterator> IoModule::answeredAt(quint32 key)
{
    // Checked as found, so a map changed since the last answer only costs the search.
    const std::size_t at = m_nextAnswered;
    // The guess holds only at the first entry of a run of equal keys; starting inside a run would
    // miss the inputs before it. After the map's last run the guess equals the size, so the first
    // answer of the next cycle takes the binary search.
    if (at < m_registered.size() && m_registered[at].key == key && (at == 0 || m_registered[at - 1].key != key)) {
        std::size_t end = at + 1;
        while (end < m_registered.size() && m_registered[end].key == key)
            ++end;
        m_nextAnswered = end;
        return {m_registered.begin() + static_cast<std::ptrdiff_t>(at), m_registered.begin() + static_cast<std::ptrdiff_t>(end)};
    }
    const auto found = inputsAt(key);
    m_nextAnswered = static_cast<std::size_t>(found.second - m_registered.begin());
    return found;
}

// Zero stands for an empty range, which the callers take to mean that no request exists at that
// place.
int IoModule::countOf(Registry::const_iterator begin, Registry::const_iterator end)
{
    int count = 0;
    for (auto it = begin; it != end; ++it)
        count = std::max(count, it->input->registerCount());
    return count;
}

// Replaces the request at a place only when the new input needs more registers than those already
// there. With a WORD at 3:100 the request reads 1 register; a FLOAT added there removes that
// request and adds one for 2, while a second WORD changes nothing.
void IoModule::registerInput(IoInput* input)
{
    if (!input->describeInput().isInput())
        return;
    const quint32 key = keyOf(input->function(), input->registerAddress());
    const auto [first, last] = inputsAt(key);
    // Counted before the insertion, which invalidates both iterators. Inserting at the end of the
    // range keeps the order of registration within a key.
    const int before = countOf(first, last);
    m_registered.insert(last, {key, input});
    const int after = std::max(before, input->registerCount());
    if (after != before) {
        if (before > 0)
            modbusComplex()->removeRequest({m_node, input->function(), input->registerAddress(), before});
        modbusComplex()->addRequest({m_node, input->function(), input->registerAddress(), after});
    }
}

// May be called for an input that was never registered: with function -1 and register 0xFFFF the
// key is 0xFFFFFFFF, nothing is found and no request is touched. When the widest input leaves, the
// request shrinks to what the others need, and it goes altogether with the last one.
void IoModule::unregisterInput(IoInput* input)
{
    const quint32 key = keyOf(input->function(), input->registerAddress());
    auto [first, last] = inputsAt(key);
    if (std::find_if(first, last, [input](const Registered& r) { return r.input == input; }) == last)
        return;
    const int before = countOf(first, last);
    const auto kept = std::remove_if(first, last, [input](const Registered& r) { return r.input == input; });
    m_registered.erase(kept, last);
    // The erase invalidated the old range, so it is looked up again before the remaining inputs
    // are counted.
    std::tie(first, last) = inputsAt(key);
    const int after = countOf(first, last);
    if (after != before) {
        modbusComplex()->removeRequest({m_node, input->function(), input->registerAddress(), before});
        if (after > 0)
            modbusComplex()->addRequest({m_node, input->function(), input->registerAddress(), after});
    }
}

// One input whose state code has any of its low five bits set is enough; an empty list gives
// false.
bool IoModule::hasLiveInput() const
{
    for (const IoInputBase* input : m_inputs.objects())
        if ((input->lastEvent().state().code() & 0x1F) != 0)
            return true;
    return false;
}

void IoModule::onModBusMessage(const ModBusMessage& message)
{
    if (message.node != m_node || moduleStatus() != 2)
        return;
    // A function beyond 16 bits would lose its upper part in the key: 0x10003 shifted by 16 leaves
    // 0x00030000, the same as function 3.
    if (message.function < 0 || message.function > 0xFFFF)
        return;
    const auto [first, last] = answeredAt(keyOf(message.function, message.address));
    if (first == last)
        return;
    // Delivery may register or unregister inputs: it goes to those registered when it began.
    QVarLengthArray<IoInput*, 8> inputs;
    for (auto it = first; it != last; ++it)
        inputs.append(it->input);
    if (message.ok)
        ++m_answers;
    for (IoInput* input : inputs) {
        // A failed read still reaches every input at the place, as an unknown state carrying the
        // time of the attempt, so no input goes on showing its old value as current.
        if (!message.ok) {
            input->setState(StateObject(StateObject::Unknown), message.time);
            input->sendValue(true);
            continue;
        }
        if (input->isWide()) {
            // An answer read for a one-register request is too short for a 32-bit value; the input
            // then keeps what it has.
            if (message.data.size() < 4)
                continue;
            // The high-order register comes first in the answer, while a little-endian value needs
            // its low half first. The float 1.0 is 0x3F800000: registers 0x3F80 and 0x0000 arrive
            // as bytes 80 3F 00 00 and become 00 00 80 3F.
            const char swapped[4] = {message.data[2], message.data[3], message.data[0], message.data[1]};
            input->onDataChange(swapped, 4, 0, message.time);
        } else {
            // The whole answer is passed on, even when a wider input at the same place made it
            // longer than this input needs.
            input->onDataChange(message.data.data(), static_cast<int>(message.data.size()), 0, message.time);
        }
    }
    if (!message.ok)
        iotrace::error(tracer(), QStringLiteral("Ошибка чтения по MODBUS, узел %1, адрес %2").arg(message.node).arg(message.address));
}

// ---- input

IoInput::IoInput(const DescribeInput& record, IoModule* module) : IoInputBase(record, module) {}

IoInput::~IoInput()
{
    if (isBound())
        destroy();
}

bool IoInput::isWide() const
{
    const auto t = m_type.type();
    return t == IoExternalData::Int || t == IoExternalData::UInt || t == IoExternalData::Float;
}

int IoInput::registerCount() const
{
    if (isWide())
        return 2;
    // DWORD bits 16 to 31 live in the second register.
    if (m_type.isTypeBit() && m_type.offset() >= 2)
        return 2;
    return 1;
}

void IoInput::onStarted()
{
    IoInputBase::onStarted();
    createEventVector();
    applyOptions();
}

void IoInput::onStoped()
{
    // Must come before the resets, since the map entry is found by function and register. The
    // resets in turn make applyOptions see a changed place after a restart; otherwise it would
    // return early and the input would stay unregistered.
    modbusModule()->unregisterInput(this);
    m_register = 0xFFFF;
    m_function = -1;
    IoInputBase::onStoped();
}

bool IoInput::applyOptions()
{
    if (!IoInputBase::applyOptions())
        return false;
    DescribeInput record = describeInput();
    QString type = record.extType().toUpper().trimmed();
    // The older spelling is rewritten in the record itself: BIT7 becomes WORD.7. A number above
    // 15, such as BIT16, becomes WORD.16 and is refused by the type check below.
    const QRegularExpressionMatch oldBit = QRegularExpression(QStringLiteral("^BIT(\\d+)$")).match(type);
    if (oldBit.hasMatch()) {
        type = QStringLiteral("WORD.%1").arg(oldBit.captured(1));
        record.setExtType(type);
        commitDescribe();
    }
    static const QRegularExpression kType(QStringLiteral(
        "(?i)^(BOOL|SHORT|USHORT|INT|UINT|FLOAT|WORD(\\.(bit)?(1[0-5]|(0)?[0-9]))?|DWORD(\\.(bit)?(3[0-1]|2[0-9]|1[0-9]|(0)?[0-9]))?)$"));
    if (!kType.match(type).hasMatch()) {
        iotrace::error(tracer(), QStringLiteral("Тип данных должен быть bool, short, ushort, int, uint, float, WORD[.bit{nn}, DWORD[.bit{nn}]"));
        return false;
    }
    const IoExternalData dataType = IoExternalData::fromString(type);
    QString address = record.extAddress().trimmed();
    // The addr option is used only when the record has no external address; its W is dropped, so
    // 3:W12 is stored as 3:12.
    if (address.isEmpty() && hasOption("addr")) {
        address = option("addr").remove(QLatin1Char('W'));
        record.setExtAddress(address);
        commitDescribe();
    }
    const Place place = placeOf(address);
    if (!place.isValid()) {
        iotrace::error(tracer(), QStringLiteral("Адрес регистра данных ModBus должнен быть {f}:{address}, f - номер функции, "
                                                "address - число в интервале 0...65535"));
        return false;
    }
    const int function = place.function, number = place.address;
    // Options applied again without a change of type or place leave the map and the reader's
    // requests alone.
    if (dataType == m_type && function == m_function && number == m_register)
        return true;
    // Needs the old type, function and register, so it precedes the three assignments;
    // registerInput needs the new ones and follows them.
    modbusModule()->unregisterInput(this);
    m_type = dataType;
    m_function = function;
    m_register = static_cast<quint16>(number);
    setAddress(dataType);
    modbusModule()->registerInput(this);
    iotrace::log(tracer(), QStringLiteral("Установлена функция %1 (%2), адрес %3 (0x%4)")
                               .arg(functionName(function))
                               .arg(function)
                               .arg(number, 5, 10, QLatin1Char('0'))
                               .arg(number, 4, 16, QLatin1Char('0')));
    return true;
}

bool IoInput::takesWrittenValues() const
{
    return modbuspoll::takesWrittenValues(m_function);
}

// Refuses unknown values, read-only places and unset addresses before anything is sent. An input
// record may write only at functions 1 and 3; an output record may also name function 6, which
// goes out through writeRegisters like function 3.
bool IoInput::writeData()
{
    const DescribeInput record = describeInput();
    if (!record.isValid() || !record.isWorking() || !(record.isOutput() || takesWrittenValues()))
        return false;
    IoModule* module = modbusModule();
    IoComplex* complex = module->modbusComplex();
    const CValueEvent& written = writtenValue();
    const bool analog = record.isAnalog();
    const double value = analog ? static_cast<double>(written.GetFloat()) : static_cast<double>(written.m_Value);
    const QString valueText = analog ? QString::number(value) : QString::number(written.m_Value);
    if (written.m_State.Code() == 0) {
        iotrace::warning(tracer(), QStringLiteral("Out event is unknown. Ignore write data %1 to address %2, node %3")
                                       .arg(valueText).arg(m_register).arg(module->node()));
        return false;
    }
    if (m_function == 2 || m_function == 4) {
        iotrace::error(tracer(), QStringLiteral("Write refused: %1 (%2) is read-only, address %3, node %4")
                                     .arg(functionName(m_function)).arg(m_function).arg(m_register).arg(module->node()));
        return false;
    }
    if (m_function < 0) {
        iotrace::error(tracer(), QStringLiteral("Write refused: no valid address"));
        return false;
    }
    const auto type = m_type.type();
    quint16 registers[2] = {0, 0};
    int count = 1;
    bool on = false;
    switch (type) {
    case IoExternalData::Bool:
        on = analog ? std::fabs(value) > 0.00001 : written.m_Value != 0;
        registers[0] = on ? 1 : 0;
        break;
    case IoExternalData::Short:
    case IoExternalData::UShort:
        // The fraction is cut toward zero and the low 16 bits are kept, so signed and unsigned
        // share one path: -2.9 becomes -2 and goes out as 0xFFFE.
        registers[0] = static_cast<quint16>(static_cast<qint64>(std::trunc(value)) & 0xFFFF);
        on = registers[0] != 0;
        break;
    case IoExternalData::Int:
    case IoExternalData::UInt:
    case IoExternalData::Float: {
        std::uint32_t bits = 0;
        // FLOAT sends its bit pattern. The integer types are clamped first, because converting a
        // double outside the target's range is undefined: 3e9 written to an INT gives 2147483647,
        // and -5 to a UINT gives 0.
        if (type == IoExternalData::Float)
            bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        else if (type == IoExternalData::Int)
            bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0)));
        else
            bits = static_cast<std::uint32_t>(std::clamp(std::trunc(value), 0.0, 4294967295.0));
        // The order the reads take: the lower address holds the high-order half.
        registers[0] = static_cast<quint16>(bits >> 16);
        registers[1] = static_cast<quint16>(bits & 0xFFFF);
        count = 2;
        on = bits != 0;
        break;
    }
    default:
        iotrace::error(tracer(), QStringLiteral("Unsupported data type"));
        return false;
    }
    iotrace::info(tracer(), QStringLiteral("Write data %1 to address %2, node %3").arg(valueText).arg(m_register).arg(module->node()));
    if (m_function == 1) {
        // A coil holds a single bit, so the two-register types are refused here although they were
        // encoded above.
        if (count != 1) {
            iotrace::error(tracer(), QStringLiteral("Unsupported data type"));
            return false;
        }
        return complex->writeCoil(module->node(), m_register, on) != -1;
    }
    return complex->writeRegisters(module->node(), m_register, count, registers) != -1;
}

} // namespace modbuspoll
