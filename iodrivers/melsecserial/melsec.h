#pragma once
// IoMelsecSerial's driver objects: IoComplex is one serial port with its line settings and
// polling period; IoModule one controller station on that line; IoInput one data register of
// that station. The module keeps an index from register number to its inputs and asks the
// complex's link (MelsecReader) for one request per register; the link's values come back on the
// device thread and the module hands each to the inputs of its register. Read only.
//
// Status codes: complex 3 working, 1 no link, 0 switched off; module 2 working, 1 failed, 0
// switched off. Both tick every second (on the time scale): a failed complex or module is
// rebuilt at most every 60 s and an unchanged status is republished every 10 s.
#include "iodrivers/melsecserial/melsecreader.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/ioretrymodule.h"

#include <QElapsedTimer>
#include <QHash>

#include <memory>

namespace melsec {

class IoInput;

class IoComplex : public IoComplexBase {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~IoComplex() override;

    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;

    void addRequest(const MelsecRequest& request) { m_reader->addRequest(request); }
    void removeRequest(const MelsecRequest& request) { m_reader->removeRequest(request); }
    MelsecReader* reader() const { return m_reader.get(); }
    IoModuleList& modules() { return m_modules; }

    const QString& portName() const { return m_portName; }
    int baudRate() const { return m_baud; }
    int dataBits() const { return m_dataBits; }
    int parity() const { return m_parity; } // 0 none, 2 even, 3 odd
    int stopBits() const { return m_stopBits; }
    int pollingPeriod() const { return m_pollingPeriod; }

public slots:
    void readyMelsecMessages();
    void onSerialPortError(int code);

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void rebuildModules();

    ulvo::ITraceTable* m_table = nullptr;
    int m_timerId = 0;
    QElapsedTimer m_lastRestart;
    QString m_portName;
    int m_baud = 9600;
    int m_dataBits = 8;
    int m_parity = 0;
    int m_stopBits = 1;
    int m_pollingPeriod = 0;
    IoModuleList m_modules;
    std::unique_ptr<MelsecReader> m_reader;
};

class IoModule : public IoRetryModule {
    Q_OBJECT
public:
    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;

    void addInput(IoInput* input);
    void removeInput(IoInput* input);
    void onMessage(const MelsecMessage& message);

    int station() const { return m_station; }
    IoComplex* melsecComplex() const { return static_cast<IoComplex*>(complex()); }
    // The registers the module asks the link for (tests).
    int requestCount() const { return m_index.size(); }

protected:
    bool applyOptions() override;

private:
    int m_station = 0;
    IoInputList m_inputs;
    QHash<quint16, QList<IoInput*>> m_index;
};

class IoInput : public IoInputBase {
public:
    IoInput(const DescribeInput& record, IoModule* module);
    ~IoInput() override;

    char letter() const { return m_letter; }
    quint16 number() const { return m_number; }
    bool isBool() const { return m_type.type() == IoExternalData::Bool; }

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    IoModule* melsecModule() const { return static_cast<IoModule*>(module()); }

    IoExternalData m_type;
    char m_letter = 127;
    quint16 m_number = 65535;
};

} // namespace melsec
