#pragma once
// IoInputBase: one signal at a fixed place of its module's data block. When the driver has fresh
// bytes for the module it hands the block to every input (onDataChange); the input takes its own
// bytes, decodes them by the data type of its address (iodecode.h), applies its scale and an
// optional Lua decoder of its module ("funcDecode"), marks values outside the record's limits as
// refused, filters analog values (SwingingDoor) and refuses events whose time runs backwards, and
// hands the value events to the data server: analog values in batches of up to 100 events (a
// batch leaves when full, when the period forces it, or once its oldest event lies 100 ms behind
// the reading at hand), discrete and text changes at once.
//
// Outputs also receive the values written to them (onValueEvent, then the driver's writeData);
// toBuffer encodes such a value for the device. So do inputs whose driver can write their place
// (takesWrittenValues): the value is written, and read back with the device's next answer.
//
// Threads: the device thread.
#include "iodrivers/core/ioparameter.h"
#include "iodrivers/core/swingingdoor.h"

#include "core/model/describeinput.h"
#include "core/types/inputexterndata.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "core/types/valueevent.h"
#include "runtime/events/valueevent.h"
#include "tracing/itracepage.h"

#include <QByteArray>

#include <memory>

class IoModuleBase;
class CVectorEvent;

class IoInputBase : public IoParameter {
public:
    class AbstractDecodeValue {
    public:
        virtual ~AbstractDecodeValue() = default;
        virtual double decode(double x) = 0;
    };
    class DecodeValueEmpty final : public AbstractDecodeValue {
    public:
        double decode(double x) override { return x; }
    };
    // The module's function of that name; a missing or failing function leaves x unchanged (the
    // first failure after a success is traced on the module's page).
    class DecodeValueScriptLua final : public AbstractDecodeValue {
    public:
        DecodeValueScriptLua(IoModuleBase* module, const QByteArray& name) : m_module(module), m_name(name) {}
        double decode(double x) override;

    private:
        IoModuleBase* m_module;
        QByteArray m_name;
        bool m_failing = false;
    };

    static constexpr unsigned kVectorCapacity = 100;
    // The places a batch vector starts with; it grows as events wait in it.
    static constexpr unsigned kVectorStart = 4;
    // A batch leaves once its oldest event lies this far (100 ms, in ticks) behind the reading at
    // hand: a device polled every few hundred milliseconds then sends each value with the answer
    // that shows it (without it a changed value waited for the period, seconds), while a fast
    // source still gathers 100 events in a batch.
    static constexpr std::int64_t kBatchAge = 1'000'000;

    IoInputBase(const DescribeInput& record, IoModuleBase* module);
    ~IoInputBase() override;

    // `data` is indexed by absolute offsets of the data area; the bytes from `begin` up to `end`
    // are fresh; `time` is the block's time.
    void onDataChange(const char* data, int end, int begin, const TimeUlvo& time);

    // Outputs: write the value last written to the record to the device; false here.
    virtual bool writeData() { return false; }
    // Whether a value written to this input (not an output) goes to the device as well: a driver
    // whose input sits at a place the device lets it write (a holding register, a coil) answers
    // true, and the device's next reading shows what it took. False here.
    virtual bool takesWrittenValues() const { return false; }

    bool setValue(std::uint32_t value, const StateObject& state, const TimeUlvo& time);
    bool setValue(float value, const StateObject& state, const TimeUlvo& time);
    bool setValue(const QString& text, const StateObject& state, const TimeUlvo& time);
    void setState(const StateObject& state, const TimeUlvo& time);
    void sendValue(bool force);
    bool checkTimeOrder(const TimeUlvo& time);

    double toAnalog(const char* p);
    std::uint32_t toDiscrete(const char* p);
    QString toText(const char* p);
    bool refusalBelowMin() const;
    bool refusalAboveMax() const;

    static QByteArray toBuffer(std::uint32_t value, IoExternalData::TypeData type);
    static QByteArray toBuffer(float value, IoExternalData::TypeData type);

    IoModuleBase* module() const { return m_module; }
    const ulvo::TracePagePtr& tracer() const;
    DescribeInput describeInput() const { return DescribeInput(describe()); }

    const IoExternalData& address() const { return m_address; }
    void setAddress(const IoExternalData& address) { m_address = address; }
    const ValueEvent& lastEvent() const { return m_lastEvent; }
    const CValueEvent& writtenValue() const { return m_writtenValue; }
    float scale() const { return m_scale; }
    bool isOffsetInvalid() const { return m_offsetInvalid; }
    SwingingDoor& door() { return m_door; }
    // Value events leave in batches of up to `capacity` (from the driver's start to the stop):
    // the batch vector is made at the first event and grows with what waits in it.
    void createEventVector(unsigned capacity = kVectorCapacity);
    // The batch vector (null before the first event).
    CVectorEvent* eventVector() const { return m_eventVector; }

    void onDescribeChanged() override;
    void onValueEvent(CValueEvent* event) override;

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    void dropEventVector();
    // The batch vector made or grown for one more event; false when none can be made.
    bool roomForEvent();
    // Whether the batch holds an event kBatchAge or more before `now` (ticks).
    bool batchIsOld(std::int64_t now) const;
    // Hands the batch to the data server and empties it (the batch must exist).
    void fireBatch();
    // The error line of a reading whose address type has no reading (nothing when `known`).
    void traceUnknownType(bool known);
    // The runtime's event of the last event (legacyEvent), and of an analog value.
    CValueEvent legacyEvent() const;
    static CValueEvent analogEvent(const TimeUlvo& time, float value, const StateObject& state);
    // sendValue of `event`, the runtime's event of the last event of a number input.
    void queueEvent(const CValueEvent& event, bool force);
    // The last event becomes (value, state, time).
    template <class Value>
    void storeLastEvent(Value value, const StateObject& state, const TimeUlvo& time);
    double decode(double x) const { return m_decoder ? m_decoder->decode(x) : x; }

    // Ordered so that the small members fill what alignment leaves between the large ones: a
    // station has thousands of inputs.
    IoModuleBase* m_module;
    CVectorEvent* m_eventVector = nullptr;
    // The module's decoder the input names; none (the value unchanged) for most inputs.
    std::unique_ptr<AbstractDecodeValue> m_decoder;
    ValueEvent m_lastEvent;
    SwingingDoor m_door;
    IoExternalData m_address;
    // The time of the reading being handed to the input (ticks; 0 before the first).
    std::int64_t m_readingTime = 0;
    unsigned m_vectorCapacity = 0; // 0: no batches (stopped)
    float m_scale = 1.0f;
    bool m_offsetInvalid = false;
    bool m_forceSend = true;
    CValueEvent m_writtenValue;
};
