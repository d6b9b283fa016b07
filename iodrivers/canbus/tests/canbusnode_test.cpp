// IoCanBusNode's complex, nodes and signals on the in-memory data server, against the simulated
// bus (canbus_sim.py) and a python3 web server standing for the adapter's. The driver's objects
// live on the test's thread, which serves them as the device thread would. The start-up's waits
// in seconds run under ULVO_TIME_SCALE.
#include "iodrivers/canbus/canbuscomplex.h"
#include "iodrivers/canbus/canbusmodule.h"
#include "iodrivers/core/iodriverentry.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "core/plugin/tests/pagerecorder.h"
#include "tracing/tracer.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace canbus;

// Gives the same name as the driver's own entry point.
const char* iodrivers::driverName() { return "IoCanBusNode"; }

namespace {

using testsupport::pumpUntil;

using drivertest::traced;

// A python3 peer whose standard output lines are collected while the test's thread pumps events.
class Peer {
public:
    // Python's error output is forwarded to the test's own, so a failing script shows its
    // traceback there.
    explicit Peer(const QStringList& arguments)
    {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(QStringLiteral("/usr/bin/python3"), arguments);
        EXPECT_TRUE(m_p.waitForStarted(30000));
    }
    ~Peer() { kill(); }
    // Waits for the process to end, so a test can rely on the peer being gone afterwards. A second
    // call, such as the destructor's after a test killed the bus, does nothing.
    void kill()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(10000);
        }
    }
    void read()
    {
        // Takes complete lines; an unfinished one stays in the process buffer for the next call.
        while (m_p.canReadLine())
            lines << QString::fromUtf8(m_p.readLine()).trimmed();
    }
    // The first line starting with `prefix` (waiting for it), or an empty text.
    QString line(const QString& prefix)
    {
        // The search starts from the first line collected, so a line that came earlier answers at
        // once. While it waits, the pump keeps the driver's objects running on this same thread.
        QString found;
        pumpUntil([&] {
            m_p.waitForReadyRead(1);
            read();
            for (const QString& l : lines)
                if (l.startsWith(prefix)) {
                    found = l;
                    return true;
                }
            return false;
        });
        return found;
    }
    void command(const QString& text)
    {
        m_p.write((text + QLatin1Char('\n')).toUtf8());
        m_p.waitForBytesWritten(10000);
        // The peer confirms with "ok" and the command's first word, so "node 5 1" waits for "ok
        // node".
        line(QStringLiteral("ok ") + text.section(QLatin1Char(' '), 0, 0));
    }
    // Every line so far (read without waiting).
    QStringList all()
    {
        m_p.waitForReadyRead(1);
        read();
        return lines;
    }

    QStringList lines;

private:
    QProcess m_p;
};

QString script(const char* name) { return (QString::fromUtf8(CANBUS_TEST_DIR) + QStringLiteral("/")) + QLatin1String(name); }

using drivertest::edit;
using drivertest::find;
using drivertest::kEnable;

// The texts are borrowed pointers, so they must live until seed has copied them into the records.
struct SignalPlan {
    int kind; // 851 analog input, 852 discrete input
    const char* type;
    const char* address;
    const char* options;
};

class CanBusNodeTest : public drivertest::DriverFixture<IoComplex> {
protected:
    CanBusNodeTest() : DriverFixture("canbusnode_tests") {}
    void TearDown() override
    {
        // The complex goes first, while its peers still answer, and the base fixture last, after
        // everything that was using its data server.
        m_complex.reset();
        m_bus.reset();
        m_web.reset();
        DriverFixture::TearDown();
    }

    // Writes the complex, one module and its inputs as records; the driver's objects appear later,
    // with makeComplex. Inputs are numbered from 1, so the first plan becomes CGID_Input(1, 1, 1).
    void seed(const QString& options, const char* moduleOptions, const std::vector<SignalPlan>& signals_)
    {
        seedComplex("CAN", options.toLatin1().constData());
        seedModule(1, "ПЧ", [&](CDescribeOfModul& r) {
            std::snprintf(r.options, sizeof r.options, "%s", moduleOptions);
            // The module's options get this value as /period_polling=250 when they name no period
            // themselves.
            r.pooling = 250;
        });
        std::uint16_t n = 1;
        for (const SignalPlan& plan : signals_)
            seedInput(1, n++, "sig", EInterface(plan.kind), [&](CDescribeOfInput& r) {
                std::strncpy(r.extType, plan.type, sizeof r.extType - 1);
                r.SetExtAddress(plan.address);
                std::strncpy(r.options, plan.options, sizeof r.options - 1);
                r.periodGeneration = 1;
                r.deadbands = 0;
            });
    }
    // The simulated bus and the web server on port 80, both on a loopback address of this
    // process's own, so that other programs' port 80 stays out of the way.
    static QString host() { return QStringLiteral("127.77.%1.1").arg(getpid() % 200 + 1); }
    // Must run before seed, because the returned options contain the port that the simulated bus
    // reports. It returns once both peers are listening, so the driver can connect at once.
    QString startPeers(bool silentWeb = false)
    {
        m_bus = std::make_unique<Peer>(QStringList{script("canbus_sim.py"), host()});
        // Cuts the five characters of "port " and keeps the number.
        const QString port = m_bus->line(QStringLiteral("port ")).mid(5);
        QStringList web{script("web_peer.py"), host()};
        if (silentWeb)
            web << QStringLiteral("silent");
        m_web = std::make_unique<Peer>(web);
        EXPECT_EQ(m_web->line(QStringLiteral("listening")), QStringLiteral("listening"));
        return QStringLiteral("/port=%1:%2 /speed=125").arg(host(), port);
    }
    IoModule* module() const
    {
        // Null until the complex has created its module, so wait conditions can call it early.
        return m_complex && m_complex->modules().count() ? static_cast<IoModule*>(m_complex->modules().objects()[0]) : nullptr;
    }
    // The index counts from 0 while the records count from 1: input(6) is CGID_Input(1, 1, 7).
    // Refused inputs keep their place in the list.
    IoInput* input(int i) const
    {
        IoModule* m = module();
        return m && i < m->inputList()->count() ? static_cast<IoInput*>(m->inputList()->objects()[i]) : nullptr;
    }
    // False while the input doesn't exist yet or its last event isn't normal, which makes it
    // usable as a wait condition.
    bool known(int i) const
    {
        IoInput* in = input(i);
        return in && in->lastEvent().state().code() == StateObject::Normal;
    }

    std::unique_ptr<Peer> m_bus;
    std::unique_ptr<Peer> m_web;
};

} // namespace

TEST_F(CanBusNodeTest, BadComplexOptionsStopTheStartWithTheirMessage)
{
    struct Case {
        const char* options;
        const char* message;
    };
    for (const Case& c : {Case{"/speed=125", "Порт CANBUS не определён (пример: /port=COM1 или /port="},
                          Case{"/port=127.0.0.1:1", "Скорость CANBUS не определёна (пример: /speed=1000)"},
                          Case{"/port=127.0.0.1:1 /speed=10", "Некорректрое значение скорости CANBUS. Допустимые значение: "
                                                              "1000,800,500,250,125,100,50,20"}}) {
        SCOPED_TRACE(c.options);
        // The data server is rebuilt for each case and the trace emptied, so records or messages
        // of the previous case can't satisfy this one.
        KindsTest::TearDown();
        KindsTest::SetUp();
        pagerecorder::clear();
        seed(QString::fromLatin1(c.options), "/node=5", {});
        IoComplex* complex = makeComplex();
        // In these tests, status 1 is a complex in error, 3 a working bus and 0 a stopped complex.
        EXPECT_EQ(complex->status(), 1);
        EXPECT_TRUE(traced(c.message));
        // Without a trace about the web server, the start ended before it tried the adapter.
        EXPECT_FALSE(traced("HttpGate"));
        // The complex is released before the next round tears down the data server beneath it.
        m_complex.reset();
    }
}

TEST_F(CanBusNodeTest, UnreachableWebServerCountsDownAndTriesAgain)
{
    // Nothing listens on port 80 of the test's loopback address.
    seed(QStringLiteral("/port=%1:2001 /speed=125").arg(host()), "/node=5", {});
    IoComplex* complex = makeComplex();
    // Looked up without pumping, so the failure has to be reported by the time makeComplex
    // returns.
    EXPECT_TRUE(traced(QStringLiteral("Ошибка подключения к HttpGate device NetCan110 (http://%1).").arg(host()).toUtf8().constData()));
    EXPECT_TRUE(traced("Ключ /gidBusMeter не определен! (Пример: /gidBusMeter=12.34). Измерение загрузки шины CANBUS отключено!"));
    EXPECT_EQ(complex->status(), 1);
    EXPECT_FALSE(complex->canDevice().isOpen());
    // Waiting for the restart message first means the whole countdown, from 30 to 5 in steps of
    // five, must already be in the trace.
    ASSERT_TRUE(pumpUntil([] { return traced("Активировал перезапуск CANBUS после ошибки."); }));
    for (int seconds : {30, 25, 20, 15, 10, 5})
        EXPECT_TRUE(traced(QStringLiteral("До перезапуска CANBUS после ошибки осталось %1 сек.").arg(seconds).toUtf8().constData()));
    EXPECT_GE(pagerecorder::lines().size(), 1);
}

TEST_F(CanBusNodeTest, NoAliveFramesAbortTheStart)
{
    // The simulated bus starts without nodes, so the adapter opens but no alive frame comes.
    const QString options = startPeers();
    seed(options, "/node=5", {{851, "INT", "300", ""}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([] { return traced("Инициализация CANBUS прервана. AliveMessage от модулей не поступают."); }));
    EXPECT_EQ(complex->status(), 1);
    EXPECT_FALSE(complex->canDevice().isOpen());
    EXPECT_FALSE(complex->modulesEnabled());
    // The nodes were told 50 kbit/s, the configured speed, and 50 kbit/s again on the way out.
    ASSERT_TRUE(pumpUntil([&] { return m_bus->all().filter(QStringLiteral("speed ")).size() >= 3; }));
    const QStringList speeds = m_bus->all().filter(QStringLiteral("speed "));
    // These are the adapter's speed codes: 50 kbit/s is code 2 and 125 kbit/s is code 4.
    EXPECT_EQ(speeds.mid(0, 3), (QStringList{"speed 2", "speed 4", "speed 2"}));
    ASSERT_TRUE(pumpUntil([] { return traced("До перезапуска CANBUS после ошибки осталось 30 сек."); }));
    // The node comes: the restart after the countdown runs its whole start-up and works.
    m_bus->command(QStringLiteral("node 5 1"));
    ASSERT_TRUE(pumpUntil([] { return traced("Активировал перезапуск CANBUS после ошибки."); }));
    // The same complex object recovers by itself; the test changes nothing but the bus.
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3; }));
    EXPECT_TRUE(complex->canDevice().isOpen());
}

TEST_F(CanBusNodeTest, StartsReadsSignalsAndFailsWhenTheBusDies)
{
    const QString options = startPeers();
    m_bus->command(QStringLiteral("node 5 1"));
    // 0x10000 - 1234 is 64302, which read as a signed 16-bit number is -1234.
    m_bus->command(QStringLiteral("value 5 300 %1").arg(0x10000 - 1234));
    // 0x2080 has just bits 13 and 7 set, so the three discrete inputs below expect 1, 1 and 0.
    m_bus->command(QStringLiteral("value 5 301 %1").arg(0x2080));
    seed(options, "/node=5 /period_polling=100",
         {{851, "INT", "300", ""},           // 0: -1234
          {852, "word.bit13", "301", ""},    // 1: bit 13 of 0x2080
          {852, "WORD.7", "301", ""},        // 2: bit 7, the same channel
          {852, "WORD.1", "", "/id=301"},    // 3: address from the option id
          {851, "INT", "65535", ""}});       // 4: refused
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3; }));
    // The start-up's steps, in order.
    {
        // The position moves only forward, so the steps must appear in this order. A missing step
        // runs it to the end, and the later steps then fail too.
        int at = 0;
        const QList<pagerecorder::Line> lines = pagerecorder::lines();
        for (const char* step : {"Послал команду 'reboot'.", "Ожидание перезапуска device NetCan110 15 секунд...",
                                 "NetCan device перезапущен.", "CANBUS device открыто.", "Инициализация CANBUS. Шаг 1/3",
                                 "Инициализация CANBUS. Шаг 2/3", "Инициализация CANBUS. Шаг 3/3",
                                 "Инициализация CANBUS окончена."}) {
            while (at < lines.size() && !lines[at].text.contains(QString::fromUtf8(step)))
                ++at;
            EXPECT_LT(at, lines.size()) << step;
        }
    }
    // The reboot request, with its Host line.
    EXPECT_EQ(QByteArray::fromHex(m_web->line(QStringLiteral("request ")).mid(8).toLatin1()),
              QByteArray("GET /form/data?reboot=1 HTTP/1.1\r\nHost: ") + host().toLatin1() + "\r\n\r\n");
    ASSERT_NE(module(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return known(0) && known(1) && known(2) && known(3); }));
    EXPECT_EQ(module()->moduleStatus(), 2);
    EXPECT_EQ(input(0)->lastEvent().data().toDouble(), -1234);
    EXPECT_EQ(input(1)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(input(2)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(input(3)->lastEvent().dataDiscrete(), 0u);
    // The start rewrites older notation in the record itself: "word.bit13" becomes "WORD.13", and
    // the address given as /id=301 moves to the address field.
    EXPECT_EQ(DescribeInput(find(CGID_Input(1, 1, 2))).extType(), QStringLiteral("WORD.13"));
    EXPECT_EQ(DescribeInput(find(CGID_Input(1, 1, 4))).extAddress(), QStringLiteral("301"));
    EXPECT_TRUE(traced("Некорректный адрес параметра узла CANBUS. Допустимое значение: от 1 до 65534."));
    // Two addresses, two channels; the first input's frames came in order.
    EXPECT_EQ(module()->channelOf(300), 0);
    // Inputs 1, 2 and 3 read address 301 and share one channel, since a channel belongs to an
    // address and not to an input.
    EXPECT_EQ(module()->channelOf(301), 1);
    // Picks the stop, request and start frames of node 5. For example, channelRequestId(0, 5) is
    // 0xE0005 shifted left by 7, which is 07000280.
    QStringList frames = m_bus->all().filter(QRegularExpression(QStringLiteral("^frame 0[567]0.02")));
    ASSERT_GE(frames.size(), 3);
    EXPECT_TRUE(frames[0].startsWith(QLatin1String("frame 05010280 0")));
    // In the payload, 0192 is the period word, 100 ms * 4 + 2 = 402, and 012c is the address 300.
    EXPECT_EQ(frames[1], QStringLiteral("frame 07000280 8 430192000000012c"));
    EXPECT_TRUE(frames[2].startsWith(QLatin1String("frame 06010280 0")));

    // The bus goes silent: the complex fails, closes the adapter and counts down.
    m_bus->kill();
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 1; }));
    EXPECT_TRUE(traced("Данные с NetCan device не поступают в течении 20 секунд."));
    EXPECT_FALSE(complex->canDevice().isOpen());
    EXPECT_FALSE(complex->modulesEnabled());
    // Module status 0 goes with a complex that is down; a node that is merely silent on a working
    // bus gives 1, and a working node 2.
    EXPECT_EQ(module()->moduleStatus(), 0);
    ASSERT_TRUE(pumpUntil([] { return traced("До перезапуска CANBUS после ошибки осталось 30 сек."); }));
}

TEST_F(CanBusNodeTest, SerialPortSkipsTheRebootAndIsRefused)
{
    seed(QStringLiteral("/port=COM1 /speed=125 /gidBusMeter=99.99"), "/node=5", {});
    IoComplex* complex = makeComplex();
    // A bad bus meter costs only the load measurement; the start goes on and reaches the open
    // below.
    EXPECT_TRUE(traced("Параметр <99.99> должен быть аналоговым параметром. Измерение загрузки шины CANBUS отключено!"));
    // A serial port has no web server to reboot, so that step leaves no trace.
    EXPECT_FALSE(traced("HttpGate"));
    EXPECT_TRUE(traced("Ошибка открытия CANBUS port=COM1. Error<"));
    EXPECT_EQ(complex->status(), 1);
}

TEST_F(CanBusNodeTest, StopDuringTheRebootWaitOpensNothing)
{
    const QString options = startPeers();
    seed(options, "/node=5", {});
    IoComplex* complex = makeComplex();
    // No pumping is needed: makeComplex returns while the reboot wait is still running.
    ASSERT_TRUE(traced("Ожидание перезапуска device NetCan110 15 секунд..."));
    // Module 0xFF with input 0xFFFF addresses the complex itself. Clearing the enable bit stops it
    // in the middle of the wait.
    edit(CGID_Input(1, 0xFF, 0xFFFF), [](CDescribe& d) { d.status &= ~kEnable; });
    ASSERT_TRUE(pumpUntil([&] { return !complex->isStarted(); }));
    // Twice the scaled reboot wait and the first step.
    pumpUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_FALSE(traced("NetCan device перезапущен."));
    EXPECT_FALSE(complex->canDevice().isOpen());
    EXPECT_EQ(complex->status(), 0);
}

TEST_F(CanBusNodeTest, NodeHeardLateStartsItsSignalsOnItsFirstAliveFrame)
{
    const QString options = startPeers();
    // Node 5 keeps the bus alive, but the configured module is node 6, so the complex works while
    // its module waits.
    m_bus->command(QStringLiteral("node 5 1"));
    m_bus->command(QStringLiteral("value 6 300 77"));
    seed(options, "/node=6", {{851, "INT", "300", ""}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3; }));
    ASSERT_NE(module(), nullptr);
    EXPECT_EQ(module()->moduleStatus(), 1);
    EXPECT_TRUE(traced("От узла 6 (ПЧ) не поступают alive сообщения. Входы не запущены."));
    // Inputs are created only when their node is heard, so the list is still empty.
    EXPECT_EQ(module()->inputList()->count(), 0);
    // The module's options got the record's polling period.
    EXPECT_TRUE(DescribeModule(find(CGID_Input(1, 1, 0xFFFF))).options().contains(QStringLiteral("/period_polling=250")));
    // The recovery tells the nodes 500 kbit/s (index 6), then 50 kbit/s and the configured speed.
    ASSERT_TRUE(pumpUntil([] { return traced("Recovery refused modules."); }));
    // 03020300 is speedCommandId(6): 0x60406 shifted left by 7.
    ASSERT_TRUE(pumpUntil([&] { return m_bus->all().contains(QStringLiteral("frame 03020300 0")); }));
    m_bus->command(QStringLiteral("node 6 1"));
    ASSERT_TRUE(pumpUntil([&] { return known(0); }));
    EXPECT_EQ(module()->moduleStatus(), 2);
    EXPECT_TRUE(traced("Модуль <ПЧ> возобновил работу..."));
    EXPECT_EQ(input(0)->lastEvent().data().toDouble(), 77);
}

TEST_F(CanBusNodeTest, AdapterErrorFlagsStopTheBusButWarningsDoNot)
{
    const QString options = startPeers();
    m_bus->command(QStringLiteral("node 5 1"));
    seed(options, "/node=5", {});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3; }));
    // A frame nobody handles is traced in red.
    m_bus->command(QStringLiteral("send 12345678 2 0102"));
    // 0x12345678 lies above the channel data range, which ends at 0x10FFFFFF, and below the alive
    // range, which starts at 0x1E000000, so no handler claims it.
    ASSERT_TRUE(pumpUntil([] {
        for (const auto& l : pagerecorder::lines())
            if (l.text.contains(QStringLiteral("Unhandled msg.")) && l.color == 0x0000FF)
                return true;
        return false;
    }));
    // ErrWarning, ErrPassive and BusError alone: still working after several queries.
    m_bus->command(QStringLiteral("flags a4"));
    // Counted after the flags were set. Three further queries show that the driver has read them
    // and stayed in its working state.
    const int before = m_bus->all().filter(QStringLiteral("flagsq")).size();
    ASSERT_TRUE(pumpUntil([&] { return m_bus->all().filter(QStringLiteral("flagsq")).size() >= before + 3; }));
    EXPECT_EQ(complex->status(), 3);
    EXPECT_FALSE(traced("Error CANBUS"));
    // 0xAC is 0xA4 plus 0x08, DataOverrun, and that one bit is what stops the bus.
    m_bus->command(QStringLiteral("flags ac"));
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 1; }));
    EXPECT_TRUE(traced("Error CANBUS: "));
    EXPECT_FALSE(complex->canDevice().isOpen());
}

TEST_F(CanBusNodeTest, SignalOptionsChannelsAndSilentSignals)
{
    const QString options = startPeers();
    m_bus->command(QStringLiteral("node 5 1"));
    m_bus->command(QStringLiteral("value 5 300 2"));
    seed(options, "/node=5 /period_polling=100",
         {{851, "INT", "300", ""},                          // 0: channel 0
          {852, "WORD.1", "300", ""},                       // 1: shares channel 0
          {851, "INT", "302", "/period_polling=20000"},     // 2: period cut to 16383, channel 1
          {851, "FLOAT", "303", ""},                        // 3: refused type
          {851, "INT", "70000", ""},                        // 4: refused address
          {851, "INT", "304", "/period_polling=0"},         // 5: refused period
          {851, "S7 INT", "305", "/period=200"}});          // 6: older forms rewritten, channel 2
    IoComplex* complex = makeComplex();
    // Inputs 3, 4 and 5 are left out because they are refused and get no value.
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && known(0) && known(1) && known(2) && known(6); }));
    EXPECT_EQ(module()->channelOf(300), 0);
    // Channels go to new addresses in order. Input 1 shares channel 0 and the refused inputs take
    // none, so 302 gets 1 and 305 gets 2.
    EXPECT_EQ(module()->channelOf(302), 1);
    EXPECT_EQ(module()->channelOf(305), 2);
    EXPECT_TRUE(traced("Не поддерживаемый тип данных. Тип должен быть INT или WORD.[bit{0...15}]"));
    EXPECT_TRUE(traced("Некорректный адрес параметра узла CANBUS. Допустимое значение: от 1 до 65534."));
    EXPECT_TRUE(traced("Период опроса входа должен быть не нулевым (пример: /period_polling=1000)."));
    // The period word is the milliseconds times 4 plus 2: 16383 gives 65534, or 0xFFFE. The next
    // value, 16384, would give 65538 and no longer fit in 16 bits.
    EXPECT_EQ(input(2)->periodWord(), 0xFFFE);
    EXPECT_TRUE(traced("Период опроса входа <sig> 20000 мсек больше 16383 мсек: взят 16383."));
    // 200 * 4 + 2 = 802, so the period written in the older form /period=200 was taken over.
    EXPECT_EQ(input(6)->periodWord(), 802);
    const DescribeInput seventh(find(CGID_Input(1, 1, 7)));
    EXPECT_EQ(seventh.extType(), QStringLiteral("INT"));
    EXPECT_TRUE(seventh.options().contains(QStringLiteral("period_polling=200"))) << seventh.options().toStdString();
    // The request for channel 1 of node 5: fffe is the capped period and 012e the address 302.
    EXPECT_TRUE(m_bus->all().contains(QStringLiteral("frame 07100280 8 43fffe000000012e")));

    // A short channel data frame reads 0 for the bytes it lacks.
    VSCOM::CanMessageRecord shortFrame;
    // Channel 0 of node 5, the channel that inputs 0 and 1 share.
    shortFrame.id = 0x10000280;
    shortFrame.length = 4;
    shortFrame.data[4] = 0xFF; // beyond the length: not read
    shortFrame.receiveTime = TimeUlvo::systemTime();
    shortFrame.hasReceiveTime = true;
    // The bus value 2 has bit 1 set, so the input must be 1 first for the drop to 0 to prove
    // anything. Nothing is pumped up to the check below, so no frame from the bus can restore the
    // value.
    ASSERT_EQ(input(1)->lastEvent().dataDiscrete(), 1u);
    module()->onData(shortFrame);
    EXPECT_EQ(input(1)->lastEvent().dataDiscrete(), 0u);

    // The slow signal gets no value for seven seconds and asks again.
    ASSERT_TRUE(pumpUntil([] { return traced("На вход <sig> данные не поступают.Перезапрашиваем."); }));

    // The first of two signals on one address leaves the channel; the second cancels it.
    const QString cancel = QStringLiteral("frame 07000280 8 0000000000000000");
    edit(CGID_Input(1, 1, 2), [](CDescribe& d) { d.status &= ~kEnable; });
    ASSERT_TRUE(pumpUntil([&] { return module()->inputList()->count() > 1 && !input(1)->isStarted(); }));
    // Input 0 still reads address 300, so the channel stays assigned.
    EXPECT_EQ(module()->channelOf(300), 0);
    edit(CGID_Input(1, 1, 1), [](CDescribe& d) { d.status &= ~kEnable; });
    ASSERT_TRUE(pumpUntil([&] { return m_bus->all().contains(cancel); }));
    EXPECT_EQ(module()->channelOf(300), -1);
    // Exactly one cancel frame: the first input to leave sent none, and the last one sent it.
    EXPECT_EQ(m_bus->all().count(cancel), 1);
}

TEST_F(CanBusNodeTest, SilentNodeFailsAndResumes)
{
    const QString options = startPeers();
    m_bus->command(QStringLiteral("node 5 1"));
    // Without another talking node, silence would count as a dead bus and fail the whole complex
    // instead of this module.
    m_bus->command(QStringLiteral("node 7 1")); // keeps the bus talking
    seed(options, "/node=5", {});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && module() && module()->moduleStatus() == 2; }));
    m_bus->command(QStringLiteral("node 5 0"));
    ASSERT_TRUE(pumpUntil([&] { return module()->moduleStatus() == 1; }));
    EXPECT_TRUE(traced("Модуль <ПЧ> отказал..."));
    // The failure stays with the module; the complex goes on working.
    EXPECT_EQ(complex->status(), 3);
    m_bus->command(QStringLiteral("node 5 1"));
    ASSERT_TRUE(pumpUntil([&] { return module()->moduleStatus() == 2; }));
    EXPECT_TRUE(traced("Модуль <ПЧ> возобновил работу..."));
}

TEST_F(CanBusNodeTest, SilentWebServerIsAnError)
{
    // This web peer accepts the connection but doesn't answer, unlike the unreachable server
    // tested above.
    const QString options = startPeers(true);
    seed(options, "/node=5", {});
    IoComplex* complex = makeComplex();
    EXPECT_TRUE(traced("Нет ответа от HttpGate NetCan device в течении 5 секунд."));
    EXPECT_EQ(complex->status(), 1);
    EXPECT_FALSE(complex->canDevice().isOpen());
}

TEST_F(CanBusNodeTest, SeventeenthAddressGetsNoChannel)
{
    const QString options = startPeers();
    m_bus->command(QStringLiteral("node 5 1"));
    // The texts are completed before the plans take pointers to them. Filling both in one loop
    // could move the strings as the vector grows and leave the earlier pointers dangling.
    std::vector<std::string> addresses;
    for (int i = 0; i < 17; ++i)
        addresses.push_back(std::to_string(301 + i));
    std::vector<SignalPlan> plans;
    for (const std::string& a : addresses)
        plans.push_back({851, "INT", a.c_str(), ""});
    seed(options, "/node=5 /period_polling=100", plans);
    IoComplex* complex = makeComplex();
    // The count includes the input that gets no channel, so it shows that the inputs exist, not
    // that they run.
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && module() && module()->inputList()->count() == 17; }));
    ASSERT_TRUE(pumpUntil([] {
        return traced("Не могу запустить тывела входа <sig> (index=317). Количество каналов должно быть меньше 16");
    }));
    // Addresses 301 to 316 fill channels 0 to 15, which is what the four channel bits of a frame
    // identifier can hold. Address 317 is left with -1.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(module()->channelOf(static_cast<quint16>(301 + i)), i);
    EXPECT_EQ(module()->channelOf(317), -1);
}
