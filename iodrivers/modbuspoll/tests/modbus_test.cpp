// IoModbusPoll's complex, nodes and registers against real peers: a python3-pymodbus slave over
// TCP and over socat pseudo-terminals (RTU), and a python3 slave that misbehaves. The driver's
// objects are made on the test's thread, which serves them as the device thread would; the
// reader thread polls in the background. Long fixed waits run under ULVO_TIME_SCALE.
#include "iodrivers/modbuspoll/modbuscomplex.h"
#include "iodrivers/modbuspoll/modbusmodule.h"
#include "iodrivers/modbuspoll/modbusplace.h"
#include "iodrivers/core/iodriverentry.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "iodrivers/core/tests/fasterticks.h"
#include "core/plugin/tests/pagerecorder.h"
#include "platform/win/errors.h"
#include "platform/win/serialports.h"
#include "platform/winreg/winreg.h"
#include "tests/support/freeport.h"
#include "tracing/tracer.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <signal.h>
#include <set>
#include <thread>

using namespace modbuspoll;

const char* iodrivers::driverName() { return "IoModbusPoll"; }

namespace {

using testsupport::pumpUntil;

using testsupport::freePort;

bool acceptsConnections(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(200);
}

QString script(const char* name) { return (QString::fromUtf8(MODBUS_TEST_DIR) + QStringLiteral("/")) + QLatin1String(name); }

using drivertest::edit;
using drivertest::find;
using drivertest::FasterTicks;

// One input of the seeded node: its record kind, type text and address.
using drivertest::InputPlan;

class ModbusTest : public drivertest::DriverFixture<IoComplex> {
protected:
    ModbusTest() : DriverFixture("modbuspoll_tests") {}
    void TearDown() override
    {
        m_complex.reset();
        for (auto& p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        m_processes.clear();
        DriverFixture::TearDown();
    }

    QProcess* start(const QStringList& arguments)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral("/usr/bin/python3"), arguments);
        EXPECT_TRUE(p->waitForStarted(30000));
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }
    QProcess* startTcpServer(int port)
    {
        QProcess* p = start({script("modbus_server.py"), QStringLiteral("tcp"), QString::number(port)});
        EXPECT_TRUE(pumpUntil([&] { return acceptsConnections(port); })) << "the pymodbus server did not come up";
        return p;
    }

    // Points a serial port name at `path` through the registry stand-in: no test opens a serial
    // device of the machine it runs on.
    static void mapSerialPort(const char* name, const QByteArray& path)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.constData()), static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
        ASSERT_EQ(serialDevicePath(name), path.toStdString());
    }
    // COM3 leads to a device that does not exist.
    void mapMissingCom3()
    {
        ASSERT_TRUE(m_dir.isValid());
        mapSerialPort("COM3", QFile::encodeName(m_dir.path() + QStringLiteral("/no-such-port")));
    }

    void seed(const QString& source, const char* node, const std::vector<InputPlan>& inputs, int period = 100)
    {
        seedComplex("Modbus", ("/source=\"" + source + "\" /period_polling=" + QString::number(period)).toLatin1().constData());
        seedModule(1, "Узел", [&](CDescribeOfModul& r) { std::snprintf(r.options, sizeof r.options, "/node=%s", node); });
        seedInputs(1, "in", inputs);
    }
    IoModule* node() const { return moduleAt<IoModule>(0); }
    IoInput* input(int i) const { return inputAt<IoModule, IoInput>(0, i); }
    // The current value of input i once its state is known.
    bool known(int i) const
    {
        IoInput* in = input(i);
        return in && in->lastEvent().state().code() == StateObject::Normal;
    }
    double value(int i) const { return input(i)->lastEvent().data().toDouble(); }
    void write(int i, double v, bool analog)
    {
        CValueEvent e(TimeUlvo::systemTime().value(), 0, 1, 0);
        if (analog)
            e.SetFloat(static_cast<float>(v));
        else
            e.m_Value = static_cast<std::uint32_t>(v);
        inmemory::store().fire(inmemory::ObjectKind::Input, CGID_Input(1, 1, static_cast<std::uint16_t>(i + 1)).AsValue(), e);
    }

    std::vector<std::unique_ptr<QProcess>> m_processes;
    QTemporaryDir m_dir;
};

const std::vector<InputPlan> kRegisters = {
    {851, "short", "3:5"},      // 0: 1005
    {851, "float", "3:10"},     // 1: 12.5 (high word first)
    {852, "WORD.3", "3:100"},   // 2: bit 3 of 0x0028
    {852, "word.bit5", "3:100"},// 3: bit 5
    {851, "short", "3:100"},    // 4: 40, the same request
    {852, "DWORD.16", "3:100"}, // 5: bit 0 of register 101 (1101): two registers polled
    {852, "bool", "1:3"},       // 6: coil 3 = 1
    {852, "bool", "2:3"},       // 7: discrete input 3 = 0
    {851, "ushort", "4:7"},     // 8: 2007
    {851, "ushort", "4:100"},   // 9: 2100, apart from 3:100
    {851, "bit2", "3:101"},     // 10: older bit form, rewritten to WORD.2: bit 2 of 1101 = 1
    {853, "ushort", "6:20"},    // 11: output, written with 300.7
    {851, "ushort", "3:20"},    // 12: reads it back
    {854, "bool", "1:4"},       // 13: output coil
    {852, "bool", "1:4"},       // 14: reads it back
    {853, "float", "3:30"},     // 15: output, two registers
    {851, "float", "3:30"},     // 16: reads it back
    {853, "ushort", "4:40"},    // 17: output on a read-only table: refused
    {853, "WORD.3", "3:50"},    // 18: output bit: refused
};

} // namespace

TEST_F(ModbusTest, RegistersCoilsAndWritesOverTcp)
{
    const int port = freePort();
    startTcpServer(port);
    seed(QStringLiteral("127.0.0.1:%1").arg(port), "1", kRegisters);
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(complex->isLinkOpen());
    ASSERT_NE(node(), nullptr);
    EXPECT_EQ(node()->requestCount(), 11) << "one request per function and address; outputs are not polled";
    ASSERT_TRUE(pumpUntil([&] {
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
            if (!known(i))
                return false;
        return true;
    }));
    EXPECT_EQ(value(0), 1005);
    EXPECT_DOUBLE_EQ(value(1), 12.5);
    EXPECT_EQ(input(2)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(input(3)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(value(4), 40);
    EXPECT_EQ(input(5)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(input(6)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(input(7)->lastEvent().dataDiscrete(), 0u);
    EXPECT_EQ(value(8), 2007);
    EXPECT_EQ(value(9), 2100);
    EXPECT_EQ(input(10)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(DescribeInput(find(CGID_Input(1, 1, 11))).extType(), QStringLiteral("WORD.2"));
    // Values reach the data server: discrete at once, analog with the period's batch.
    ASSERT_TRUE(pumpUntil([&] {
        CValueEvent e(0, 0, 0, 0);
        inmemory::store().lastEvent(inmemory::ObjectKind::Input, CGID_Input(1, 1, 2).AsValue(), &e);
        return e.m_State.Code() == 1 && std::bit_cast<float>(e.m_Value) == 12.5f;
    }));

    write(11, 300.7, true);
    write(13, 1, false);
    write(15, 2.5, true);
    write(17, 5, true);
    write(18, 1, true);
    ASSERT_TRUE(pumpUntil([&] { return value(12) == 300 && input(14)->lastEvent().dataDiscrete() == 1u && value(16) == 2.5; }));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("WRITE_MULTIPLE_REGISTERS / 16), node: 1, address: 20, countData: 1, try: 1")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("WRITE_SINGLE_COIL / 05), node: 1, address: 4")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("READ_INPUT_REGISTERS (4) is read-only")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Unsupported data type")));
    // An output whose written event is Unknown sends nothing.
    CValueEvent unknown(TimeUlvo::systemTime().value(), 0, 0, 0);
    unknown.SetFloat(999);
    inmemory::store().fire(inmemory::ObjectKind::Input, CGID_Input(1, 1, 12).AsValue(), unknown);
    ASSERT_TRUE(pumpUntil([] { return pagerecorder::anyLineContains(QStringLiteral("Out event is unknown")); }));
}

// A value written to an input at a holding register or a coil goes to the slave, and the next poll
// reads back what the slave took; an input at a read-only table is never written.
TEST_F(ModbusTest, AValueWrittenToAnInputAtAHoldingRegisterOrACoilIsWrittenAndReadBack)
{
    const int port = freePort();
    startTcpServer(port);
    seed(QStringLiteral("127.0.0.1:%1").arg(port), "1",
         {{851, "short", "3:60"}, {852, "bool", "1:6"}, {851, "ushort", "4:7"}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(complex->isLinkOpen());
    ASSERT_TRUE(pumpUntil([&] { return known(0) && known(1) && known(2); }));
    const double before = value(2);
    write(0, 77, true);
    write(1, 1, false);
    write(2, 5, true);
    ASSERT_TRUE(pumpUntil([&] { return value(0) == 77 && input(1)->lastEvent().dataDiscrete() == 1u; }))
        << "the slave's register and coil read back as written";
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("WRITE_MULTIPLE_REGISTERS / 16), node: 1, address: 60, countData: 1, try: 1")));
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("WRITE_SINGLE_COIL / 05), node: 1, address: 6")));
    EXPECT_FALSE(pagerecorder::anyLineContains(QStringLiteral("address: 7, countData")));
    EXPECT_EQ(value(2), before) << "an input register stays as the slave has it";
}

TEST_F(ModbusTest, NodesOutsideOneTo247AreRefused)
{
    const int port = freePort();
    startTcpServer(port);
    for (const char* bad : {"0", "248", "255", "x"}) {
        pagerecorder::clear();
        seed(QStringLiteral("127.0.0.1:%1").arg(port), bad, {{851, "short", "3:5"}});
        makeComplex();
        ASSERT_NE(node(), nullptr) << bad;
        EXPECT_EQ(node()->moduleStatus(), 1) << bad;
        EXPECT_EQ(node()->inputList()->count(), 0) << bad;
        m_complex.reset();
        for (const CGID_List& list : {CGID_List(CGID_List::GID_ListOfComplex)})
            for (CDescribe* r : inmemory::store().records(list))
                inmemory::store().remove(list, r->idRecord);
    }
}

TEST_F(ModbusTest, SourceTextsChooseTheLink)
{
    mapMissingCom3();
    seed(QStringLiteral("com3 19200 8e1"), "1", {});
    IoComplex* complex = makeComplex();
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("serial port COM3 baud=19200 8E1!")));
    EXPECT_EQ(complex->status(), 1);
    m_complex.reset();
    pagerecorder::clear();
    edit(CGID_Input(1, 0xFF, 0xFFFF), [](CDescribe& d) {
        std::strcpy(static_cast<CDescribeOfComplex&>(d).options, "/source=plc.local:502");
    });
    makeComplex();
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Ключ /source не задан)")));
    EXPECT_TRUE(find(CGID_Input(1, 0xFF, 0xFFFF))->status & CDescribe::StatusError);
}

TEST_F(ModbusTest, DiagnosticTablesNameTheStates)
{
    mapMissingCom3();
    seed(QStringLiteral("com3 19200 8e1"), "1", {});
    IoComplex* complex = makeComplex();
    struct Row {
        unsigned index;
        const char* caption;
        StateObject::Status state;
    };
    PropertyDiscreteParameterDummy table;
    complex->fillDiagStates(table);
    ASSERT_EQ(table.count(), 4u);
    for (const Row& r : {Row{0, "Отключен", StateObject::Emergency}, Row{1, "Нет связи", StateObject::Emergency},
                         Row{2, "Ошибка", StateObject::Emergency}, Row{3, "Работает", StateObject::Normal}}) {
        EXPECT_EQ(table.item(r.index).caption, QString::fromUtf8(r.caption)) << r.index;
        EXPECT_EQ(table.item(r.index).state.code(), StateObject(r.state).code()) << r.index;
    }
}

TEST_F(ModbusTest, AServerKilledAndRestartedIsReadAgain)
{
    const int port = freePort();
    QProcess* server = startTcpServer(port);
    seed(QStringLiteral("127.0.0.1:%1").arg(port), "1", {{851, "short", "3:5"}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return known(0); }));
    ::kill(static_cast<pid_t>(server->processId()), SIGKILL);
    server->waitForFinished(10000);
    // Reads fail: the input is Unknown; then the silent link is dropped.
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 1; }));
    startTcpServer(port);
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && known(0); }));
    EXPECT_EQ(value(0), 1005);
}

TEST_F(ModbusTest, AHostileSlaveLeavesInputsUnknownAndTheTicksGoOn)
{
    const FasterTicks faster(100); // a reconnect check every 600 ms
    for (const char* mode : {"count", "exception", "unit", "garbage", "half", "silence", "tid"}) {
        pagerecorder::clear();
        const int port = freePort();
        QProcess* slave = start({script("hostile_slave.py"), QString::number(port), QString::fromLatin1(mode)});
        ASSERT_TRUE(pumpUntil([&] { return acceptsConnections(port); })) << mode;
        seed(QStringLiteral("127.0.0.1:%1").arg(port), "1", {{851, "short", "3:5"}, {852, "bool", "1:3"}});
        IoComplex* complex = makeComplex();
        ASSERT_TRUE(pumpUntil([] { return pagerecorder::anyLineContains(QStringLiteral("Ошибка чтения по MODBUS")); })) << mode;
        EXPECT_FALSE(known(0)) << mode;
        EXPECT_FALSE(known(1)) << mode;
        // Silent: dropped, then reconnected by the next check, again and again.
        ASSERT_TRUE(pumpUntil([] { return pagerecorder::anyLineContains(QStringLiteral("All modules is status failed")); })) << mode;
        ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3; })) << mode;
        m_complex.reset();
        slave->kill();
        slave->waitForFinished(10000);
        for (CDescribe* r : inmemory::store().records(CGID_List(CGID_List::GID_ListOfComplex)))
            inmemory::store().remove(CGID_List(CGID_List::GID_ListOfComplex), r->idRecord);
    }
}

// A slave that answers a read after the driver stopped waiting for it: the late answer is not
// taken for the next request's (which asks another register), nor does every answer after it
// pass for the request after its own.
TEST_F(ModbusTest, ALateAnswerIsNeverTakenForTheNextRequests)
{
    const int port = freePort();
    start({script("hostile_slave.py"), QString::number(port), QStringLiteral("late")});
    ASSERT_TRUE(pumpUntil([&] { return acceptsConnections(port); }));
    // Two registers apart, each its own read; the slave holds 1000 + the address in each.
    seed(QStringLiteral("127.0.0.1:%1").arg(port), "1", {{851, "ushort", "3:5"}, {851, "ushort", "3:50"}});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return pagerecorder::anyLineContains(QStringLiteral("Ошибка чтения по MODBUS")); }))
        << "the first read did not time out";
    ASSERT_TRUE(pumpUntil([&] { return known(0) && known(1); }));
    // A few more cycles: each register keeps its own value.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(value(0), 1005);
        ASSERT_EQ(value(1), 1050);
    }
}

// Requests of a node at neighbouring addresses go out as one read and are answered each apart; a
// node that refuses the joined read while it answers each alone is read one by one from then on.
TEST_F(ModbusTest, NeighbouringRegistersAreReadInOneRequestUnlessTheNodeRefusesIt)
{
    const std::vector<InputPlan> plan = {
        {851, "ushort", "3:20"}, {851, "ushort", "3:21"}, {851, "float", "3:22"}, // 20-23: one read
        {851, "ushort", "3:25"},                                                 // apart: a gap
        {852, "bool", "1:7"},    {852, "bool", "1:8"},    {852, "bool", "1:9"},  // coils 7-9: one read
        {851, "ushort", "4:21"},                                                 // another table
    };
    // The node that takes at most two items a read refuses both joined reads.
    for (const char* mode : {"counted", "single"}) {
        SCOPED_TRACE(mode);
        const QString log = m_dir.filePath(QStringLiteral("requests-%1.log").arg(QLatin1String(mode)));
        const int port = freePort();
        QProcess* slave = start({script("hostile_slave.py"), QString::number(port), QString::fromLatin1(mode), log});
        ASSERT_TRUE(pumpUntil([&] { return acceptsConnections(port); }));
        seed(QStringLiteral("127.0.0.1:%1").arg(port), "1", plan);
        makeComplex();
        ASSERT_TRUE(pumpUntil([&] {
            for (int i = 0; i < int(plan.size()); ++i)
                if (!known(i))
                    return false;
            return true;
        }));
        EXPECT_EQ(value(0), 1020);
        EXPECT_EQ(value(1), 1021);
        EXPECT_EQ(input(4)->lastEvent().dataDiscrete(), 1u);
        EXPECT_EQ(input(5)->lastEvent().dataDiscrete(), 0u);
        EXPECT_EQ(input(6)->lastEvent().dataDiscrete(), 1u);
        EXPECT_EQ(value(3), 1025);
        EXPECT_EQ(value(7), 1021);
        // Several whole cycles, then the requests the node saw while every input was there: the
        // complex's release takes its inputs away one by one while its reader still polls, so the
        // requests after it read what is left (a shorter joined read, one the node refused before).
        // A joined read whose refusal came late (a slow build) is tried again: the node refuses it
        // each time, so twenty requests after the last joined one come in the end.
        const bool single = std::string(mode) == "single";
        QList<QByteArray> lines;
        ASSERT_TRUE(pumpUntil([&] {
            QFile f(log);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QList<QByteArray> seenSoFar = f.readAll().trimmed().split('\n');
            if (seenSoFar.size() < 40)
                return false;
            int lastJoined = -1;
            for (int i = 0; i < int(seenSoFar.size()); ++i)
                if (seenSoFar[i] == "3 20 4" || seenSoFar[i] == "1 7 3")
                    lastJoined = i;
            if (single && lastJoined >= int(seenSoFar.size()) - 20)
                return false;
            lines = seenSoFar;
            return true;
        }));
        m_complex.reset();
        slave->kill();
        slave->waitForFinished(10000);
        QSet<QByteArray> seen(lines.begin(), lines.end());
        const QList<QByteArray> last = lines.mid(std::max(0, int(lines.size()) - 20));
        if (std::string(mode) == "counted") {
            // The last whole cycles (the first may come before every input is there, on a slow
            // build: its spans are shorter).
            EXPECT_EQ(QSet<QByteArray>(last.begin(), last.end()),
                      (QSet<QByteArray>{"3 20 4", "3 25 1", "1 7 3", "4 21 1"}));
        } else {
            // The joined reads were refused and then no longer asked: each came at least once (more
            // when an answer was late and the read was tried again, as on a slow build), and
            // none among the last whole cycles.
            for (const QByteArray& joined : {QByteArray("3 20 4"), QByteArray("1 7 3")}) {
                EXPECT_GE(lines.count(joined), 1) << joined.constData();
                EXPECT_EQ(last.count(joined), 0) << joined.constData();
            }
            for (const QByteArray& alone : {QByteArray("3 20 1"), QByteArray("3 21 1"), QByteArray("3 22 2"),
                                            QByteArray("1 7 1"), QByteArray("1 8 1"), QByteArray("1 9 1")})
                EXPECT_TRUE(seen.contains(alone)) << alone.constData();
        }
        for (CDescribe* r : inmemory::store().records(CGID_List(CGID_List::GID_ListOfComplex)))
            inmemory::store().remove(CGID_List(CGID_List::GID_ListOfComplex), r->idRecord);
    }
}

TEST_F(ModbusTest, RtuOverAPseudoTerminal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString driverSide = dir.path() + QStringLiteral("/driver");
    const QString slaveSide = dir.path() + QStringLiteral("/slave");
    auto socat = std::make_unique<QProcess>();
    socat->start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + driverSide,
                                           QStringLiteral("pty,raw,echo=0,link=") + slaveSide});
    ASSERT_TRUE(socat->waitForStarted(30000));
    m_processes.push_back(std::move(socat));
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(driverSide) && QFile::exists(slaveSide); }));

    mapSerialPort("COM5", QFile::encodeName(driverSide));

    start({script("modbus_server.py"), QStringLiteral("rtu"), slaveSide, QStringLiteral("19200")});
    seed(QStringLiteral("COM5 19200 8N1"), "1", {{851, "short", "3:5"}, {851, "float", "3:10"}, {852, "bool", "1:3"},
                                                 {853, "ushort", "3:20"}, {851, "ushort", "3:20"},
                                                 {852, "bool", "2:3"}, {851, "ushort", "4:7"}});
    IoComplex* complex = makeComplex();
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Успешно открыл порт COM5 baud=19200 8N1!")));
    ASSERT_TRUE(pumpUntil([&] { return known(0) && known(1) && known(2) && known(5) && known(6); }));
    EXPECT_EQ(value(0), 1005);
    EXPECT_DOUBLE_EQ(value(1), 12.5);
    EXPECT_EQ(value(2), 1) << "coil 3";
    EXPECT_EQ(value(5), 0) << "discrete input 3";
    EXPECT_EQ(value(6), 2007) << "input register 7";
    write(3, 77, true);
    ASSERT_TRUE(pumpUntil([&] { return known(4) && value(4) == 77; }));
    EXPECT_EQ(complex->status(), 3);
}

TEST_F(ModbusTest, AComplexWithNothingToPollIsNeverDroppedAsSilent)
{
    const int port = freePort();
    startTcpServer(port);
    // Only an output: nothing is polled.
    seed(QStringLiteral("127.0.0.1:%1").arg(port), "1", {{853, "ushort", "3:20"}});
    IoComplex* complex = makeComplex();
    ASSERT_EQ(complex->status(), 3);
    EXPECT_EQ(complex->reader()->requestCount(), 0);
    // Several liveness checks and status publications pass (each publication a new time).
    std::set<qint64> publications;
    ASSERT_TRUE(pumpUntil([&] {
        CValueEvent e(0, 0, 0, 0);
        inmemory::store().lastEvent(inmemory::ObjectKind::Input, CGID_Input(1, 0xFF, 0xFFFF).AsValue(), &e);
        publications.insert(e.m_Time);
        return publications.size() >= 4;
    }));
    EXPECT_EQ(complex->status(), 3);
    EXPECT_FALSE(pagerecorder::anyLineContains(QStringLiteral("All modules is status failed")));
}

// A device thread that does not turn while the reader polls finds the latest reading of each
// request, one per request, however many cycles passed; failed reads are still reported. (A
// period of 250 ms: the reader signals after every cycle.)
TEST_F(ModbusTest, ACyclesReadingsAllWaitInReadingOrderWhenItEndsEachSpanWithItsReadsTime)
{
    const int port = freePort();
    startTcpServer(port);
    // Two joined reads (holding registers 5-6, input registers 7-8), the first cycle a polling
    // period after the start: the device thread does not turn here, so what the first cycle read
    // waits untaken.
    seed(QStringLiteral("127.0.0.1:%1").arg(port), "1",
         {{851, "short", "3:5"}, {851, "short", "3:6"}, {851, "ushort", "4:7"}, {851, "ushort", "4:8"}}, 3000);
    IoComplex* complex = makeComplex();
    ModBusReader* reader = complex->reader();
    ASSERT_EQ(reader->requestCount(), 4);
    ASSERT_EQ(reader->cycles(), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (reader->cycles() < 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(reader->cycles(), 1u);
    // The answers of the cycle's last read wait with the others once the cycle has ended, in the
    // order read, each decoded as its register holds it.
    const QVector<ModBusMessage> waiting = reader->takeMessages();
    ASSERT_EQ(waiting.size(), 4);
    const struct {
        int function;
        int address;
        int value;
    } expected[] = {{3, 5, 1005}, {3, 6, 1006}, {4, 7, 2007}, {4, 8, 2008}};
    for (int i = 0; i < 4; ++i) {
        const ModBusMessage& m = waiting[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(m.ok);
        EXPECT_EQ(m.function, expected[i].function);
        EXPECT_EQ(m.address, expected[i].address);
        ASSERT_EQ(m.data.size(), 2u);
        EXPECT_EQ(quint8(m.data[0]) | quint8(m.data[1]) << 8, expected[i].value);
    }
    // One read, one time; the second read's after the first's.
    EXPECT_EQ(waiting[0].time.value(), waiting[1].time.value());
    EXPECT_EQ(waiting[2].time.value(), waiting[3].time.value());
    EXPECT_GE(waiting[2].time.value(), waiting[0].time.value());
    // Served now, the inputs show them.
    ASSERT_TRUE(pumpUntil([&] { return known(0) && known(1) && known(2) && known(3); }));
    EXPECT_EQ(value(0), 1005);
    EXPECT_EQ(value(3), 2008);
}

TEST_F(ModbusTest, AHeldDeviceThreadFindsOnlyTheLatestReadingOfEachRequest)
{
    const int port = freePort();
    QProcess* server = startTcpServer(port);
    seed(QStringLiteral("127.0.0.1:%1").arg(port), "1", {{851, "short", "3:5"}, {851, "short", "3:6"}, {851, "ushort", "4:7"}}, 250);
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return known(0) && known(1) && known(2); }));
    ModBusReader* reader = complex->reader();
    ASSERT_EQ(reader->requestCount(), 3);
    // Holds this (the device) thread until `cycles` more cycles have ended.
    const auto holdFor = [&](quint64 cycles) {
        const quint64 target = reader->cycles() + cycles;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (reader->cycles() < target && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return reader->cycles() >= target;
    };

    ASSERT_TRUE(holdFor(3));
    // Every reading waiting was made after `since`: cycle n + 2 starts after cycle n + 1 ends.
    const TimeUlvo since = TimeUlvo::systemTime();
    ASSERT_TRUE(holdFor(2));
    EXPECT_LE(reader->waitingMessages(), 3);
    QVector<ModBusMessage> waiting = reader->takeMessages();
    ASSERT_EQ(waiting.size(), 3);
    std::set<int> addresses;
    for (const ModBusMessage& m : waiting) {
        EXPECT_TRUE(m.ok) << m.address;
        EXPECT_GE(m.time.value(), since.value()) << m.address;
        addresses.insert(m.function * 100000 + m.address);
    }
    EXPECT_EQ(addresses, (std::set<int>{300005, 300006, 400007}));

    // The link goes: each request's failure waits, once, and reaches the inputs.
    pagerecorder::clear();
    ::kill(static_cast<pid_t>(server->processId()), SIGKILL);
    server->waitForFinished(10000);
    ASSERT_TRUE(holdFor(3));
    waiting = reader->takeMessages();
    ASSERT_EQ(waiting.size(), 3);
    for (const ModBusMessage& m : waiting) {
        EXPECT_FALSE(m.ok) << m.address;
        node()->onModBusMessage(m);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(known(i)) << i;
    EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Ошибка чтения по MODBUS")));
}

// The one reading of an input's address, which the driver polls by and the web server's writes
// are checked by: only coils and holding registers take a written value, and an address the
// driver refuses (beyond 65535, another function, another form) takes none.
TEST(ModbusPlaceTest, AnAddressNamesItsFunctionAndWhetherItTakesAWrittenValue)
{
    const struct {
        const char* address;
        int function, number;
        bool written;
    } cases[] = {
        {"1:0", 1, 0, true},          {"3:40001", 3, 40001, true}, {" 3:7 ", 3, 7, true},
        {"2:5", 2, 5, false},         {"4:65535", 4, 65535, false}, {"6:12", 6, 12, false},
        {"3:65536", -1, -1, false},   {"3:123456", -1, -1, false}, {"5:1", -1, -1, false},
        {"3:", -1, -1, false},        {"3-1", -1, -1, false},      {"", -1, -1, false},
        {"0:1", -1, -1, false},       {"W3:1", -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const modbuspoll::Place place = modbuspoll::placeOf(QString::fromLatin1(c.address));
        EXPECT_EQ(place.isValid(), c.function > 0);
        EXPECT_EQ(place.function, c.function);
        EXPECT_EQ(place.address, c.number);
        EXPECT_EQ(place.takesWrittenValues(), c.written);
    }
}
