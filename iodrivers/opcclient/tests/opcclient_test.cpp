// IoOpcClient's complex, modules and inputs on the in-memory data server, against the simulated
// OPC host (opc_sim.py) through the OPC DA stand-in. The driver's objects live on the test's
// thread, which serves them as the device thread would (and is their COM apartment). Waits in
// seconds run under ULVO_TIME_SCALE.
#include "iodrivers/opcclient/opccomplex.h"
#include "iodrivers/opcclient/opcmodule.h"
#include "iodrivers/core/iodriverentry.h"
#include "platform/opc/tests/simpeer.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "core/plugin/tests/pagerecorder.h"
#include "core/types/options.h"
#include "tracing/tracer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

using namespace opcclient;

// Defined outside the unnamed namespace below, because only there does it have external linkage
// and can other translation units link to it.
const char* iodrivers::driverName() { return "IoOpcClient"; }

namespace {

using opcsim::waitUntil;

using drivertest::traced;

using drivertest::edit;
using drivertest::find;
using drivertest::kEnable;
// The simulator registers this class under Sim.Server.1. The lookup test repeats the same digits
// without braces in com::guid, so the two literals must be changed together.
constexpr const char* kClsid = "{4F1C0D2E-1111-4A5B-9C8D-0123456789AB}";

// One input to be seeded. Its position in the list fixes its number: element 0 becomes input 1 of
// module 1, and the helpers below address it as index 0.
struct InputPlan {
    int kind; // 851 analog input, 852 discrete input, 853 analog output, 854 discrete output
    // May be empty; the driver then fills in the record's type text itself.
    const char* type;
    // May also be empty. The input then gets no OPC item and a trace tells of the unset tag.
    const char* tag;
};

// A test calls startSim() if it needs a host, then seed() to write the records, then
// makeComplex(), which starts the driver from those records. Later progress is awaited with
// waitUntil. The seeded numbers are fixed: complex 1, module 1, inputs from 1.
class OpcClientTest : public drivertest::DriverFixture<IoComplex> {
protected:
    OpcClientTest() : DriverFixture("opcclient_tests") {}
    void SetUp() override
    {
        DriverFixture::SetUp();
        // S_OK is demanded rather than mere success: S_FALSE would mean that COM was already
        // initialised on this thread, for example by a test that ended without its CoUninitialize.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override
    {
        // The complex goes first, while the simulator and COM are still up, because it holds OPC
        // objects. CoUninitialize has to come after the last of them is released.
        m_complex.reset();
        m_sim.reset();
        m_root.reset();
        // The time-out is set through a free function and outlives the fixture, so a test that
        // shortens it would otherwise change the tests after it.
        opcda::setCallTimeout(5000);
        CoUninitialize();
        DriverFixture::TearDown();
    }

    // With port 0 the port in use is read back from the simulator; passing an earlier port brings
    // a server back where the driver last found it. The assertion leaves only this helper, so the
    // calling test goes on after a failure here.
    void startSim(quint16 port = 0)
    {
        // The new server is constructed before the assignment destroys the old one. To reuse a
        // port, the old simulator must therefore be killed first.
        m_sim = std::make_unique<opcsim::Server>(port);
        ASSERT_NE(m_sim->port, 0);
        opcda::setPort(m_sim->port);
        // A new simulator is given its class and tags anew, so a restarted one offers the same
        // items as before.
        m_sim->command(QStringLiteral("server %1 Sim.Server.1").arg(QLatin1String(kClsid)));
        // After the name come the VARIANT type code and the value: 4 is VT_R4, 5 VT_R8, 3 VT_I4,
        // 18 VT_UI2, 11 VT_BOOL, 16 VT_I1 and 8 VT_BSTR. A quality and a server time may follow,
        // as in the quality test.
        for (const char* tag : {"tag f 4 2.5", "tag d 5 -7.25", "tag i 3 -42", "tag u2 18 65000", "tag b 11 1", "tag c 16 -3",
                                "tag s 8 text", "tag ro 3 1 192 0 1", "tag out 4 0", "tag outb 11 0", "tag outi 3 0"})
            m_sim->command(QString::fromLatin1(tag));
    }
    // Without module options only the complex is seeded, and a list of inputs is then ignored. To
    // get a module, pass some text, as "/keep=yes" does in the period test.
    void seed(const QString& options, const char* moduleOptions = nullptr, const std::vector<InputPlan>& inputs = {})
    {
        seedComplex("OPC", options.toLatin1().constData());
        if (!moduleOptions)
            return;
        seedModule(1, "Группа", moduleOptions);
        std::uint16_t n = 1;
        for (const InputPlan& plan : inputs)
            seedInput(1, n++, "tag", EInterface(plan.kind), [&](CDescribeOfInput& r) {
                // strncpy pads a short text with zeros but does not touch the last byte, so a text
                // that fills the field is terminated only if that byte is already zero.
                std::strncpy(r.extType, plan.type, sizeof r.extType - 1);
                r.SetExtAddress(plan.tag);
                r.periodGeneration = 1;
                r.deadbands = 0;
                // The limits are wide enough to hold the values used here, such as -536 and 65000.
                r.minValue = -1e9f;
                r.maxValue = 1e9f;
            });
    }
    QString options(const char* host = "localhost", const char* server = "Sim.Server.1") const
    {
        return QStringLiteral("/source_ip=%1 /opc_server=%2").arg(QLatin1String(host), QLatin1String(server));
    }
    // Gives the first module, or null while the complex has none. Losing the server empties the
    // list and a reconnection fills it again, so call this each time instead of keeping the
    // pointer over a reconnection.
    IoModule* module() const
    {
        return m_complex && m_complex->modules().count() ? static_cast<IoModule*>(m_complex->modules().objects()[0]) : nullptr;
    }
    // Takes an index from 0 and gives null when the module is gone or the index is past its
    // inputs. A negative index is not checked.
    IoInput* input(int i) const
    {
        IoModule* m = module();
        return m && i < m->inputList()->count() ? static_cast<IoInput*>(m->inputList()->objects()[i]) : nullptr;
    }
    // Dereferences the input unchecked, so it must exist. In a wait during which the modules may
    // disappear, use normal(), which tests for null first.
    StateObject::Status state(int i) const { return StateObject::Status(input(i)->lastEvent().state().code()); }
    // Input i has a value read from the server.
    bool normal(int i) const { return input(i) && input(i)->lastEvent().state().code() == StateObject::Normal; }
    // Sends a value to output i the way the data server would: the event is fired at the input's
    // ID in the store, and the driver is not called directly. An analog value travels as a float,
    // a discrete one as an unsigned integer, so v must not be negative when analog is false.
    void write(int i, double v, bool analog)
    {
        CValueEvent e(TimeUlvo::systemTime().value(), 0, 1, 0);
        if (analog)
            e.SetFloat(static_cast<float>(v));
        else
            e.m_Value = static_cast<std::uint32_t>(v);
        inmemory::store().fire(inmemory::ObjectKind::Input, CGID_Input(1, 1, static_cast<std::uint16_t>(i + 1)).AsValue(), e);
    }

    std::unique_ptr<opcsim::Server> m_sim;
};

// No simulator is started, since the options are refused before any connection is tried.
TEST_F(OpcClientTest, MissingOptionsAreRefusedWithTheFirstFaultAndTheExample)
{
    struct Case {
        const char* options;
        const char* message;
    };
    // A key with an empty value counts as missing. With both keys absent the address is the one
    // reported, which shows that it is checked first.
    for (const Case& c : {Case{"/opc_server=Sim.Server.1", "Адрес OPC сервера не определен (ключ /source_ip)"},
                          Case{"/source_ip= /opc_server=Sim.Server.1", "Адрес OPC сервера не определен (ключ /source_ip)"},
                          Case{"", "Адрес OPC сервера не определен (ключ /source_ip)"},
                          Case{"/source_ip=localhost", "Имя OPC сервера не определено (ключ /opc_server)"}}) {
        SCOPED_TRACE(c.options);
        // The qualified calls renew only the record store and leave COM initialised. The trace is
        // cleared as well, or a message from the previous case could satisfy traced().
        KindsTest::TearDown();
        KindsTest::SetUp();
        pagerecorder::clear();
        seed(QString::fromUtf8(c.options));
        IoComplex* complex = makeComplex();
        EXPECT_TRUE(traced(c.message));
        EXPECT_TRUE(traced("Пример параметров настройки: /source_ip="));
        // Status 0 stands for a complex that is not running, as after a stop. A failed connection
        // gives 1 and an established one 3.
        EXPECT_EQ(complex->status(), 0);
        EXPECT_FALSE(complex->describe().isWorking());
        EXPECT_FALSE(traced("Connect to OPC server"));
        // The complex must be gone before the next round tears down the store it works on.
        m_complex.reset();
    }
}

TEST_F(OpcClientTest, ServerIsFoundByProgIdOnLocalAndRemoteHostsAndValuesArrive)
{
    startSim();
    // A second class under the same ProgID (another case): the later one wins.
    m_sim->command(QStringLiteral("server {4F1C0D2E-7777-4A5B-9C8D-0123456789AB} Other.Server.1"));
    for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        KindsTest::TearDown();
        KindsTest::SetUp();
        pagerecorder::clear();
        // The ProgID is in lower case while the host lists Sim.Server.1, so the match has to
        // ignore case. The first trace keeps the configured spelling and the found line shows the
        // host's.
        seed(options(host, "sim.server.1"), "/period_polling=20",
             {{851, "float", "f"}, {851, "double", "d"}, {851, "int", "i"}, {851, "ushort", "u2"}, {852, "bool", "b"},
              {851, "char", "c"}, {851, "float", "s"}, {851, "", "i"}});
        IoComplex* complex = makeComplex();
        EXPECT_EQ(complex->status(), 3);
        EXPECT_TRUE(traced(QStringLiteral("Connect to OPC server <%1 sim.server.1>...").arg(QLatin1String(host))));
        EXPECT_TRUE(traced(QStringLiteral("Host %1. Перечисление OPC серверов версии 2.0 запустил...").arg(QLatin1String(host))));
        EXPECT_TRUE(traced(" => Sim.Server.1 < нашел!!!"));
        EXPECT_TRUE(traced(" => Other.Server.1"));
        EXPECT_TRUE(traced("vendor: Simulated OPC host, build: 77, version: 2.5."));
        EXPECT_EQ(complex->serverClassId(), com::guid("4F1C0D2E-1111-4A5B-9C8D-0123456789AB"));
        ASSERT_NE(module(), nullptr);
        // Module status 2 means that its group is made and working; 1 means that its options were
        // refused or a read failed.
        EXPECT_EQ(module()->moduleStatus(), 2);
        // Inputs 1, 3 and 5 have no wait of their own: their checks rely on the values of one read
        // being delivered together.
        ASSERT_TRUE(waitUntil([&] { return state(0) == StateObject::Normal && state(2) == StateObject::Normal && state(4) == StateObject::Normal && state(6) == StateObject::Refusal; }));
        EXPECT_FLOAT_EQ(input(0)->lastEvent().data().toFloat(), 2.5f);
        EXPECT_EQ(state(0), StateObject::Normal);
        EXPECT_DOUBLE_EQ(input(1)->lastEvent().data().toDouble(), -7.25);
        EXPECT_EQ(input(2)->lastEvent().data().toDouble(), -42);
        EXPECT_EQ(input(3)->lastEvent().data().toDouble(), 65000);
        EXPECT_EQ(input(4)->lastEvent().dataDiscrete(), 1u); // VARIANT_TRUE's first byte is not 0
        EXPECT_EQ(input(5)->lastEvent().data().toDouble(), -3);
        EXPECT_EQ(state(6), StateObject::Refusal); // a text is no number
        // An empty external type takes the address's type text into the record.
        EXPECT_FALSE(DescribeInput(find(CGID_Input(1, 1, 8))).extType().isEmpty());
        m_complex.reset();
    }
    // The same ProgID listed twice: the later class is connected.
    m_sim->command(QStringLiteral("server {4F1C0D2E-8888-4A5B-9C8D-0123456789AB} SIM.SERVER.1"));
    KindsTest::TearDown();
    KindsTest::SetUp();
    // The complex of the last round is already destroyed, so this one enumerates the servers
    // afresh and sees both spellings of the ProgID.
    seed(options());
    IoComplex* complex = makeComplex();
    EXPECT_EQ(complex->serverClassId(), com::guid("4F1C0D2E-8888-4A5B-9C8D-0123456789AB"));
}

TEST_F(OpcClientTest, QualitiesGiveStatesAndTheValueKeepsTheLocalTime)
{
    startSim();
    // The last number is a FILETIME, in 100 ns steps since 1601, and equals the start of 1970.
    m_sim->command(QStringLiteral("tag q 3 5 192 116444736000000000"));
    seed(options(), "/period_polling=20", {{851, "int", "q"}, {851, "double", "f"}});
    makeComplex();
    ASSERT_TRUE(waitUntil([&] { return normal(0); }));
    EXPECT_EQ(state(0), StateObject::Normal);
    // Stamped with the arrival time, not the server's (1970).
    EXPECT_GT(input(0)->lastEvent().time().value(), TimeUlvo::systemTime().value() - 3600LL * 10000000);
    // A double input on a VT_R4 item: the framework's offset error.
    ASSERT_TRUE(waitUntil([&] { return traced("Смещение данных"); }));
    // The two high bits of an OPC quality's low byte give its class. 0x40 is uncertain and becomes
    // Unknown, 0x18 has both bits clear, which is bad and becomes Refusal, and 0xC0 is good and
    // becomes Normal. The last value, 5, is kept through the first two.
    m_sim->command(QStringLiteral("quality q 0x40"));
    ASSERT_TRUE(waitUntil([&] { return state(0) == StateObject::Unknown; }));
    EXPECT_EQ(input(0)->lastEvent().data().toDouble(), 5);
    m_sim->command(QStringLiteral("quality q 0x18"));
    ASSERT_TRUE(waitUntil([&] { return state(0) == StateObject::Refusal; }));
    EXPECT_EQ(input(0)->lastEvent().data().toDouble(), 5);
    m_sim->command(QStringLiteral("tag q 3 6 0xC0"));
    // The value is awaited along with the state, since 6 can only come from a new read while 5 is
    // the kept value.
    ASSERT_TRUE(waitUntil([&] { return state(0) == StateObject::Normal && input(0)->lastEvent().data().toDouble() == 6; }));
}

// Covers each outcome of an output: written, refused by the server, not convertible, and without
// an item. The faulty ones share a module with the good ones and must not stop them.
TEST_F(OpcClientTest, OutputsAreWrittenAsTheirAddressTypeAndRefusalsTraced)
{
    startSim();
    seed(options(), "/period_polling=20",
         {{853, "float", "out"}, {853, "bool", "outb"}, {854, "int", "outi"}, {853, "int", "ro"}, {853, "STRING", "out"},
          {853, "float", "nope"}, {853, "float", ""}, {854, "byte.3", "outb"}});
    makeComplex();
    ASSERT_NE(module(), nullptr);
    EXPECT_TRUE(traced("Failed to add item <nope>. result: "));
    EXPECT_TRUE(traced("OpcTag не задан"));
    // The item that could not be added stays null, while the writes below still reach the server.
    EXPECT_EQ(input(5)->item(), nullptr);
    write(0, 2.5, true);
    ASSERT_TRUE(waitUntil([&] { return m_sim->has(QStringLiteral("wrote out 4 2.5")); }));
    // A nonzero value for a bool becomes VARIANT_TRUE, so 3 is logged as -1; the 0 below is logged
    // as 0.
    write(1, 3, true);
    ASSERT_TRUE(waitUntil([&] { return m_sim->has(QStringLiteral("wrote outb 11 -1")); }));
    write(1, 0, true);
    ASSERT_TRUE(waitUntil([&] { return m_sim->has(QStringLiteral("wrote outb 11 0")); }));
    write(2, 7, false);
    ASSERT_TRUE(waitUntil([&] { return m_sim->has(QStringLiteral("wrote outi 3 7")); }));
    EXPECT_TRUE(traced("out.Write value"));
    // A bit address is written as VT_BOOL whatever the value's size.
    write(7, 4, false);
    // Two lines are counted because the write of 3 to the same tag has already left one, and has()
    // would be satisfied by that.
    ASSERT_TRUE(waitUntil([&] { return m_sim->all().filter(QStringLiteral("wrote outb 11 -1")).size() == 2; }));
    write(3, 1, true);
    // c0040006 is OPC_E_BADRIGHTS, the server's refusal to write this item.
    ASSERT_TRUE(waitUntil([&] { return traced("write failed. result: c0040006"); }));
    // A type that makes no VARIANT is not written at all.
    const int writesBefore = int(m_sim->all().filter(QStringLiteral("req write")).size());
    write(4, 1, true);
    ASSERT_TRUE(waitUntil([&] { return traced("не поддерживается для записи"); }));
    // Checked only after the trace has shown that the value was handled; before that an unchanged
    // count would prove nothing.
    EXPECT_EQ(int(m_sim->all().filter(QStringLiteral("req write")).size()), writesBefore);
}

TEST_F(OpcClientTest, AKilledServerIsDroppedAtOnceAndReconnectedAfterItsReturn)
{
    startSim();
    seed(options(), "/period_polling=20", {{851, "int", "i"}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(waitUntil([&] { return normal(0); }));
    // Saved so that the new server can listen where the driver looks for it.
    const quint16 port = m_sim->port;
    m_sim->kill();
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 1; }));
    // Losing the server discards the modules too, so the inputs met after the reconnection are new
    // objects.
    EXPECT_EQ(complex->modules().count(), 0);
    EXPECT_EQ(complex->opcServer(), nullptr);
    EXPECT_TRUE(traced("Failed to get status"));
    EXPECT_TRUE(traced("Disconnect from OPC server..."));
    // Cleared so that the connection message below must come from a new attempt and not from the
    // first start.
    pagerecorder::clear();
    startSim(port);
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 3 && module() && normal(0); }));
    EXPECT_TRUE(traced("Connect to OPC server <localhost Sim.Server.1>..."));
    EXPECT_EQ(module()->moduleStatus(), 2);
}

TEST_F(OpcClientTest, AServerThatStopsRunningIsTreatedAsLost)
{
    startSim();
    seed(options(), "/period_polling=20", {{851, "int", "i"}});
    IoComplex* complex = makeComplex();
    // In OPC DA, state 1 is running and 4 is suspended. The simulator stays up here, so the loss
    // is recognised from the reported state and not from a broken connection.
    m_sim->command(QStringLiteral("state 4"));
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 1; }));
    EXPECT_TRUE(traced("OPC Server not running"));
    EXPECT_EQ(complex->modules().count(), 0);
    m_sim->command(QStringLiteral("state 1"));
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 3 && module(); }));
}

TEST_F(OpcClientTest, NoServerOnTheHostIsAFailureRetried)
{
    startSim();
    seed(options("localhost", "Missing.Server.1"));
    IoComplex* complex = makeComplex();
    // Checked without a wait: the first attempt is made, and fails, before makeComplex() returns.
    EXPECT_EQ(complex->status(), 1);
    EXPECT_TRUE(traced("Сервера <Missing.Server.1> на хосте localhost не обнаружил."));
    EXPECT_TRUE(traced("connectToServerOPC()"));
    pagerecorder::clear();
    // The trace was just cleared, so this message proves a second attempt.
    ASSERT_TRUE(waitUntil([&] { return traced("Connect to OPC server <localhost Missing.Server.1>..."); }));
}

TEST_F(OpcClientTest, RefusedModuleOptionsGiveStatusOneAndNoGroup)
{
    startSim();
    seed(options(), "/period_polling=0", {{851, "int", "i"}});
    makeComplex();
    ASSERT_NE(module(), nullptr);
    // The module object stays in the list with status 1 although it has no group, and the server
    // is not asked for one.
    EXPECT_EQ(module()->moduleStatus(), 1);
    EXPECT_EQ(module()->group(), nullptr);
    EXPECT_TRUE(traced("Период опроса входов должен быть больше нуля"));
    EXPECT_EQ(m_sim->all().filter(QStringLiteral("req add_group")).size(), 0);
}

TEST_F(OpcClientTest, WithoutAPeriodOptionTheRecordsPeriodIsUsedAndWrittenToTheOptions)
{
    startSim();
    // An option unrelated to the period, used to show that writing the period back leaves the
    // other options in place.
    seed(options(), "/keep=yes", {{851, "int", "i"}});
    // 0xFFFF in the input's place addresses the module record itself. The edit comes before
    // makeComplex() so that the driver meets the period of 40 on its start.
    edit(CGID_Input(1, 1, 0xFFFF), [](CDescribe& d) { static_cast<CDescribeOfModul&>(d).pooling = 40; });
    makeComplex();
    ASSERT_NE(module(), nullptr);
    EXPECT_EQ(module()->pollingPeriod(), 40);
    // Read back from the store and not from the module, to prove that the period was saved in the
    // record.
    const Options saved = Options::fromString(DescribeModule(find(CGID_Input(1, 1, 0xFFFF))).options());
    EXPECT_EQ(saved.option(QStringLiteral("period_polling")), QStringLiteral("40"));
    EXPECT_EQ(saved.option(QStringLiteral("keep")), QStringLiteral("yes"));
    ASSERT_TRUE(waitUntil([&] { return normal(0); }));
}

TEST_F(OpcClientTest, AFailedReadMarksInputsUnknownAndTheNextPeriodTriesAgain)
{
    startSim();
    seed(options(), "/period_polling=20", {{851, "int", "i"}, {851, "float", "f"}});
    makeComplex();
    ASSERT_TRUE(waitUntil([&] { return normal(0) && normal(1); }));
    // The failure stays in force until the same command is given 0. 0x80004005 is E_FAIL and fails
    // the read as a whole, so both inputs become Unknown.
    m_sim->command(QStringLiteral("failkeep read 0x80004005"));
    ASSERT_TRUE(waitUntil([&] { return traced("Read failed. result: 80004005"); }));
    EXPECT_TRUE(traced("IoModule::readData()"));
    EXPECT_EQ(module()->moduleStatus(), 1);
    EXPECT_EQ(state(0), StateObject::Unknown);
    EXPECT_EQ(state(1), StateObject::Unknown);
    // Reads go on each period; the first that succeeds makes the module work again.
    const int tries = int(m_sim->all().filter(QStringLiteral("req read")).size());
    // More than three further requests are needed, so a single read already under way cannot pass
    // for repeated tries.
    ASSERT_TRUE(waitUntil([&] { return m_sim->all().filter(QStringLiteral("req read")).size() > tries + 3; }));
    m_sim->command(QStringLiteral("failkeep read 0"));
    ASSERT_TRUE(waitUntil([&] { return module()->moduleStatus() == 2 && state(0) == StateObject::Normal; }));
    const quint64 reads = module()->readsDone();
    ASSERT_TRUE(waitUntil([&] { return module()->readsDone() > reads + 2; }));
}

TEST_F(OpcClientTest, AHostileServerCannotMisdirectValuesOrStopTheDriver)
{
    startSim();
    seed(options(), "/period_polling=20", {{851, "int", "i"}, {851, "float", "f"}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(waitUntil([&] { return normal(0) && normal(1); }));
    // These commands spoil the read answers, but the values were right beforehand. The wait for
    // more than three further reads makes sure that spoilt answers have been handled before the
    // values are compared.
    m_sim->command(QStringLiteral("unknownclient"));
    m_sim->command(QStringLiteral("dupclient"));
    m_sim->command(QStringLiteral("badcount read"));
    const quint64 reads = module()->readsDone();
    ASSERT_TRUE(waitUntil([&] { return module()->readsDone() > reads + 3; }));
    EXPECT_EQ(input(0)->lastEvent().data().toDouble(), -42);
    EXPECT_FLOAT_EQ(input(1)->lastEvent().data().toFloat(), 2.5f);
    // Garbage ends the connection: the complex finds the server lost and comes back to it.
    m_sim->command(QStringLiteral("garbage status"));
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 1; }));
    // The modules are rebuilt on reconnection, so both the module and its input are looked up anew
    // in each pass of the wait.
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 3 && module() && normal(0); }));
    // A silent server costs one call time-out, then it is lost like any other.
    opcda::setCallTimeout(200);
    m_sim->command(QStringLiteral("silent 1"));
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 1; }));
}

TEST_F(OpcClientTest, StoppingTheComplexPublishesZeroAndLeavesNoOpcObject)
{
    startSim();
    seed(options(), "/period_polling=20", {{851, "int", "i"}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(waitUntil([&] { return normal(0); }));
    // 0xFF and 0xFFFF in the module and input places address the complex record. Clearing its
    // enable bit in the store makes the driver stop by itself, with no direct call to it.
    edit(CGID_Input(1, 0xFF, 0xFFFF), [](CDescribe& d) { d.status &= ~kEnable; });
    ASSERT_TRUE(waitUntil([&] { return !complex->isStarted(); }));
    EXPECT_EQ(complex->status(), 0);
    EXPECT_EQ(complex->opcServer(), nullptr);
    EXPECT_EQ(complex->modules().count(), 0);
    // The simulator logs requests on its own side, so this one needs a wait. The check after it
    // has none and relies on the items being removed before their group.
    ASSERT_TRUE(waitUntil([&] { return m_sim->all().filter(QStringLiteral("req remove_group")).size() == 1; }));
    EXPECT_EQ(m_sim->all().filter(QStringLiteral("req remove_items")).size(), 1);
}

} // namespace

namespace {

TEST_F(OpcClientTest, RenamingAnInputsTagReplacesItsItem)
{
    startSim();
    seed(options(), "/period_polling=20", {{851, "int", "i"}});
    makeComplex();
    ASSERT_TRUE(waitUntil([&] { return normal(0); }));
    edit(CGID_Input(1, 1, 1), [](CDescribe& d) { static_cast<CDescribeOfInput&>(d).SetExtAddress("ro"); });
    ASSERT_TRUE(waitUntil([&] { return input(0)->item() && input(0)->item()->itemId() == QStringLiteral("ro"); }));
    // Tag ro holds 1 and the old tag i holds -42, so the value shows which item was read.
    // normal(0) alone could still be true from the old one.
    ASSERT_TRUE(waitUntil([&] { return normal(0) && input(0)->lastEvent().data().toDouble() == 1; }));
    // One item in the group and one removal show that the old item was replaced, not kept beside
    // the new one.
    EXPECT_EQ(module()->group()->itemCount(), 1);
    EXPECT_EQ(m_sim->all().filter(QStringLiteral("req remove_items")).size(), 1);
}

TEST_F(OpcClientTest, ARunningInputsChangedTypeDecodesItsNextValuesAndOneReadSharesOneTime)
{
    startSim();
    seed(options(), "/period_polling=20", {{851, "ushort", "u2"}, {851, "float", "f"}});
    makeComplex();
    ASSERT_TRUE(waitUntil([&] { return normal(0) && normal(1); }));
    EXPECT_EQ(input(0)->lastEvent().data().toDouble(), 65000);
    // The values of one answer arrived together: they carry one time.
    ASSERT_TRUE(waitUntil([&] { return input(0)->lastEvent().time().value() == input(1)->lastEvent().time().value(); }));
    // VT_UI2 65000 (0xFDE8) read as each type in turn, and back: every change of the record's
    // type text is taken, also a return to a text used before.
    const struct {
        const char* type;
        double value;
    } cases[] = {{"short", -536}, {"char", -24}, {"uchar", 232}, {"ushort", 65000}, {"short", -536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        edit(CGID_Input(1, 1, 1), [&](CDescribe& d) {
            auto& r = static_cast<CDescribeOfInput&>(d);
            // Clears the last byte too, which strncpy does not reach, so nothing of the former
            // text remains.
            std::memset(r.extType, 0, sizeof r.extType);
            std::strncpy(r.extType, c.type, sizeof r.extType - 1);
        });
        // First wait until the driver has taken the new type, then for a value decoded with it.
        ASSERT_TRUE(waitUntil([&] { return input(0)->address().typeString() == QLatin1String(c.type); }));
        ASSERT_TRUE(waitUntil([&] { return normal(0) && input(0)->lastEvent().data().toDouble() == c.value; }))
            << input(0)->lastEvent().data().toDouble();
    }
    // The changes to the first input must not disturb its neighbour in the same group.
    EXPECT_FLOAT_EQ(input(1)->lastEvent().data().toFloat(), 2.5f);
}

TEST_F(OpcClientTest, AModuleWithoutInputsMakesItsGroupAndReadsNothing)
{
    startSim();
    seed(options(), "/period_polling=20", {});
    makeComplex();
    ASSERT_NE(module(), nullptr);
    EXPECT_EQ(module()->moduleStatus(), 2);
    EXPECT_NE(module()->group(), nullptr);
    // readsDone() also advances in periods with nothing to read, so it shows that the polling runs
    // although the server gets no read request.
    ASSERT_TRUE(waitUntil([&] { return module()->readsDone() > 3; }));
    EXPECT_EQ(m_sim->all().filter(QStringLiteral("req read")).size(), 0);
    EXPECT_EQ(module()->readDuration(), 0);
}

} // namespace
