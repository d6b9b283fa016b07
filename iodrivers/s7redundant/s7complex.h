#pragma once
// IoS7Redundant's controller pair. IoComplex is a redundant (H-system) S7 controller: two CPUs,
// rack 0 and rack 1, each reached through its own communication module (CpuLink). The complex
// reads each CPU's operating mode and master/standby role from the H group information of the
// system status list, reads everything through one of them (the active link: a CPU in a run
// mode, the standby when both are), switches to the other when a read fails, and keeps the list
// of data blocks the active CPU holds. Its modules (s7module.h) exist only while there is an
// active link.
//
// Status codes: 3 working, 1 no link, 0 switched off. A one-second tick (on the time scale)
// checks both links while there is an active one; every 10 s the status is published again and,
// without an active link, the pair is connected again.
//
// Threads: the device thread; every call of the S7 library blocks it for at most the library's
// time-out.
#include "iodrivers/core/iocomplexbase.h"
#include "iodrivers/core/iolists.h"

#include <QSet>
#include <QString>

struct daveInterface;
struct daveConnection;

namespace s7redundant {

struct DataArea;

// Role and operating-mode texts of the trace table; the modes a CPU can be read in.
QString roleText(int role);
QString modeText(int mode);
bool isRunMode(int mode);

// One CPU of the pair and the connection to it.
class CpuLink {
public:
    explicit CpuLink(int rack) : m_rack(rack) {}
    ~CpuLink() { disconnect(); }
    CpuLink(const CpuLink&) = delete;
    CpuLink& operator=(const CpuLink&) = delete;

    // The CPU answers the reachability test, accepts the connection and its state reads.
    bool connect();
    // Ends the connection and forgets role and mode.
    void disconnect();
    // The H group information (system status list 0x71, index 0): this rack's role and mode.
    // False when not connected or when the list does not read.
    bool readCpuState();

    bool isConnected() const { return m_connection != nullptr; }
    daveConnection* connection() const { return m_connection; }
    // "addr=<address> rack=<rack>, slot=<slot>"
    QString text() const;
    const QString& address() const { return m_address; }
    void setAddress(const QString& address) { m_address = address; }
    int rack() const { return m_rack; }
    int role() const { return m_role; }
    int mode() const { return m_mode; }

private:
    QString m_address;
    int m_rack;
    int m_slot = 3;
    int m_socket = -1;
    daveInterface* m_interface = nullptr;
    daveConnection* m_connection = nullptr;
    int m_role = 0;
    quint16 m_mode = 0;
};

class IoComplex : public IoComplexBase {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page);
    ~IoComplex() override;

    IoModuleBase* createModule(const DescribeModule& record) override;
    void fillDiagStates(PropertyDiscreteParameter& property) override;

    // The rack whose link all reads go through, -1 when none. After a failed switch it may name
    // a link that is not connected: reads through it fail at once until the next check.
    int activeRack() const { return m_activeRack; }
    daveConnection* activeConnection() const;
    bool hasDataBlock(int number) const { return number >= 0 && number <= 0xFFFF && m_dataBlocks.contains(static_cast<quint16>(number)); }
    const QSet<quint16>& dataBlocks() const { return m_dataBlocks; }
    // Reads the area's range through the active link; on failure switches to the other CPU and
    // reads once more. When that fails too, everything is dropped only if neither CPU answers
    // for its state (the modules go after the running read has returned); otherwise only this
    // read fails.
    bool readArea(DataArea& area);
    // Makes the other CPU the active one (the current one disconnected); false when it is not
    // connected in a run mode.
    bool swapConnect();

    CpuLink& link(int rack) { return rack == 0 ? m_link0 : m_link1; }
    IoModuleList& modules() { return m_modules; }

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void connectAll();
    void chooseCpu();
    void checkLink(CpuLink& link);
    void readDbList();
    void nameTableRows();
    void updateTable();
    // Both links disconnected, no active link, no table rows, no modules (at once, or on the
    // next turn of the event loop when a module's read is running).
    void dropAll(bool deferModules);
    void createModules();
    void publish(int code);
    bool applyRack(int rack);

    CpuLink m_link0{0};
    CpuLink m_link1{1};
    int m_activeRack = -1;
    QSet<quint16> m_dataBlocks;
    IoModuleList m_modules;
    int m_timerId = 0;
    ulvo::ITraceTable* m_table = nullptr;
};

} // namespace s7redundant
