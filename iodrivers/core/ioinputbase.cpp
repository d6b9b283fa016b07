/*
 * Turns blocks of controller bytes into the events of one input. onDataChange checks the offset,
 * decodes the value, judges its state, filters out repeats and stores the result in m_lastEvent;
 * numbers then gather in a vector that fireBatch sends, while texts are fired singly. onStarted
 * has to come before the first data, as it resets the filter and gives m_lastEvent the type that
 * later comparisons rely on. onStoped sends a last event and releases the vector. Written values
 * travel the other way, through onValueEvent to writeData.
 */
#include "iodrivers/core/ioinputbase.h"

#include "iodrivers/core/iodecode.h"
#include "iodrivers/core/iomodulebase.h"
#include "iodrivers/core/tracecolors.h"

#include "core/types/corelog.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/events/vector.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

// The record's action that inverts the value; onDataChange applies it to bit types only.
constexpr std::int32_t kInvertBit = 4099;
// The bits of the record's refusal kind.
constexpr std::int32_t kRefuseAboveMax = 1;
constexpr std::int32_t kRefuseBelowMin = 2;
// Times count in 100 ns ticks, so a record's period of 5 seconds becomes 50,000,000.
constexpr qint64 kTicksPerSecond = 10'000'000;

const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

} // namespace

// ---- the Lua decoder

double IoInputBase::DecodeValueScriptLua::decode(double x)
{
    // When the call fails the undecoded value is used. The error is traced only at the first of a
    // run of failures, and a success arms the message again.
    QString error;
    const std::optional<double> y = m_module->lua().call(m_name, x, &error);
    if (!y) {
        if (!m_failing)
            iotrace::error(m_module->tracer(), error);
        m_failing = true;
        return x;
    }
    m_failing = false;
    return *y;
}

// ---- the input

IoInputBase::IoInputBase(const DescribeInput& record, IoModuleBase* module)
    : IoParameter(record.gid()), m_module(module), m_address(record.ioExternalData())
{
}

IoInputBase::~IoInputBase()
{
    if (isBound())
        destroy();
    dropEventVector();
}

const ulvo::TracePagePtr& IoInputBase::tracer() const
{
    // The method returns a reference, so the empty page has to outlive the call.
    static const ulvo::TracePagePtr none;
    return m_module ? m_module->tracer() : none;
}

void IoInputBase::createEventVector(unsigned capacity)
{
    dropEventVector();
    // Only the limit is set here. While it is 0, queueEvent drops whatever it is given.
    m_vectorCapacity = std::min(capacity, CVectorEvent::kMaxCapacity);
}

void IoInputBase::dropEventVector()
{
    // Events still waiting are released unsent, so whoever wants them delivered has to fire the
    // batch first. Calling this again does no harm, as a null vector is skipped.
    if (m_eventVector)
        CVectorEvent::Release(&m_eventVector, "IoInputBase");
    m_eventVector = nullptr;
    m_vectorCapacity = 0;
}

bool IoInputBase::roomForEvent()
{
    // True promises a vector, not a free place: one already at the batch size may be full, and
    // queueEvent then fires it.
    if (m_eventVector && (m_eventVector->CanAdd() || m_eventVector->MaxCount() >= m_vectorCapacity))
        return true;
    // Made at the first event and grown by doubling up to the batch size: most inputs never hold
    // more than a few events between two sends.
    const unsigned size = m_eventVector ? std::min(m_vectorCapacity, 2 * m_eventVector->MaxCount())
                                        : std::min(m_vectorCapacity, kVectorStart);
    // From a vector of 8 with a batch size of 12, the next one has min(12, 16) = 12 places.
    CVectorEvent* grown = CVectorEvent::Create(size, "IoInputBase");
    // If no larger vector can be had, the old one stays in use; only without either is the event
    // lost.
    if (!grown)
        return m_eventVector != nullptr;
    if (m_eventVector) {
        // Copied in order before the old vector is released, so the oldest event stays first,
        // where batchIsOld looks for it.
        for (unsigned i = 0; i < m_eventVector->Count(); ++i)
            grown->Put((*m_eventVector)[i]);
        CVectorEvent::Release(&m_eventVector, "IoInputBase");
    }
    m_eventVector = grown;
    return true;
}

void IoInputBase::traceUnknownType(bool known)
{
    if (!known)
        iotrace::error(tracer(), QStringLiteral("<GID=%1. %2> Неизвестный тип данных type=%3")
                                     .arg(gid().toString(), describeInput().name())
                                     .arg(static_cast<int>(m_address.type())));
}

double IoInputBase::toAnalog(const char* p)
{
    bool known = true;
    const double v = iodecode::toAnalog(bytes(p), m_address, &known);
    traceUnknownType(known);
    return v;
}

std::uint32_t IoInputBase::toDiscrete(const char* p)
{
    bool known = true;
    const std::uint32_t v = iodecode::toDiscrete(bytes(p), m_address, &known);
    traceUnknownType(known);
    return v;
}

QString IoInputBase::toText(const char* p)
{
    bool known = true;
    const QString v = iodecode::toText(bytes(p), m_address, &known);
    traceUnknownType(known);
    return v;
}

bool IoInputBase::refusalBelowMin() const { return (static_cast<std::int32_t>(describeInput().typeRefusal()) & kRefuseBelowMin) != 0; }
bool IoInputBase::refusalAboveMax() const { return (static_cast<std::int32_t>(describeInput().typeRefusal()) & kRefuseAboveMax) != 0; }

QByteArray IoInputBase::toBuffer(std::uint32_t value, IoExternalData::TypeData type) { return iodecode::toBuffer(value, type); }
QByteArray IoInputBase::toBuffer(float value, IoExternalData::TypeData type) { return iodecode::toBuffer(value, type); }

void IoInputBase::onDataChange(const char* data, int end, int begin, const TimeUlvo& time)
{
    const DescribeInput record = describeInput();
    if (!record.isValid() || !record.isWorking() || !data)
        return;
    // A locked stream is still read and stored, but its state stays Blocked: the refusal checks
    // below are skipped for it.
    StateObject state(record.lockStream() ? StateObject::Blocked : StateObject::Normal);
    m_readingTime = time.value();
    const int offset = m_address.offset();
    const int size = iodecode::fieldSize(m_address);
    // The offset counts from `data`, not from `begin`, so the caller passes a pointer for which
    // data + begin is the first byte present. With begin 100, end 120 and a field of 4 bytes,
    // offsets 100 to 116 are accepted.
    const bool invalid = offset < begin || offset > end - size;
    // Acts only when the verdict changes, so a lasting bad offset gives one message and one
    // Refusal event rather than one for each block.
    if (invalid != m_offsetInvalid) {
        m_offsetInvalid = invalid;
        if (invalid) {
            iotrace::error(tracer(), QStringLiteral("<GID=%1> %2. Смещение данных %3 должно быть в интервале(%4...%5)")
                                         .arg(gid().toString(), record.name())
                                         .arg(offset)
                                         .arg(begin)
                                         .arg(end - size));
            if (state.code() != StateObject::Blocked) {
                state = StateObject(StateObject::Refusal);
                if (record.isAnalog())
                    setValue(0.0f, state, time);
                else if (record.isDiscrete())
                    setValue(std::uint32_t(0), state, time);
                else if (record.isString())
                    setValue(QString(), state, time);
                sendValue(true);
            }
        } else {
            iotrace::info(tracer(), QStringLiteral("<GID=%1> %2. Смещение данных стало корректное")
                                        .arg(gid().toString(), record.name()));
        }
    }
    // While the offset stays bad, each block ends here before a byte of it is read.
    if (m_offsetInvalid)
        return;
    const char* p = data + offset;

    if (record.isAnalog()) {
        // The decoder sees the unscaled number, and the limits and the filter see the scaled one:
        // raw 250 with a scale of 0.5 is judged as 125.
        const double x = decode(toAnalog(p)) * m_scale;
        if (state.code() != StateObject::Blocked) {
            const auto refusal = static_cast<std::int32_t>(record.typeRefusal());
            // The limits themselves count as refused: with a minimum of 4 and its bit set, a value
            // of exactly 4 gives Refusal.
            if (((refusal & kRefuseBelowMin) && x <= static_cast<double>(record.minValue()))
                || ((refusal & kRefuseAboveMax) && x >= static_cast<double>(record.maxValue())))
                state = StateObject(StateObject::Refusal);
        }
        TimeUlvo pointTime = time;
        double pointValue = x;
        bool periodic = false;
        const bool accepted = m_door.accept(pointTime, pointValue, periodic);
        // A changed state, or the forced send that onStarted asks for, gets through even when the
        // filter turns the point down.
        if (!accepted && state.code() == m_lastEvent.state().code() && !m_forceSend) {
            // Nothing new: what waits in the batch leaves once it is old enough.
            if (batchIsOld(m_readingTime))
                fireBatch();
            return;
        }
        m_forceSend = false;
        const float value = static_cast<float>(pointValue);
        // The event the last event now makes, without reading it back through its variant.
        if (setValue(value, state, pointTime))
            queueEvent(analogEvent(pointTime, value, state), periodic);
        else
            sendValue(periodic);
    } else if (record.isDiscrete()) {
        // The way through double loses nothing, since it holds each 32-bit integer exactly. The
        // scale is not applied to discrete values.
        std::uint32_t v = static_cast<std::uint32_t>(decode(static_cast<double>(toDiscrete(p))));
        // The mask keeps the result to one bit, 0 becoming 1 and 1 becoming 0. It comes after the
        // decoder and before the limits, which therefore judge the inverted value.
        if (static_cast<std::int32_t>(record.typeAction()) == kInvertBit && m_address.isTypeBit())
            v = (~v) & 1u;
        if (state.code() != StateObject::Blocked) {
            // Compared as signed, so a controller's -1, held as 4294967295, lies below a minimum
            // of 0. The limits are rounded to integers first.
            const auto sv = static_cast<std::int32_t>(v);
            const auto refusal = static_cast<std::int32_t>(record.typeRefusal());
            if (((refusal & kRefuseBelowMin) && sv <= iodecode::nearest(record.minValue()))
                || ((refusal & kRefuseAboveMax) && sv >= iodecode::nearest(record.maxValue())))
                state = StateObject(StateObject::Refusal);
        }
        const bool periodic = m_door.periodElapsed(time);
        // onStarted leaves the state Unknown, so the first reading counts as a change even when
        // its value is 0.
        const bool changed = v != m_lastEvent.dataDiscrete() || state.code() != m_lastEvent.state().code();
        if (!changed && !periodic && !m_forceSend)
            return;
        m_forceSend = false;
        setValue(v, state, time);
        // A change or an elapsed period sends the batch at once; a value let through by
        // m_forceSend alone may wait in the vector.
        sendValue(changed || periodic);
    } else if (record.isString()) {
        const QString text = toText(p);
        const bool periodic = m_door.periodElapsed(time);
        const bool changed = state.code() != m_lastEvent.state().code() || text != m_lastEvent.dataString();
        if (changed || periodic || m_forceSend) {
            m_forceSend = false;
            setValue(text, state, time);
            sendValue(changed || periodic);
        }
    } else {
        ulvoCritical("IoInputBase::onDataChange") << "Unsupported type describe of input";
    }
}

template <class Value>
void IoInputBase::storeLastEvent(Value value, const StateObject& state, const TimeUlvo& time)
{
    // A number replaces a number in place; a text (which may hold lent bytes) goes with its event.
    if (m_lastEvent.isString()) {
        m_lastEvent = ValueEvent(QVariant(value), time, state);
        return;
    }
    m_lastEvent.setData(value);
    m_lastEvent.setTime(time);
    m_lastEvent.setState(state);
}

bool IoInputBase::setValue(std::uint32_t value, const StateObject& state, const TimeUlvo& time)
{
    // Like the other overloads, this leaves m_lastEvent untouched and returns false when the time
    // runs backwards.
    if (!checkTimeOrder(time))
        return false;
    storeLastEvent(static_cast<unsigned int>(value), state, time);
    return true;
}

bool IoInputBase::setValue(float value, const StateObject& state, const TimeUlvo& time)
{
    if (!checkTimeOrder(time))
        return false;
    storeLastEvent(static_cast<double>(value), state, time);
    return true;
}

bool IoInputBase::setValue(const QString& text, const StateObject& state, const TimeUlvo& time)
{
    if (!checkTimeOrder(time))
        return false;
    m_lastEvent = ValueEvent(QVariant(), time, state);
    m_lastEvent.setData(text);
    return true;
}

void IoInputBase::setState(const StateObject& state, const TimeUlvo& time)
{
    if (!checkTimeOrder(time))
        return;
    m_lastEvent.setState(state);
    m_lastEvent.setTime(time);
}

bool IoInputBase::checkTimeOrder(const TimeUlvo& time)
{
    // Dividing by 10 turns ticks into microseconds and cuts towards zero, so an event up to 9
    // ticks older still passes: -9 / 10 is 0, while -10 / 10 is -1 and is refused. Equal times
    // pass.
    const qint64 step = (time.value() - m_lastEvent.time().value()) / 10;
    if (step >= 0)
        return true;
    const QString format = QStringLiteral("yyyy.MM.dd hh:mm:ss.zzzuuu");
    iotrace::warning(tracer(), QStringLiteral("<%1>. Событие игнорируется из-за нарушения последовательности времени, "
                                              "получил событие за время: <%3>, а последнее событие за время: <%2>, "
                                              "разность: %4")
                                   .arg(describeInput().name(), m_lastEvent.time().toString(format),
                                        time.toString(format),
                                        TimeUlvoSpan(m_lastEvent.time().value() - time.value()).toString()));
    return false;
}

CValueEvent IoInputBase::analogEvent(const TimeUlvo& time, float value, const StateObject& state)
{
    CValueEvent event(time.value(), 0, state.code(), 0);
    event.SetFloat(value);
    return event;
}

CValueEvent IoInputBase::legacyEvent() const
{
    const DescribeInput record = describeInput();
    // All that is not analog is taken as discrete here; sendValue has dealt with strings before it
    // calls this.
    if (record.isAnalog())
        return analogEvent(m_lastEvent.time(), static_cast<float>(m_lastEvent.data().toDouble()), m_lastEvent.state());
    CValueEvent event(m_lastEvent.time().value(), 0, m_lastEvent.state().code(), 0);
    event.m_Value = m_lastEvent.dataDiscrete();
    return event;
}

void IoInputBase::sendValue(bool force)
{
    if (describeInput().isString()) {
        // Texts bypass the vector. Without `force` the text stays in m_lastEvent and nothing is
        // fired.
        if (force && m_pParameter) {
            const CValueEvent event = m_lastEvent.toValueEvent();
            m_pParameter->Fire(&event);
        }
        return;
    }
    queueEvent(legacyEvent(), force);
}

void IoInputBase::queueEvent(const CValueEvent& event, bool force)
{
    if (m_vectorCapacity == 0 || !roomForEvent())
        return;
    // A vector that could not grow leaves as it is, to make room.
    if (!m_eventVector->CanAdd())
        fireBatch();
    *m_eventVector->New() = event;
    // The batch leaves when forced, full or old. Its age is measured at the later of two times,
    // because setState moves the last event's time but not m_readingTime.
    if (force || m_eventVector->Count() >= m_vectorCapacity
        || batchIsOld(std::max<std::int64_t>(m_readingTime, m_lastEvent.time().value())))
        fireBatch();
}

void IoInputBase::fireBatch()
{
    // The vector has to exist here: queueEvent makes sure through roomForEvent, and onDataChange
    // through batchIsOld, which is false without one.
    if (m_pParameter)
        m_pParameter->FireEvent(m_eventVector);
    // Emptied for reuse, which queueEvent counts on after firing a full vector. This happens
    // without a bound parameter too, so the waiting events are then dropped.
    m_eventVector->RefCount() = 0;
}

bool IoInputBase::batchIsOld(std::int64_t now) const
{
    if (!m_eventVector || m_eventVector->Count() == 0)
        return false;
    // Entry 0 is the oldest event waiting, so the age is that of the whole batch.
    return now - static_cast<std::int64_t>(static_cast<LONGLONG>((*m_eventVector)[0].m_Time)) >= kBatchAge;
}

void IoInputBase::onStarted()
{
    m_decoder.reset();
    m_door.reset();
    m_offsetInvalid = false;
    m_forceSend = true;
    const DescribeInput record = describeInput();
    // The record's filter settings hold from the start, not only after its first change.
    if (record.isValid()) {
        m_door.period = static_cast<std::int64_t>(record.periodGeneration()) * kTicksPerSecond;
        m_door.deadband = record.deadbands();
    }
    QVariant zero;
    if (record.isAnalog())
        zero = QVariant(0.0);
    else if (record.isDiscrete())
        zero = QVariant(0u);
    else if (!record.isString())
        ulvoCritical("IoInputBase::onStarted") << "Use unsupported describe type";
    // The zero has the record's own type, so the next reading is compared with like. Stamped with
    // the present time, it also makes checkTimeOrder refuse readings from before the start.
    m_lastEvent = ValueEvent(zero, TimeUlvo::systemTime(), StateObject(StateObject::Unknown));
    if (record.isString())
        m_lastEvent.setData(QString());
    if (m_pParameter)
        m_pParameter->GetLastEvent(&m_writtenValue);
    setOptions(record.options());
}

void IoInputBase::onStoped()
{
    const TimeUlvo now = TimeUlvo::systemTime();
    // If the last event lies later than the clock, it keeps its state and time and is sent again
    // as it stands.
    if (checkTimeOrder(now)) {
        m_lastEvent.setState(StateObject(StateObject::Unknown));
        m_lastEvent.setTime(now);
    }
    // Has to come before dropEventVector, which would discard this event along with those still
    // waiting.
    sendValue(true);
    dropEventVector();
    m_decoder.reset();
    if (describeInput().isOutput())
        m_writtenValue = CValueEvent(now.value(), 0, 0, 0);
    setError(false);
}

bool IoInputBase::applyOptions()
{
    const DescribeInput record = describeInput();
    float scale = 1.0f;
    if (hasOption("scale")) {
        QString text = option("scale");
        // toFloat reads only a decimal point, so "0,1" is turned into "0.1" first.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        scale = text.trimmed().toFloat(&ok);
        if (!ok)
            scale = 0.0f;
    }
    // A relative comparison, at about one part in 100,000: going from 1 to 1.1 gives 10000 > 1 and
    // is taken, while 1 to 1.000001 gives about 0.1 and is ignored. Two zeros give 0 > 0, so
    // nothing is traced again.
    if (std::fabs(scale - m_scale) * 100000.0f > std::min(std::fabs(scale), std::fabs(m_scale))) {
        m_scale = scale;
        iotrace::info(tracer(), QStringLiteral("Для входа <%1> установлена шкала = %2").arg(record.name()).arg(scale));
    }
    if (hasOption("funcDecode")) {
        const QString name = option("funcDecode");
        // The decoder calls into the module's Lua script, so one is made only when that script is
        // loaded and the option names a function.
        if (m_module && m_module->isScriptLoaded() && !name.isEmpty()) {
            m_decoder = std::make_unique<DecodeValueScriptLua>(m_module, name.toLatin1());
            iotrace::warning(tracer(), QStringLiteral("Для входа <%1> установлена функция декодирования значения: %2")
                                           .arg(record.name(), name));
        } else {
            iotrace::error(tracer(), QStringLiteral("Для входа <%1> установлена функция декодирования значения: %2, а в "
                                                    "модуле не определен ключ /scriptDecode (пример /scriptDecode=test.lua)")
                                         .arg(record.name(), name));
            iotrace::error(tracer(), QStringLiteral("Декодирование значения не доступно!"));
        }
    } else {
        m_decoder.reset();
    }
    return true;
}

void IoInputBase::onDescribeChanged()
{
    IoParameter::onDescribeChanged();
    const DescribeInput record = describeInput();
    if (!record.isValid() || !record.isWorking())
        return;
    // The settings are changed in place without a reset of the filter, so a running input carries
    // on from its last event.
    m_door.period = static_cast<std::int64_t>(record.periodGeneration()) * kTicksPerSecond;
    m_door.deadband = record.deadbands();
    // The last event's state shows whether the stream was locked at the last reading. A difference
    // is only traced here; the state itself follows with the next event from onDataChange.
    const bool locked = m_lastEvent.state().code() == StateObject::Blocked;
    if (record.lockStream() != locked)
        iotrace::info(tracer(), record.lockStream() ? QStringLiteral("Вход <%1> заблокирован").arg(record.name())
                                                    : QStringLiteral("Вход <%1> разблокирован").arg(record.name()));
    // The new options are stored first, because applyOptions reads them back through hasOption and
    // option.
    setOptions(record.options());
    applyOptions();
}

void IoInputBase::onValueEvent(CValueEvent* event)
{
    if (!event)
        return;
    // Stored before writeData, which takes no argument, and kept even when the input is not one
    // that writes.
    m_writtenValue = *event;
    const DescribeInput record = describeInput();
    if (record.isValid() && record.isWorking() && (record.isOutput() || takesWrittenValues()))
        writeData();
}
