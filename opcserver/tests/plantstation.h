#pragma once
// OpcTagServer as a user runs it, for the end-to-end tests: the demonstration's project in the
// test's private folder (station ports free ones), prepared by DemoStation --prepare with the
// plant a Modbus slave of the test (modbus_slave.py, its registers set by the test), and the
// program started on that project in its folder, killed with SIGKILL or stopped with SIGTERM.
// The program's environment is the test's (registry, runtime folder, logs) with the OPC DA port
// and the addresses it listens on.
//
//     PlantStation station;
//     ASSERT_TRUE(station.prepare());            // plant, project, records, settings file
//     ASSERT_TRUE(station.start());
//     station.setRegister(0, 900);               // the plant's holding register 0
//
// Used on the test's thread only.
#include "tests/support/linepeer.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace e2e {

class PlantStation {
public:
    // `listen`: the addresses the program's class object listens on (empty: loopback only).
    explicit PlantStation(const QStringList& listen = {});
    ~PlantStation();
    PlantStation(const PlantStation&) = delete;
    PlantStation& operator=(const PlantStation&) = delete;

    // The plant, the project and its records, the program's settings file; false with the reason
    // in the test's output.
    bool prepare();
    bool setRegister(int address, int value);
    bool setCoil(int address, bool on);

    bool start();
    void kill();
    void stop();
    bool running() const;

    int opcPort() const { return m_opcPort; }
    QString projectFolder() const { return m_project; }
    // The program's log file as Windows-1251 text.
    static QString log();

private:
    QString m_project;
    QStringList m_listen;
    int m_opcPort = 0;
    testsupport::LinePeer m_plant;
    std::unique_ptr<QProcess> m_program;
};

} // namespace e2e
