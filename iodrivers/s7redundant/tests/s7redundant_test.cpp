// IoS7Redundant's controller pair, data areas and tags against the simulated H pair (python3 on
// loopback, one address per CPU). The driver's objects are made on the test's thread, which serves
// them as the device thread would. Long fixed waits run under ULVO_TIME_SCALE.
#include "iodrivers/s7redundant/s7complex.h"
#include "iodrivers/s7redundant/s7module.h"
#include "iodrivers/core/iodriverentry.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "core/plugin/tests/pagerecorder.h"
#include "platform/s7/tests/s7sim.h"
#include "tracing/tracer.h"
#include "tests/support/pump.h"
#include "tests/support/zone.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

using namespace s7redundant;

const char* iodrivers::driverName() { return "IoS7Redundant"; }

namespace {

using testsupport::pumpUntil;

using drivertest::edit;
using drivertest::find;
using drivertest::kEnable;

using drivertest::InputPlan;

struct ModulePlan {
    const char* options;
    std::uint32_t pooling;
    std::vector<InputPlan> inputs;
};

bool lineWith(const QString& text) { return pagerecorder::anyLineContains(text); }
int linesWith(const QString& text)
{
    int n = 0;
    for (const pagerecorder::Line& l : pagerecorder::lines())
        n += l.text.contains(text) ? 1 : 0;
    return n;
}

class S7Test : public drivertest::DriverFixture<IoComplex> {
protected:
    S7Test() : DriverFixture("s7redundant_tests") {}
    void SetUp() override
    {
        DriverFixture::SetUp();
        pair = std::make_unique<s7sim::Pair>();
        ASSERT_TRUE(pair->ready) << "the simulated pair did not come up (port 102 needs root)";
    }
    void TearDown() override
    {
        m_complex.reset();
        pair.reset();
        DriverFixture::TearDown();
    }

    QString complexOptions() const
    {
        return QStringLiteral("/source_ip_rack0=%1 /source_ip_rack1=%2").arg(pair->address[0], pair->address[1]);
    }
    void seed(const QString& options, const std::vector<ModulePlan>& modules)
    {
        seedComplex("S7H", options.toLatin1().constData());
        std::uint8_t m = 1;
        for (const ModulePlan& plan : modules) {
            seedModule(m, "Область", [&](CDescribeOfModul& r) {
                std::snprintf(r.options, sizeof r.options, "%s", plan.options);
                r.pooling = plan.pooling;
            });
            seedInputs(m++, "tag", plan.inputs);
        }
    }
    IoModule* module(int m) const { return moduleAt<IoModule>(m); }
    IoInputBase* input(int m, int i) const { return inputAt<IoModule, IoInputBase>(m, i); }
    bool known(int m, int i) const
    {
        IoInputBase* in = input(m, i);
        return in && in->lastEvent().state().code() == StateObject::Normal;
    }
    double value(int m, int i) const { return input(m, i)->lastEvent().data().toDouble(); }
    QString cpu(int rack) const { return QStringLiteral("addr=%1 rack=%2, slot=3").arg(pair->address[rack]).arg(rack); }
    bool set(const QString& command) { return pair->command(QStringLiteral("set ") + command); }

    std::unique_ptr<s7sim::Pair> pair;
};

} // namespace

TEST_F(S7Test, EveryAreaAndTypeIsReadAsItsBytes)
{
    ASSERT_TRUE(set(QStringLiteral("both DB 100 10 2a")));
    ASSERT_TRUE(set(QStringLiteral("both DB 100 20 41480000")));       // 12.5
    ASSERT_TRUE(set(QStringLiteral("both DB 100 24 fffb")));           // INT -5
    ASSERT_TRUE(set(QStringLiteral("both DB 100 26 fffe7960")));       // DINT -100000
    ASSERT_TRUE(set(QStringLiteral("both DB 100 30 1234")));           // WORD
    ASSERT_TRUE(set(QStringLiteral("both DB 100 32 08")));             // bit 3 of byte 32
    ASSERT_TRUE(set(QStringLiteral("both DB 100 34 00003a98")));       // TIME 15000 ms
    ASSERT_TRUE(set(QStringLiteral("both M 0 0 0007")));
    ASSERT_TRUE(set(QStringLiteral("both M 0 10 0102")));
    ASSERT_TRUE(set(QStringLiteral("both I 0 4 80")));
    ASSERT_TRUE(set(QStringLiteral("both Q 0 6 00c8")));
    ASSERT_TRUE(set(QStringLiteral("both DB 200 2 00000190")));
    seed(complexOptions(), {
        {"/area=DB100 /period_polling=100", 0, {{851, "BYTE", "DBB10"}, {851, "REAL", "DB100.DBD20"}, {851, "INT", "DBW24"},
                                                {851, "DINT", "DBD26"}, {852, "WORD", "DBW30"}, {852, "BOOL", "DBX32.3"},
                                                {852, "BOOL", "DBX32.2"}, {851, "TIME", "DBD34"}}},
        {"/area=mw0 /period_polling=100", 0, {{851, "INT", "MW0"}, {852, "WORD", "MW10"}}},
        {"/area=IB0 /period_polling=100", 0, {{852, "BOOL", "I4.7"}}},
        {"/area=QW0 /period_polling=100", 0, {{851, "INT", "QW6"}}},
        {"/area=DI200 /period_polling=100", 0, {{852, "DWORD", "DBD2"}}},
    });
    IoComplex* complex = makeComplex();
    ASSERT_EQ(complex->status(), 3);
    ASSERT_EQ(complex->modules().count(), 5);
    ASSERT_TRUE(pumpUntil([&] {
        for (int m = 0; m < 5; ++m)
            for (int i = 0; i < module(m)->inputList()->count(); ++i)
                if (!known(m, i))
                    return false;
        return true;
    }));
    EXPECT_EQ(value(0, 0), 42);
    EXPECT_DOUBLE_EQ(value(0, 1), 12.5);
    EXPECT_EQ(value(0, 2), -5);
    EXPECT_EQ(value(0, 3), -100000);
    EXPECT_EQ(input(0, 4)->lastEvent().dataDiscrete(), 0x1234u);
    EXPECT_EQ(input(0, 5)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(input(0, 6)->lastEvent().dataDiscrete(), 0u);
    EXPECT_EQ(value(0, 7), 15);
    EXPECT_EQ(value(1, 0), 7);
    EXPECT_EQ(input(1, 1)->lastEvent().dataDiscrete(), 0x0102u);
    EXPECT_EQ(input(2, 0)->lastEvent().dataDiscrete(), 1u);
    EXPECT_EQ(value(3, 0), 200);
    EXPECT_EQ(input(4, 0)->lastEvent().dataDiscrete(), 400u);

    // DB100 spans DBB10 to the end of DBD34; MW0 and MW10 span 12 bytes, read as 12 bytes.
    EXPECT_EQ(module(0)->dataArea()->start, 10);
    EXPECT_EQ(module(0)->dataArea()->length, 28);
    EXPECT_EQ(module(0)->dataArea()->buffer.size(), 38);
    EXPECT_EQ(module(1)->dataArea()->start, 0);
    EXPECT_EQ(module(1)->dataArea()->length, 12);
    EXPECT_EQ(module(1)->dataArea()->buffer.size(), 12);
    EXPECT_GT(pair->count(QStringLiteral("req 1 read area=131 db=0 start=0 length=12")), 0) << "the standby CPU is read";
    EXPECT_EQ(pair->count(QStringLiteral("req 1 read area=131 db=0 start=0 length=24")), 0);
    EXPECT_GT(pair->count(QStringLiteral("req 1 read area=133 db=200 start=2 length=4")), 0);
    EXPECT_TRUE(lineWith(QStringLiteral("PLC exchange data area set start= 0, lenght= 12")));

    // A changed value arrives at the next period.
    ASSERT_TRUE(set(QStringLiteral("both DB 100 10 2b")));
    ASSERT_TRUE(pumpUntil([&] { return value(0, 0) == 43; }));
}

TEST_F(S7Test, TheRangeOfTwoTagsCoversBothAndNeverShrinks)
{
    seed(complexOptions(), {{"/area=DB100 /period_polling=100", 0, {{851, "BYTE", "DBB10"}, {851, "REAL", "DBD20"}}}});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0) && known(0, 1); }));
    EXPECT_EQ(module(0)->dataArea()->start, 10);
    EXPECT_EQ(module(0)->dataArea()->length, 14);
    EXPECT_EQ(module(0)->dataArea()->buffer.size(), 24);
    // The REAL tag moves to DBD40: the range grows; moved back, it stays.
    edit(CGID_Input(1, 1, 2), [](CDescribe& d) { static_cast<CDescribeOfInput&>(d).SetExtAddress("DBD40"); });
    ASSERT_TRUE(pumpUntil([&] { return module(0)->dataArea()->length == 34; }));
    edit(CGID_Input(1, 1, 2), [](CDescribe& d) { static_cast<CDescribeOfInput&>(d).SetExtAddress("DBD12"); });
    ASSERT_TRUE(pumpUntil([&] { return input(0, 1)->address().offset() == 12; }));
    EXPECT_EQ(module(0)->dataArea()->length, 6) << "a moved tag gives the range anew";
    // A removed tag leaves it as it is.
    inmemory::store().remove(find(CGID_Input(1, 1, 2))->gidListOwner, find(CGID_Input(1, 1, 2))->idRecord);
    ASSERT_TRUE(pumpUntil([&] { return module(0)->inputList()->count() == 1; }));
    EXPECT_EQ(module(0)->dataArea()->length, 6);
    // A tag of an unknown type is refused with its error mark.
    edit(CGID_Input(1, 1, 1), [](CDescribe& d) { std::strcpy(static_cast<CDescribeOfInput&>(d).extType, "QWORD"); });
    ASSERT_TRUE(pumpUntil([] { return lineWith(QStringLiteral("Неверный адрес или тип тега")); }));
    EXPECT_TRUE(find(CGID_Input(1, 1, 1))->status & CDescribe::StatusError);
}

TEST_F(S7Test, TheStandbyCpuIsChosenWhenBothRun)
{
    struct Case {
        int master;
        int active;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
        pagerecorder::clear();
        ASSERT_TRUE(pair->command(QStringLiteral("master %1").arg(c.master)));
        seed(complexOptions(), {{"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
        IoComplex* complex = makeComplex();
        EXPECT_EQ(complex->activeRack(), c.active) << c.master;
        EXPECT_EQ(complex->link(c.master).role(), 1);
        EXPECT_EQ(complex->link(1 - c.master).role(), 2);
        EXPECT_EQ(complex->link(0).mode(), 9);
        EXPECT_TRUE(lineWith(QStringLiteral("Для работы выбрал CPU <%1>").arg(cpu(c.active))));
        EXPECT_TRUE(lineWith(QStringLiteral("Считал список DB[2]")));
        EXPECT_EQ(complex->status(), 3);
        dropComplexes();
    }
    EXPECT_EQ(roleText(0), QStringLiteral("?"));
    EXPECT_EQ(modeText(3), QStringLiteral("STOP"));
    EXPECT_EQ(modeText(6), QStringLiteral("STARTUP"));
    EXPECT_EQ(modeText(11), QStringLiteral("LINK-UP"));
    EXPECT_EQ(modeText(16), QStringLiteral("Unknown mode"));
}

TEST_F(S7Test, OnlyRackOneReachable)
{
    ASSERT_TRUE(pair->command(QStringLiteral("down 0")));
    seed(complexOptions(), {{"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
    IoComplex* complex = makeComplex();
    EXPECT_TRUE(lineWith(QStringLiteral("Не смог подключиться к CPU <%1>").arg(cpu(0))));
    EXPECT_EQ(complex->activeRack(), 1);
    EXPECT_EQ(complex->status(), 3);
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0); }));
    // Rack 0 comes back: it is connected at a check and, the standby, chosen.
    ASSERT_TRUE(pair->command(QStringLiteral("up 0")));
    ASSERT_TRUE(pumpUntil([] { return lineWith(QStringLiteral("Подключился к CPU")); }));
    ASSERT_TRUE(pumpUntil([&] { return complex->activeRack() == 1 && complex->link(0).isConnected(); }));
}

TEST_F(S7Test, OlderAddressKeysMoveToTheNewOnes)
{
    seed(QStringLiteral("/source_ip_0=%1 /source_ip_1=%2").arg(pair->address[0], pair->address[1]), {});
    IoComplex* complex = makeComplex();
    EXPECT_EQ(complex->status(), 3);
    const Options saved = Options::fromString(DescribeComplex(find(CGID_Input(1, 0xFF, 0xFFFF))).options());
    EXPECT_EQ(saved.option(QStringLiteral("source_ip_rack0")), pair->address[0]);
    EXPECT_EQ(saved.option(QStringLiteral("source_ip_rack1")), pair->address[1]);
    EXPECT_FALSE(saved.hasOption(QStringLiteral("source_ip_0")));
    EXPECT_FALSE(saved.hasOption(QStringLiteral("source_ip_1")));
}

TEST_F(S7Test, AMissingRackAddressIsSaidAndNothingWorks)
{
    seed(QStringLiteral("/source_ip_rack1=%1").arg(pair->address[1]), {});
    IoComplex* complex = makeComplex();
    EXPECT_TRUE(lineWith(QStringLiteral("Адрес CPU в корзине '0' не определён (ключ /source_ip_rack0)")));
    EXPECT_TRUE(lineWith(QStringLiteral("Пример: /source_ip_rack0=")));
    EXPECT_EQ(complex->status(), 1);
    EXPECT_EQ(complex->activeRack(), -1);
    CValueEvent e(0, 0, 0, 0);
    inmemory::store().lastEvent(inmemory::ObjectKind::Input, CGID_Input(1, 0xFF, 0xFFFF).AsValue(), &e);
    EXPECT_EQ(std::uint32_t{e.m_Value}, 1u);
    EXPECT_EQ(e.m_State.Code(), StateObject(StateObject::Refusal).code()) << "no link is published as a refusal";
}

TEST_F(S7Test, SwitchedOffAndOnAgain)
{
    seed(complexOptions(), {{"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0); }));
    edit(CGID_Input(1, 0xFF, 0xFFFF), [](CDescribe& d) { d.status &= ~kEnable; });
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 0; }));
    EXPECT_FALSE(complex->link(0).isConnected());
    EXPECT_FALSE(complex->link(1).isConnected());
    EXPECT_EQ(complex->modules().count(), 0);
    EXPECT_TRUE(lineWith(QStringLiteral("Отключился от CPU <%1>").arg(cpu(1))));
    edit(CGID_Input(1, 0xFF, 0xFFFF), [](CDescribe& d) { d.status |= kEnable; });
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && complex->modules().count() == 1 && known(0, 0); }));
}

TEST_F(S7Test, ASilentCpuCostsItsTimeOutAndNoMore)
{
    ASSERT_TRUE(set(QStringLiteral("both M 0 0 01")));
    seed(complexOptions(), {{"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
    IoComplex* complex = makeComplex();
    ASSERT_EQ(complex->activeRack(), 1);
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0); }));
    // Rack 1 accepts connections and never answers: every call to it ends at the library's
    // time-out, and the reads go on through rack 0.
    ASSERT_TRUE(pair->command(QStringLiteral("fault 1 silent any")));
    ASSERT_TRUE(pumpUntil([&] { return complex->activeRack() == 0; }));
    for (const char* v : {"02", "03"}) {
        ASSERT_TRUE(set(QStringLiteral("both M 0 0 ") + QLatin1String(v)));
        ASSERT_TRUE(pumpUntil([&] { return value(0, 0) == QByteArray::fromHex(v).at(0); })) << v;
    }
    EXPECT_TRUE(lineWith(QStringLiteral("Не смог подключиться к CPU <%1>").arg(cpu(1))));
    EXPECT_EQ(complex->status(), 3);
    EXPECT_EQ(module(0)->moduleStatus(), 2);
}

TEST_F(S7Test, TheActiveCpuGoingToStopHandsTheReadsToTheOther)
{
    ASSERT_TRUE(set(QStringLiteral("0 M 0 0 0a")));
    ASSERT_TRUE(set(QStringLiteral("1 M 0 0 0b")));
    seed(complexOptions(), {{"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
    IoComplex* complex = makeComplex();
    ASSERT_EQ(complex->activeRack(), 1);
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0) && value(0, 0) == 11; }));
    ASSERT_TRUE(pair->command(QStringLiteral("mode 1 4")));
    ASSERT_TRUE(pumpUntil([&] { return complex->activeRack() == 0; }));
    EXPECT_TRUE(lineWith(QStringLiteral("Actived CPU <%1> is not RUN mode").arg(cpu(1))));
    EXPECT_TRUE(lineWith(QStringLiteral("Для работы выбрал CPU <%1>").arg(cpu(0))));
    ASSERT_TRUE(pumpUntil([&] { return value(0, 0) == 10; }));
    EXPECT_EQ(module(0)->moduleStatus(), 2);
}

TEST_F(S7Test, BothCpusInStopLeaveNoModulesAndAreTriedAgain)
{
    ASSERT_TRUE(pair->command(QStringLiteral("mode both 4")));
    seed(complexOptions(), {{"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
    IoComplex* complex = makeComplex();
    EXPECT_EQ(complex->status(), 1);
    EXPECT_EQ(complex->activeRack(), -1);
    EXPECT_EQ(complex->modules().count(), 0);
    EXPECT_TRUE(lineWith(QStringLiteral("Отключился от CPU <%1>").arg(cpu(0))));
    const int attempts = linesWith(QStringLiteral("Подключение к CPU <%1>...").arg(cpu(0)));
    ASSERT_TRUE(pumpUntil([&] { return linesWith(QStringLiteral("Подключение к CPU <%1>...").arg(cpu(0))) >= attempts + 2; }));
    EXPECT_EQ(complex->status(), 1);
    ASSERT_TRUE(pair->command(QStringLiteral("mode both 9")));
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && complex->modules().count() == 1 && known(0, 0); }));
}

TEST_F(S7Test, AnEmptyBlockListKeepsThePreviousSet)
{
    seed(complexOptions(), {{"/area=DB100 /period_polling=100", 0, {{851, "BYTE", "DBB0"}}}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(complex->hasDataBlock(100));
    ASSERT_TRUE(pair->command(QStringLiteral("fault both empty blocks")));
    ASSERT_TRUE(pair->command(QStringLiteral("mode both 4")));
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 1; }));
    ASSERT_TRUE(pair->command(QStringLiteral("mode both 9")));
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && complex->modules().count() == 1; }));
    EXPECT_TRUE(lineWith(QStringLiteral("Считал список DB пустой")));
    EXPECT_TRUE(complex->hasDataBlock(100));
    EXPECT_TRUE(complex->hasDataBlock(200));
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0); }));
}

TEST_F(S7Test, ModuleOptionsAreCheckedAgainstTheController)
{
    seed(complexOptions(), {
        {"/area=DB300 /period_polling=100", 0, {{851, "BYTE", "DBB0"}}},
        {"/area=MB0", 0, {{851, "BYTE", "MB0"}}},
        {"/area=XY12 /period_polling=100", 0, {}},
        {"/area=DI70000 /period_polling=100", 0, {}},
        {"/period_polling=100", 0, {}},
        {"/area=DB200", 250, {}},
    });
    IoComplex* complex = makeComplex();
    ASSERT_EQ(complex->modules().count(), 6);
    EXPECT_TRUE(lineWith(QStringLiteral("DB300 отсутствует в контроллере")));
    EXPECT_EQ(module(0)->moduleStatus(), 1);
    EXPECT_EQ(module(1)->moduleStatus(), 2) << "MB0 whatever blocks the CPU holds";
    EXPECT_EQ(module(1)->period(), 1000);
    EXPECT_TRUE(lineWith(QStringLiteral("Заданный период слишком мал, задал период опроса входов равным 1000 ms.")));
    EXPECT_EQ(Options::fromString(DescribeModule(find(CGID_Input(1, 2, 0xFFFF))).options()).option(QStringLiteral("period_polling")),
              QStringLiteral("1000"));
    EXPECT_EQ(module(2)->moduleStatus(), 1);
    EXPECT_EQ(module(3)->moduleStatus(), 1) << "block numbers are 16 bits";
    EXPECT_TRUE(lineWith(QStringLiteral("Не правильный формат ключа /area")));
    EXPECT_EQ(module(4)->moduleStatus(), 1);
    EXPECT_TRUE(lineWith(QStringLiteral("Ключ /area не задан.")));
    EXPECT_TRUE(lineWith(QStringLiteral("Модуль <Область> не запущен. Ошибка в параметрах.")));
    EXPECT_TRUE(find(CGID_Input(1, 1, 0xFFFF))->status & CDescribe::StatusError);
    EXPECT_EQ(module(5)->period(), 250) << "the record's period";
    EXPECT_EQ(Options::fromString(DescribeModule(find(CGID_Input(1, 6, 0xFFFF))).options()).option(QStringLiteral("period_polling")),
              QStringLiteral("250"));
    ASSERT_TRUE(pumpUntil([&] { return known(1, 0); }));
}

TEST_F(S7Test, ALinkDroppedMidReadSwitchesOverAndComesBack)
{
    ASSERT_TRUE(set(QStringLiteral("both M 0 0 05")));
    seed(complexOptions(), {{"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
    IoComplex* complex = makeComplex();
    ASSERT_EQ(complex->activeRack(), 1);
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0); }));
    ASSERT_TRUE(pair->command(QStringLiteral("down 1")));
    ASSERT_TRUE(pumpUntil([&] { return complex->activeRack() == 0; }));
    // Whichever comes first, the failed read or the check of the links, hands over to rack 0.
    EXPECT_TRUE(lineWith(QStringLiteral("Для работы переключился на CPU <%1>").arg(cpu(0)))
                || lineWith(QStringLiteral("Для работы выбрал CPU <%1>").arg(cpu(0))));
    ASSERT_TRUE(set(QStringLiteral("both M 0 0 06")));
    ASSERT_TRUE(pumpUntil([&] { return value(0, 0) == 6; }));
    EXPECT_EQ(complex->status(), 3);
    EXPECT_EQ(complex->modules().count(), 1);
    ASSERT_TRUE(pair->command(QStringLiteral("up 1")));
    ASSERT_TRUE(pumpUntil([&] { return complex->activeRack() == 1; }));
    EXPECT_TRUE(lineWith(QStringLiteral("Подключился к CPU <%1>").arg(cpu(1))));
}

TEST_F(S7Test, BothCpusLostDropEverythingAndTheirReturnRebuildsIt)
{
    ASSERT_TRUE(set(QStringLiteral("both M 0 0 05")));
    seed(complexOptions(), {{"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0); }));
    pair->kill();
    ASSERT_TRUE(pumpUntil([&] { return complex->activeRack() == -1 && complex->modules().count() == 0; }));
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 1; }));
    EXPECT_TRUE(lineWith(QStringLiteral("Отключился от CPU")));
    pair->start();
    ASSERT_TRUE(pair->ready);
    ASSERT_TRUE(set(QStringLiteral("both M 0 0 07")));
    ASSERT_TRUE(pumpUntil([&] { return complex->status() == 3 && complex->modules().count() == 1 && known(0, 0) && value(0, 0) == 7; }));
}

TEST_F(S7Test, AFailingAreaFailsOnlyItsModuleWhileTheCpusAnswer)
{
    seed(complexOptions(), {{"/area=DB200 /period_polling=100", 0, {{851, "BYTE", "DBB0"}}},
                            {"/area=MB0 /period_polling=100", 0, {{851, "BYTE", "MB0"}}}});
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return known(0, 0) && known(1, 0); }));
    // The block goes from both CPUs while the complex still lists it: both reads fail, both CPUs
    // answer for their state.
    ASSERT_TRUE(pair->command(QStringLiteral("nodb both 200")));
    ASSERT_TRUE(pumpUntil([&] { return module(0) && module(0)->moduleStatus() == 1; }));
    EXPECT_TRUE(lineWith(QStringLiteral("Модуль <Область>. Ошибка чтения данных...")));
    EXPECT_FALSE(known(0, 0));
    ASSERT_TRUE(set(QStringLiteral("both M 0 0 09")));
    ASSERT_TRUE(pumpUntil([&] { return module(1) && value(1, 0) == 9; }));
    EXPECT_EQ(complex->modules().count(), 2);
    EXPECT_EQ(complex->status(), 3);
    // The block returns: the module reads again at its period.
    ASSERT_TRUE(pair->command(QStringLiteral("db both 200 16")));
    ASSERT_TRUE(pumpUntil([&] { return module(0)->moduleStatus() == 2 && known(0, 0); }));
}

TEST_F(S7Test, BadAnswersAreRefusedAndTheOtherCpuRead)
{
    for (const char* fault : {"short", "long", "garbage", "huge", "seq", "half", "silent"}) {
        pagerecorder::clear();
        ASSERT_TRUE(pair->command(QStringLiteral("fault both none read")));
        ASSERT_TRUE(set(QStringLiteral("0 M 0 0 0a")));
        ASSERT_TRUE(set(QStringLiteral("1 M 0 0 0b")));
        seed(complexOptions(), {{"/area=MW0 /period_polling=100", 0, {{851, "INT", "MW0"}}}});
        IoComplex* complex = makeComplex();
        ASSERT_EQ(complex->activeRack(), 1) << fault;
        ASSERT_TRUE(pumpUntil([&] { return known(0, 0); })) << fault;
        EXPECT_EQ(value(0, 0), 0x0B00) << fault;
        ASSERT_TRUE(pair->command(QStringLiteral("fault 1 %1 read").arg(QLatin1String(fault))));
        // Rack 1 still connects and reads its state, so the checks may choose it again: each
        // refused read hands over to rack 0 once more, and the values come from there.
        ASSERT_TRUE(pumpUntil([&] { return known(0, 0) && value(0, 0) == 0x0A00; })) << fault;
        EXPECT_TRUE(lineWith(QStringLiteral("Для работы переключился на CPU <%1>").arg(cpu(0)))) << fault;
        EXPECT_NE(value(0, 0), 0) << fault << ": nothing of a refused answer reaches a tag";
        EXPECT_EQ(complex->status(), 3) << fault;
        dropComplexes();
    }
}

TEST_F(S7Test, DatesAreLocalTimesInEveryZone)
{
    // DATE_AND_TIME 2024-07-01 12:00:00 and DATE 2024-07-01 (12600 days after 1990-01-01).
    ASSERT_TRUE(set(QStringLiteral("both DB 100 0 2407011200000000")));
    ASSERT_TRUE(set(QStringLiteral("both DB 100 8 3138")));
    struct ZoneCase {
        const char* name;
        std::uint32_t noon;
        std::uint32_t midnight;
    };
    for (const ZoneCase& z : {ZoneCase{"UTC", 1719835200u, 1719792000u}, ZoneCase{"Europe/Moscow", 1719824400u, 1719781200u},
                              ZoneCase{"Europe/Berlin", 1719828000u, 1719784800u}}) {
        const testsupport::Zone zone(z.name);
        seed(complexOptions(), {{"/area=DB100 /period_polling=100", 0, {{852, "DATE_AND_TIME", "DBB0"}, {852, "DATE", "DBW8"}}}});
        makeComplex();
        ASSERT_TRUE(pumpUntil([&] { return known(0, 0) && known(0, 1); })) << z.name;
        EXPECT_EQ(input(0, 0)->lastEvent().dataDiscrete(), z.noon) << z.name;
        EXPECT_EQ(input(0, 1)->lastEvent().dataDiscrete(), z.midnight) << z.name;
        dropComplexes();
    }
}

TEST_F(S7Test, DiagnosticTablesAndAddressNotation)
{
    seed(complexOptions(), {});
    IoComplex* complex = makeComplex();
    PropertyDiscreteParameterDummy table;
    complex->fillDiagStates(table);
    ASSERT_EQ(table.count(), 4u);
    EXPECT_EQ(table.item(0).caption, QStringLiteral("Отключен"));
    EXPECT_EQ(table.item(1).caption, QStringLiteral("Нет связи"));
    EXPECT_EQ(table.item(3).caption, QStringLiteral("Работает"));
    EXPECT_EQ(table.item(3).state.code(), StateObject(StateObject::Normal).code());
    for (const auto& [given, expected] : std::vector<std::pair<const char*, const char*>>{
             {"MW10", "DBW10"}, {"ib3", "DBB3"}, {"QD4", "DBD4"}, {"M3.1", "DBX3.1"}, {"IX2.7", "DBX2.7"}, {"E0.0", "DBX0.0"},
             {"DB100.DBW2", "DB100.DBW2"}, {"M10", "M10"}, {"MW3.1", "MW3.1"}})
        EXPECT_EQ(IoInput::blockNotation(QString::fromLatin1(given)), QString::fromLatin1(expected)) << given;
    EXPECT_EQ(areaKindOf(QStringLiteral("di")), 10);
    EXPECT_EQ(areaKindOf(QStringLiteral("DX")), -1);
}
