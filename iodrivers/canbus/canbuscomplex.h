#pragma once
// IoComplex: one network CAN adapter and its bus of frequency converters (the modules). Start-up:
// the adapter is rebooted through its web server, opened 15 s later, and the nodes are brought
// to the configured bus speed in three steps of 10 s; the modules start once a node alive frame
// has been heard. Running, the adapter's error flags and the bus's silence are supervised; an
// error stops the adapter and restarts the whole sequence after a 30-second countdown. Received
// frames are dispatched to the module registered for their node.
//
// Status codes of the complex: 3 working, 1 error, 0 switched off. Waits in seconds follow the
// time scale; the bus timings the nodes see do not.
#include "iodrivers/canbus/canlink.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/meterparameter.h"

#include <QSet>

#include <map>
#include <memory>

namespace canbus {

class IoModule;

class IoComplex : public IoComplexBase {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~IoComplex() override;

    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;

    void startAdapter();
    void stopAdapter();
    void setBusSpeed(int code);

    void registerModule(IoModule* module);
    void unregisterModule(IoModule* module);
    void enqueue(VSCOM::CanMessageRecord* record) { m_writer->enqueue(record); }

    const QSet<quint8>& aliveNodes() const { return m_aliveNodes; }
    bool aliveHeard() const { return m_aliveHeard; }
    bool modulesEnabled() const { return m_modulesEnabled; }
    IoModuleList& modules() { return m_modules; }
    VSCOM::CanDevice& canDevice() { return *m_device; }
    IoModule* moduleOfNode(int node) const;

public slots:
    void canDeviceRebooted();
    void initStep1();
    void initStep2();
    void initStep3();
    void readyMessages();

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Schedules a step of the start-up; a stop or a new start makes the pending ones void.
    void schedule(int milliseconds, void (IoComplex::*step)());
    void writeDirect(uint32_t id);
    void killTimerId(int& id);
    bool statusDue() const;
    void publishStatus(int code);
    void recoverRefusedModules();

    ulvo::ITraceTable* m_table = nullptr;
    uint32_t m_lastFlags = 0;
    int m_supervisionTimer = 0;
    int m_statisticsTimer = 0;
    int m_restartTimer = 0;
    int m_recoveryTimer = 0;
    QSet<quint8> m_aliveNodes;
    std::map<quint8, IoModule*> m_nodes;
    IoModuleList m_modules;
    QString m_port;
    int m_speedCode = 4;
    std::unique_ptr<VSCOM::CanDevice> m_device;
    std::unique_ptr<VSCOM::ToolAlive> m_alive;
    std::unique_ptr<VSCOM::CanMsgReader> m_reader;
    std::unique_ptr<VSCOM::CanMsgWriter> m_writer;
    ulvo::TracePagePtr m_framePage;
    bool m_starting = false;
    unsigned m_generation = 0;
    MeterParameter m_busMeter;
    bool m_hasBusMeter = false;
    int m_restartCount = 0;
    int m_silentSeconds = 0;
    bool m_aliveHeard = false;
    bool m_modulesEnabled = false;
    bool m_forceStatus = false;
};

} // namespace canbus
