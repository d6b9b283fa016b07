#pragma once
// IoComplex: one Modbus link (RTU on a serial line, or TCP) with its nodes as modules. A reader
// thread polls every (node, function, address) that an input needs once per polling period; the
// answers come back to the device thread, where the modules hand them to their inputs. Writes go
// from the device thread straight to the link. Every libmodbus call that reads or writes runs
// under the link mutex.
//
// Status codes of the complex: 3 working, 2 error, 1 no link, 0 switched off. A tick every second
// (following the time scale) reconnects a lost link every 60 s and drops the link when none of the
// polled inputs has had a known value for twice the liveness interval; a complex with nothing to
// poll is never dropped as silent.
#include "iodrivers/modbuspoll/modbusreader.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/meterparameter.h"

#include <QElapsedTimer>
#include <QMutex>

#include <functional>
#include <memory>

typedef struct _modbus modbus_t;

namespace modbuspoll {

class IoComplex : public IoComplexBase {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~IoComplex() override;

    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;

    bool openLink();
    void closeLink();
    void CreateChildren();

    // One read of function 1 to 4 under the link mutex, into `buffer` as ModBusMessage::data
    // holds it; the number of items read, or -1 without a link, for another function or when the
    // node cannot be chosen. `whileWaiting` (when given) runs while the answer is on its way:
    // over TCP once the request is sent, otherwise before the read.
    int read(int node, int function, int address, int count, char* buffer, const std::function<void()>& whileWaiting = {});
    // Function 16 with up to three tries; -1 when every try failed.
    int writeRegisters(int node, int address, int count, const quint16* values);
    // Function 5 with up to three tries.
    int writeCoil(int node, int address, bool on);

    void addRequest(const ModBusRequest& request) { m_reader->addRequest(request); }
    void removeRequest(const ModBusRequest& request) { m_reader->removeRequest(request); }
    ModBusReader* reader() const { return m_reader.get(); }
    int pollingPeriod() const { return m_pollingPeriod; }
    IoModuleList& modules() { return m_modules; }
    bool isLinkOpen() const { return m_link != nullptr && m_connected; }
    bool isTcp() const { return !m_host.isEmpty() && m_tcpPort != 0; }

public slots:
    void readyModBusMessages();

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Chooses the node on the link (false, traced, when libmodbus refuses it). Link mutex held.
    bool chooseNode(int node);
    // Up to three tries of `write`, 100 ms apart, each traced: `done` on success, `failed` with
    // libmodbus's error otherwise. Link mutex held.
    int writeWithRetries(const std::function<int()>& write, const QString& done, const QString& failed);
    void dropLink();
    void bindMeter(MeterParameter& meter, const char* key, const QString& what, bool* result);

    ulvo::ITraceTable* m_table = nullptr;
    int m_timerId = 0;
    QElapsedTimer m_reconnectCheck;
    QElapsedTimer m_moduleCheck;
    QString m_host;
    int m_tcpPort = 0;
    QString m_serialPort;
    int m_baud = 9600;
    int m_dataBits = 8;
    char m_parity = 'N';
    int m_stopBits = 1;
    int m_pollingPeriod = 1000;
    QMutex m_linkMutex;
    modbus_t* m_link = nullptr;
    quint16 m_transaction = 0; // the transaction id of the last TCP read (link mutex)
    bool m_connected = false;
    bool m_delivered = false;
    IoModuleList m_modules;
    std::unique_ptr<ModBusReader> m_reader;
    MeterParameter m_periodMeter;
    MeterParameter m_durationMeter;
};

// The name of a Modbus function code in messages.
QString functionName(int code);

} // namespace modbuspoll
