#pragma once
// IoModule: one Modbus slave node of a complex; IoInput: one coil, discrete input or register
// group of it. The module turns its inputs into poll requests of the complex's reader, one per
// (function, address), reading as many registers as the largest of its inputs needs, and hands
// each answer to the inputs registered there. Outputs are not polled: a value written to one is
// sent to the node (coils with function 5, registers with function 16).
#include "iodrivers/modbuspoll/modbusreader.h"

#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/ioretrymodule.h"

#include <QElapsedTimer>

#include <utility>
#include <vector>

namespace modbuspoll {

class IoComplex;
class IoInput;

class IoModule : public IoRetryModule {
    Q_OBJECT
public:
    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;

    void onModBusMessage(const ModBusMessage& message);
    void registerInput(IoInput* input);
    void unregisterInput(IoInput* input);
    bool hasLiveInput() const;

    int node() const { return m_node; }
    IoComplex* modbusComplex() const;
    // The requests the module holds with the reader, and the answers handed to its inputs (for
    // tests and the benchmark).
    int requestCount() const;
    quint64 answersDelivered() const { return m_answers; }

protected:
    bool applyOptions() override;
    void onInputsCreated() override { m_registered.shrink_to_fit(); }

private:
    // The polled inputs of one function and address; the register map holds them sorted by key
    // (function, then address) and, within a key, in the order registered. One flat array: a map
    // of lists would cost a node and a list per address, for thousands of addresses.
    struct Registered {
        quint32 key; // function << 16 | address
        IoInput* input;
    };
    using Registry = std::vector<Registered>;
    static quint32 keyOf(int function, quint16 address)
    {
        return static_cast<quint32>(function) << 16 | address;
    }
    std::pair<Registry::iterator, Registry::iterator> inputsAt(quint32 key);
    // The same for an answer: the reader answers in the order of its requests, which is the
    // register map's, so the next answer's inputs most often follow the last one's.
    std::pair<Registry::iterator, Registry::iterator> answeredAt(quint32 key);
    static int countOf(Registry::const_iterator begin, Registry::const_iterator end);

    int m_node = 0;
    IoInputList m_inputs;
    Registry m_registered;
    std::size_t m_nextAnswered = 0; // where answeredAt looks first
    quint64 m_answers = 0;
};

class IoInput : public IoInputBase {
public:
    IoInput(const DescribeInput& record, IoModule* module);
    ~IoInput() override;

    // Sends the value last written to the output, or to an input at a holding register or a coil
    // (which the next poll reads back); false when nothing could be sent.
    bool writeData() override;
    bool takesWrittenValues() const override;

    int registerCount() const;
    quint16 registerAddress() const { return m_register; }
    int function() const { return m_function; }
    // 32-bit types arrive as two registers, the lower address holding the high-order half.
    bool isWide() const;

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    IoModule* modbusModule() const { return static_cast<IoModule*>(module()); }

    int m_function = -1;
    IoExternalData m_type;
    quint16 m_register = 0xFFFF;
};

} // namespace modbuspoll
