// IoLtrCrate's complex, modules and inputs on the in-memory data server, against the simulated
// LTR server (ltr_sim.py). The driver's objects live on the test's thread, which serves them as
// the device thread would. Waits in seconds run under ULVO_TIME_SCALE.
#include "iodrivers/ltrcrate/ltrcomplex.h"
#include "iodrivers/ltrcrate/ltrmodule.h"
#include "iodrivers/core/iodriverentry.h"
#include "platform/ltr/tests/simpeer.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "core/plugin/tests/pagerecorder.h"
#include "tracing/tracer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace ltrcrate;

// Runs the crate driver end to end against a simulated server and checks what it traces, which
// requests reach the server and which status codes result. A test first calls startServer, whose
// return value holds the connection options, then describes the crate and its modules with text
// commands, stores the records with seed and builds the complex with makeComplex. Opening goes on
// after makeComplex returns, so later states are awaited with waitUntil. In these checks a complex
// shows 0 when stopped, 1 when failed and 3 when working; a module shows 0, 1 and 2 for the same.
const char* iodrivers::driverName() { return "IoLtrCrate"; }

namespace {

using ltrsim::waitUntil;

using drivertest::traced;

using drivertest::edit;
using drivertest::find;
using drivertest::kEnable;

// One input of the seeded module: the channel address as text and the option string, both copied
// into the stored record by seed.
struct InputPlan {
    const char* address;
    const char* options;
};

// Owns the simulated server beside the complex of the base fixture. The lookup helpers start from
// the complex on each call, because a lost server or a retry replaces the modules and a kept
// pointer would dangle.
class LtrCrateTest : public drivertest::DriverFixture<IoComplex> {
protected:
    LtrCrateTest() : DriverFixture("ltrcrate_tests") {}
    void TearDown() override
    {
        // The complex goes first, while its server still runs, so its shutdown is not mixed with a
        // lost connection. The base fixture is torn down last.
        m_complex.reset();
        m_sim.reset();
        DriverFixture::TearDown();
    }

    // Stores one complex and, unless moduleOptions is null, module 1 with inputs numbered from 1
    // in the order of the list. Input index 0 in a test is therefore record number 1.
    void seed(const QString& options, const char* moduleOptions = nullptr, const std::vector<InputPlan>& inputs = {})
    {
        seedComplex("LTR", options.toLatin1().constData());
        if (!moduleOptions)
            return;
        seedModule(1, "АЦП", moduleOptions);
        std::uint16_t n = 1;
        for (const InputPlan& plan : inputs)
            seedInput(1, n++, "ain", EInterface(851), [&](CDescribeOfInput& r) {
                std::strncpy(r.extType, "float", sizeof r.extType - 1);
                r.SetExtAddress(plan.address);
                std::strncpy(r.options, plan.options, sizeof r.options - 1);
                r.periodGeneration = 1;
                r.deadbands = 0;
                // The record carries its own range and zero besides the option string. An input
                // whose options leave out min, max or zero falls back to 0, 10 and 0.25, which the
                // scaling test relies on.
                r.minValue = 0;
                r.maxValue = 10;
                r.offset = 0.25f;
            });
    }
    // Returns the complex options for the port the server really has, so port 0 suits a test that
    // does not care. The new server is built before the old pointer is released; to reuse a port,
    // reset m_sim beforehand.
    QString startServer(quint16 port = 0)
    {
        m_sim = std::make_unique<ltrsim::Server>(port);
        EXPECT_NE(m_sim->port, 0);
        return QStringLiteral("/ltr_server=127.0.0.1:%1 /crate_ip=10.0.0.5").arg(m_sim->port);
    }
    // Gives the first module, or null while there is no complex or its list is empty. Waits call
    // it again on every pass, since the list can be emptied and refilled meanwhile.
    IoModule* module() const
    {
        return m_complex && m_complex->modules().count() ? static_cast<IoModule*>(m_complex->modules().objects()[0]) : nullptr;
    }
    IoInput* input(int i) const
    {
        IoModule* m = module();
        return m && i < m->inputList()->count() ? static_cast<IoInput*>(m->inputList()->objects()[i]) : nullptr;
    }
    // True once the input has a Normal event with a nonzero time, that is, after a value has
    // arrived; a missing input counts as not known.
    bool known(int i) const
    {
        IoInput* in = input(i);
        return in && in->lastEvent().state().code() == StateObject::Normal && in->lastEvent().time().value() != 0;
    }

    std::unique_ptr<ltrsim::Server> m_sim;
};

TEST_F(LtrCrateTest, BadComplexOptionsAreRefusedWithTheExample)
{
    struct Case {
        const char* options;
        const char* message;
    };
    // The address needs exactly a numeric IP and a port: no port, a third part and a host name are
    // each refused. A crate address that is not an IP gives the same message as a missing key.
    for (const Case& c : {Case{"/crate_ip=10.0.0.5", "Ключ /ltr_server не задан)"},
                          Case{"/ltr_server=127.0.0.1 /crate_ip=10.0.0.5", "Адрес LtrServer задан не правильно"},
                          Case{"/ltr_server=127.0.0.1:1:2 /crate_ip=10.0.0.5", "Адрес LtrServer задан не правильно"},
                          Case{"/ltr_server=localhost:11111 /crate_ip=10.0.0.5", "Адрес LtrServer задан не правильно"},
                          Case{"/ltr_server=127.0.0.1:11111", "Ключ /crate_ip не задан)"},
                          Case{"/ltr_server=127.0.0.1:11111 /crate_ip=crate", "Ключ /crate_ip не задан)"}}) {
        SCOPED_TRACE(c.options);
        // Every case gets fresh storage and an empty trace, otherwise a line from the previous
        // case could satisfy this one. These qualified calls bypass the fixture's own TearDown, so
        // the loop must reset the complex itself at its end.
        KindsTest::TearDown();
        KindsTest::SetUp();
        pagerecorder::clear();
        seed(QString::fromUtf8(c.options));
        IoComplex* complex = makeComplex();
        EXPECT_EQ(complex->status(), 1);
        EXPECT_TRUE(traced(c.message));
        bool red = false;
        // The example line must also be red. The colour has its red part in the lowest byte, so
        // 0x0000FF is red, not blue.
        for (const auto& l : pagerecorder::lines())
            red = red || (l.text.startsWith(QStringLiteral("Пример параметров настройки: /ltr_server=")) && l.color == 0x0000FF);
        EXPECT_TRUE(red);
        // The preparation line is traced only after the options are accepted; its absence shows
        // that no connection was tried.
        EXPECT_FALSE(traced("Подготовка LTR_Server"));
        m_complex.reset();
    }
}

TEST_F(LtrCrateTest, EmptyPortTextIsPortZero)
{
    // The colon is present but nothing follows it, so the text still counts as address and port,
    // with port 0. Connecting then fails, and status 1 is already there when makeComplex returns.
    seed(QStringLiteral("/ltr_server=127.0.0.1: /crate_ip=10.0.0.5"));
    IoComplex* complex = makeComplex();
    EXPECT_FALSE(traced("Адрес LtrServer задан не правильно"));
    EXPECT_EQ(complex->crate().serverText(), QStringLiteral("127.0.0.1:0"));
    EXPECT_TRUE(traced("Подготовка LTR_Server 127.0.0.1:0 к работе..."));
    EXPECT_EQ(complex->status(), 1);
}

TEST_F(LtrCrateTest, ListedCrateIsConnectedOpenedAndItsSlotsListed)
{
    struct Case {
        int type;
        int listed;
        const char* typeText;
    };
    // The crate type decides how many slots are listed: 2, 1 or 16. An unknown type such as 99 is
    // still opened and gets the full 16.
    for (const Case& c : {Case{31, 2, "Крейт LTR-EU-2 (Подключение по TCP/IP), серийный номер: CR0005..."},
                          Case{21, 1, "Крейт LTR-U-1 (Подключение по TCP/IP), серийный номер: CR0005..."},
                          Case{10, 16, "Крейт LTR-U-8/16 (Подключение по TCP/IP), серийный номер: CR0005..."},
                          Case{99, 16, "Неизвестный тип крейта (Подключение по TCP/IP), серийный номер: CR0005..."}}) {
        SCOPED_TRACE(c.type);
        KindsTest::TearDown();
        KindsTest::SetUp();
        pagerecorder::clear();
        const QString options = startServer();
        m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 %1 2 1 ok").arg(c.type));
        m_sim->command(QStringLiteral("module 10.0.0.5 2 11"));
        seed(options);
        IoComplex* complex = makeComplex();
        // Working from the start while the crate is being opened (its channel opens only once the
        // device thread serves its timers again).
        EXPECT_EQ(complex->status(), 3);
        // Neither Open nor Idle means that opening has begun but is not finished. The wait below
        // serves the events that carry it further.
        EXPECT_NE(complex->phase(), IoComplex::Phase::Open);
        EXPECT_NE(complex->phase(), IoComplex::Phase::Idle);
        ASSERT_TRUE(waitUntil([&] { return complex->phase() == IoComplex::Phase::Open; }));
        EXPECT_EQ(complex->status(), 3);
        EXPECT_TRUE(traced("Версия LtrServer 2.1.3.0."));
        EXPECT_TRUE(traced("Крейт 10.0.0.5 в LTR_Server найден."));
        // The crate is already in the server's list here, so it must be connected without an add
        // request.
        EXPECT_FALSE(m_sim->has(QStringLiteral("req add 10.0.0.5")));
        EXPECT_TRUE(m_sim->has(QStringLiteral("req connect 10.0.0.5")));
        EXPECT_TRUE(m_sim->has(QStringLiteral("req discovery 1 1 1")));
        EXPECT_TRUE(m_sim->has(QStringLiteral("req mark 5")));
        EXPECT_TRUE(traced(c.typeText));
        int slotLines = 0;
        for (const auto& l : pagerecorder::lines())
            slotLines += l.text.startsWith(QStringLiteral("   <slot ")) ? 1 : 0;
        EXPECT_EQ(slotLines, c.listed);
        EXPECT_TRUE(traced("   <slot 01>: , пустой"));
        // The module sits in slot 2, which a crate with a single slot does not list.
        if (c.listed > 1)
            EXPECT_TRUE(traced("   <slot 02>: , mid=11"));
        EXPECT_TRUE(traced("Крейт успешно открыт."));
        m_complex.reset();
        m_sim.reset();
    }
}

TEST_F(LtrCrateTest, CrateMissingFromTheListIsAddedThenConnected)
{
    const QString options = startServer();
    // The 0 before the mode keeps the crate out of the server's list; the tests with a listed
    // crate pass 1 there. The busy command makes the server report its channel as taken, which the
    // driver traces and then carries on.
    m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 0 ok"));
    m_sim->command(QStringLiteral("busy 1"));
    seed(options);
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(waitUntil([&] { return complex->phase() == IoComplex::Phase::Open; }));
    EXPECT_TRUE(traced("Канал обмена с LTR_Server уже открыт и кто-то с ним работает"));
    EXPECT_TRUE(traced("Крейт 10.0.0.5 в LTR_Server не найден. Добавляю..."));
    const QStringList lines = m_sim->all();
    // indexOf gives -1 for a missing line, so a lost add request would pass this comparison alone;
    // the check after it rules that out. A missing connect request fails here, as nothing is below
    // -1.
    EXPECT_LT(lines.indexOf(QStringLiteral("req add 10.0.0.5")), lines.indexOf(QStringLiteral("req connect 10.0.0.5")));
    EXPECT_GE(lines.indexOf(QStringLiteral("req add 10.0.0.5")), 0);
    EXPECT_EQ(complex->status(), 3);
}

TEST_F(LtrCrateTest, CrateInErrorOrNeverConnectedFails)
{
    struct Case {
        const char* mode;
        const char* message;
    };
    // An error status ends the opening with its own message, while a crate that stays unconnected
    // runs into the 60 second limit, shortened by the time scale. Both must return to Idle without
    // opening the exchange channel.
    for (const Case& c : {Case{"error", "Статус крейта: Ошибка"}, Case{"stuck", "Крейт 10.0.0.5 не подключен к LtrServer за 60 секунд."}}) {
        SCOPED_TRACE(c.mode);
        KindsTest::TearDown();
        KindsTest::SetUp();
        pagerecorder::clear();
        const QString options = startServer();
        m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 %1").arg(QLatin1String(c.mode)));
        seed(options);
        IoComplex* complex = makeComplex();
        ASSERT_TRUE(waitUntil([&] { return complex->status() == 1; }));
        EXPECT_TRUE(traced(c.message));
        EXPECT_EQ(complex->phase(), IoComplex::Phase::Idle);
        EXPECT_FALSE(complex->crate().isOpen());
        EXPECT_FALSE(traced("Открытие канала обмена с крейтом"));
        m_complex.reset();
        m_sim.reset();
    }
}

TEST_F(LtrCrateTest, StopDuringTheCrateWaitEndsItCleanly)
{
    const QString options = startServer();
    m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 stuck"));
    seed(options);
    IoComplex* complex = makeComplex();
    // Checked without a wait: makeComplex already leaves the complex waiting for the crate to
    // connect.
    ASSERT_EQ(complex->phase(), IoComplex::Phase::Waiting);
    // Module 0xFF with input 0xFFFF addresses the complex record itself. Clearing its enable bit
    // stops the complex as an operator's edit would.
    edit(CGID_Input(1, 0xFF, 0xFFFF), [](CDescribe& d) { d.status &= ~kEnable; });
    ASSERT_TRUE(waitUntil([&] { return !complex->isStarted(); }));
    EXPECT_EQ(complex->phase(), IoComplex::Phase::Idle);
    EXPECT_EQ(complex->status(), 0);
    const int reads = m_sim->all().filter(QStringLiteral("req list")).size();
    // The condition is never true, so this only serves events for two seconds. A timer left over
    // from the crate wait would send another list request and change the count.
    waitUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_EQ(m_sim->all().filter(QStringLiteral("req list")).size(), reads);
}

TEST_F(LtrCrateTest, LostServerDeletesTheModulesAndTheCrateReopensLater)
{
    const QString options = startServer();
    const quint16 port = m_sim->port;
    m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 ok"));
    m_sim->command(QStringLiteral("module 10.0.0.5 1 11"));
    seed(options, "/slot=1 /freq=1", {{"0", "/gain=0 /min=0 /max=10"}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(waitUntil([&] { return module() && module()->moduleStatus() == 2; }));
    // Destroying the server drops the connections. The complex must fail and remove its modules,
    // not leave them running without a crate.
    m_sim.reset();
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 1; }));
    EXPECT_EQ(complex->modules().count(), 0);
    EXPECT_TRUE(traced("LtrServer 127.0.0.1:"));
    // The server comes back on its port; the retry (32 ticks later) opens the crate anew.
    startServer(port);
    // The new server starts without any crate, so the crate and module are described again. The
    // stored options still fit because the port is the same.
    m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 ok"));
    m_sim->command(QStringLiteral("module 10.0.0.5 1 11"));
    ASSERT_TRUE(waitUntil([&] { return complex->status() == 3 && module() && module()->moduleStatus() == 2; }));
    EXPECT_EQ(complex->phase(), IoComplex::Phase::Open);
}

TEST_F(LtrCrateTest, ModuleScalesItsChannelsSamples)
{
    const QString options = startServer();
    m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 ok"));
    m_sim->command(QStringLiteral("module 10.0.0.5 1 11"));
    m_sim->command(QStringLiteral("value 10.0.0.5 1 0 8192"));
    m_sim->command(QStringLiteral("value 10.0.0.5 1 17 -8192"));
    // The comma in the frequency is read as a decimal point, giving 0.1 kHz. Two of the four
    // inputs are refused, and the module must still run with the other two.
    seed(options, "/slot=1 /freq=0,1",
         {{"0", "/gain=1 /min=0 /max=10 /zero=0"},  // 0
          {"17", "/g=1"},                            // 1: older gain key; min, max, zero from the record
          {"32", "/gain=0"},                         // 2: refused address
          {"3", "/gain=7"}});                        // 3: refused range
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(waitUntil([&] { return known(0) && known(1); }));
    EXPECT_EQ(complex->status(), 3);
    EXPECT_EQ(module()->moduleStatus(), 2);
    EXPECT_DOUBLE_EQ(module()->frequency(), 0.1);
    // Two channels, then the table entries in hex, then prescaler and divider. Address 0 with gain
    // 1 packs to 60, and address 17, channel 1 in the second mode, packs to 71.
    EXPECT_TRUE(m_sim->has(QStringLiteral("req setadc 2 6071 8 18749")));
    // 8192 is half of 16384, so the span of 10 gives 5.0. The other input has -8192 and the
    // record's zero of 0.25: -5.0 + 0.25 = -4.75.
    EXPECT_FLOAT_EQ(input(0)->lastEvent().data().toFloat(), 5.0f);
    EXPECT_FLOAT_EQ(input(1)->lastEvent().data().toFloat(), -4.75f);
    EXPECT_TRUE(traced("Модуль LTR11 в слоте 1 открыт..."));
    EXPECT_TRUE(traced("Модуль <АЦП> запущен..."));
    EXPECT_TRUE(traced("Для задаваемой частоты дискретизации 0.10000 kHz, подобрал prescaler=8 и divider=18749."));
    EXPECT_TRUE(traced("Адрес канала не задан (адрес должен быть в диапазоне от 0 до 31)."));
    EXPECT_TRUE(traced("Диапазон входа не определен (ключ /gain, {0= ±10.0V, 1= ±2.5V, 2= ±0.625V, 3= ±0.156V})"));
    // Record 2 is input index 1. Starting it writes the resolved settings back: the older gain key
    // appears as gain, and the values taken from the record are spelled out in the options.
    const DescribeInput second(find(CGID_Input(1, 1, 2)));
    EXPECT_EQ(second.extType(), QStringLiteral("double"));
    EXPECT_TRUE(second.options().contains(QStringLiteral("gain=1"))) << second.options().toStdString();
    EXPECT_TRUE(second.options().contains(QStringLiteral("max=10"))) << second.options().toStdString();
    EXPECT_TRUE(second.options().contains(QStringLiteral("zero=0.25"))) << second.options().toStdString();
    EXPECT_DOUBLE_EQ(input(1)->zero(), 0.25);
    // Samples of one channel follow each other by the computed step (10 ms at 0.05 kHz per channel
    // and two channels).
    const qint64 first = input(0)->lastEvent().time().value();
    ASSERT_TRUE(waitUntil([&] { return input(0)->lastEvent().time().value() > first; }));
    // The simulated server sends a little slower than the set rate: the timeline runs ahead of
    // the arrivals and is set back to them.
    ASSERT_TRUE(waitUntil([] { return traced("Установил время lastTime("); }));
    EXPECT_TRUE(traced("Поток получения данных запущен..."));
    // At 0.1 kHz one sample follows another after 10 ms, which is the 10000 us in the line.
    EXPECT_TRUE(traced("Размер буфера= 50, шаг времени= 10000.0 us"));

    // A batch that does not fit the ring is dropped and counted; the ring keeps what it holds.
    std::vector<double> many(IoModule::kRingSize, 1.0);
    qint64 t = TimeUlvo::systemTime().value();
    const quint64 before = module()->droppedSamples();
    EXPECT_FALSE(module()->putSamples(many.data(), int(many.size()), &t, 1));
    // The counter grows by the whole batch, so nothing of it was stored in part.
    EXPECT_EQ(module()->droppedSamples(), before + IoModule::kRingSize);
    EXPECT_TRUE(traced("Буфер отсчетов переполнен"));

    // The server drops the module's connection: the reader ends and the module fails at the next
    // second.
    m_sim->command(QStringLiteral("drop"));
    // The failed module may already have been removed when the condition is checked, so a null
    // module also ends the wait.
    ASSERT_TRUE(waitUntil([&] { return module() == nullptr || module()->moduleStatus() == 1; }));
    EXPECT_TRUE(traced("LTR_Recv(). Ошибка чтения данных."));
}

TEST_F(LtrCrateTest, ModuleWithoutWorkingInputsIsRefused)
{
    const QString options = startServer();
    m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 ok"));
    m_sim->command(QStringLiteral("module 10.0.0.5 1 11"));
    // Address 40 lies outside 0 to 31, so the only input is refused and the channel table stays
    // empty.
    seed(options, "/slot=1 /freq=1", {{"40", "/gain=0"}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(waitUntil([&] { return module() && module()->isStarted(); }));
    EXPECT_EQ(module()->moduleStatus(), 1);
    EXPECT_FALSE(module()->readerRunning());
    EXPECT_TRUE(traced("Задаваемое количество каналов равно нулю. Смысл работать?"));
    EXPECT_TRUE(traced("Ошибка открытия модуля LTR11 в слоте 1..."));
    // A module that cannot run does not fail its complex.
    EXPECT_EQ(complex->status(), 3);
}

TEST_F(LtrCrateTest, ModuleOptionsAndAMissingModule)
{
    struct Case {
        const char* options;
        const char* message;
    };
    // The module is in slot 1 only, so the last case has valid options but fails on opening the
    // empty slot 4. Each case waits for isStarted, since a failed module counts as started too.
    for (const Case& c : {Case{"/freq=1", "Слот модуля не определен (ключ /slot)"},
                          Case{"/slot=1", "Период опроса модуля не определен (ключ /freq)"},
                          Case{"/slot=4 /freq=1", "Ошибка открытия модуля."}}) {
        SCOPED_TRACE(c.options);
        KindsTest::TearDown();
        KindsTest::SetUp();
        pagerecorder::clear();
        const QString options = startServer();
        m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 ok"));
        m_sim->command(QStringLiteral("module 10.0.0.5 1 11"));
        seed(options, c.options, {{"0", "/gain=0"}});
        makeComplex();
        ASSERT_TRUE(waitUntil([&] { return module() && module()->isStarted(); }));
        EXPECT_EQ(module()->moduleStatus(), 1);
        EXPECT_TRUE(traced(c.message));
        m_complex.reset();
        m_sim.reset();
    }
}

} // namespace

namespace {

TEST_F(LtrCrateTest, StoppingAModuleEndsItsReaderAndStopsTheAdc)
{
    const QString options = startServer();
    m_sim->command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 ok"));
    m_sim->command(QStringLiteral("module 10.0.0.5 1 11"));
    seed(options, "/slot=1 /freq=1", {{"5", "/gain=3 /min=-1 /max=1 /zero=0"}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(waitUntil([&] { return known(0); }));
    // Gain 3, the first mode and channel 5 pack to e5; 1 kHz gives prescaler 1 and divider 14999.
    EXPECT_TRUE(m_sim->has(QStringLiteral("req setadc 1 e5 1 14999")));
    // Input 0xFFFF addresses the module record, so only the module is disabled. Its reader must
    // end and the server must see a stop request, while the complex keeps status 3.
    edit(CGID_Input(1, 1, 0xFFFF), [](CDescribe& d) { d.status &= ~kEnable; });
    ASSERT_TRUE(waitUntil([&] { return module() && !module()->isStarted(); }));
    EXPECT_FALSE(module()->readerRunning());
    EXPECT_EQ(module()->moduleStatus(), 0);
    EXPECT_TRUE(traced("Получение данных остановлено..."));
    EXPECT_TRUE(m_sim->line(QStringLiteral("req stop 1")).size() > 0);
    EXPECT_EQ(complex->status(), 3);
}

} // namespace
