#pragma once
// IoComplex: one OPC server on one host. The start reads the two options ("source_ip",
// "opc_server"), finds the server's class among the host's OPC DA 2.0 servers, connects and
// builds one module (an OPC group) per module record. Every second the server's status is asked:
// a failed call or a state other than running disconnects (modules destroyed) and publishes 1;
// while at 1 the complex connects again every 31 ticks (the options read again first).
//
// Status codes: 3 working, 1 failed, 0 stopped; a change is published at once, an unchanged code
// every 10 s. The tick and the republication follow the time scale.
//
// Threads: the device thread, which is the COM apartment of every OPC object of the complex.
#include "iodrivers/opcclient/opclayer.h"

#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iolists.h"

#include <QTimer>

#include <memory>

namespace opcclient {

class IoComplex : public IoComplexBase {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~IoComplex() override;

    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;

    bool connectToServerOPC();
    bool findServerOPC(const CATID& category);
    void disconnectFromServerOPC();

    COPCServer* opcServer() const { return m_opcServer.get(); }
    IoModuleList& modules() { return m_modules; }
    int reconnectCount() const { return m_reconnectCount; }
    const QString& hostName() const { return m_hostName; }
    const QString& serverName() const { return m_serverName; }
    const CLSID& serverClassId() const { return m_serverClassId; }

public slots:
    void checkStatus();

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    void refuse(const QString& message);
    void publish(int code);

    QTimer m_statusTimer;
    int m_reconnectCount = 0;
    IoModuleList m_modules;
    QString m_hostName;
    QString m_serverName;
    CLSID m_serverClassId{};
    std::unique_ptr<COPCHost> m_opcHost;
    std::unique_ptr<COPCServer> m_opcServer;
};

} // namespace opcclient
