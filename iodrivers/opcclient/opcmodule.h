#pragma once
// IoModule: one OPC group of a connected server; IoInput: one OPC item (tag) of it.
//
// The module reads all its input items from the server's cache at its polling period (one
// synchronous call) and hands each value to its input, which decodes the VARIANT's bytes with the
// framework's input machinery; outputs are written item by item when the data server sets a new
// output value (the VARIANT made by ConverterValue, VT_BOOL for bit addresses).
//
// Status codes: 2 working, 1 failed (options refused, group refused or the last read failed),
// 0 stopped. Refused options give status 1 and no group. A failed read sets every input Unknown
// and status 1; the module tries again each period (a trace line at most every 10 s) and returns
// to 2 with the first read that succeeds.
//
// Threads: the device thread (the COM apartment of the complex).
#include "iodrivers/opcclient/opclayer.h"

#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/iomodulebase.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace opcclient {

class IoComplex;

class IoModule : public IoModuleBase {
    Q_OBJECT
public:
    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;

    COPCGroup* group() const { return m_group.get(); }
    int moduleStatus() const { return m_status; }
    int pollingPeriod() const { return m_pollingPeriod; }
    qint64 readDuration() const { return m_readDuration; }
    quint64 readsDone() const { return m_reads; }

public slots:
    void checkStatus();
    void readData();
    void writeData();

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    IoComplex* opcComplex() const;
    void publish();
    void readFailed(const QString& message);

    ulvo::ITraceTable* m_traceTable = nullptr;
    int m_status = 0;
    IoInputList m_inputs;
    std::unique_ptr<COPCGroup> m_group;
    QTimer m_readTimer;
    QTimer m_writeTimer;
    QTimer m_statusTimer;
    QElapsedTimer m_readClock;
    qint64 m_readDuration = 0;
    QElapsedTimer m_writeClock;
    qint64 m_writeDuration = 0;
    int m_pollingPeriod = 0;
    QElapsedTimer m_failTrace;
    quint64 m_reads = 0;
};

class IoInput : public IoInputBase {
public:
    IoInput(const DescribeInput& record, IoModule* module);
    ~IoInput() override;

    bool writeData() override;
    // A value that arrived at `time` (values carry the local time of their arrival, not the
    // server's time stamp).
    void onOpcDataChange(const OpcItemValue& value, const TimeUlvo& time);
    // State and value sent at once.
    void sendState(const StateObject& state, const TimeUlvo& time);
    void sendUnknown(const TimeUlvo& time) { sendState(StateObject(StateObject::Unknown), time); }

    COPCItem* item() const { return m_item.get(); }

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    IoModule* opcModule() const { return static_cast<IoModule*>(module()); }

    std::unique_ptr<COPCItem> m_item;
    QString m_typeText; // the type text the address was last parsed from
};

} // namespace opcclient
