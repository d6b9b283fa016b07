// IoDomvar's complex, modules and inputs against the python3 Domvar server stand-in on loopback,
// made on the test's thread as the device thread would make them. The one-second ticks run
// under ULVO_TIME_SCALE.
#include "iodrivers/domvar/domvar.h"
#include "iodrivers/core/iodriverentry.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/peerfixture.h"
#include "core/plugin/tests/pagerecorder.h"
#include "tests/support/freeport.h"
#include "tracing/tracer.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace domvar;

const char* iodrivers::driverName() { return "IoDomvar"; }

namespace {

using testsupport::pumpUntil;

using testsupport::freePort;

using drivertest::traced;

using drivertest::edit;
using drivertest::find;

class DomvarTest : public drivertest::PeerFixture<IoComplex, IoModule> {
protected:
    DomvarTest() : PeerFixture("domvar_tests", DOMVAR_SERVER) {}

    void seed(const std::string& moduleOptions)
    {
        const std::string complexOptions = "/source_ip=127.0.0.1 /source_port=" + std::to_string(m_port);
        seedComplex("Domvar", complexOptions.c_str());
        seedModule(1, "Block", moduleOptions.c_str());
        addSignal(1, "low", "DB150.DBW0", "INT");
        addSignal(2, "high", "DB150.DBW20", "INT");
    }
};

} // namespace

TEST_F(DomvarTest, TheRequestNamesControllerAndBlockAndFramesFeedTheInputs)
{
    seed("/plc=SH /db=150");
    startPeer({QStringLiteral("serve"), QStringLiteral("--frame"), QStringLiteral("0"), QStringLiteral("24"), QStringLiteral("--seed"),
                 QStringLiteral("16")});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return status() == 5 && module()->frames() >= 1; }));
    EXPECT_EQ(requests(), QStringList{QStringLiteral("SH,150")});
    EXPECT_TRUE(traced(QStringLiteral("Send request: 53 48 2c 31 35 30  'SH,150'")));
    EXPECT_FLOAT_EQ(input(0)->lastEvent().dataAnalog(), 0x1011);
    EXPECT_FLOAT_EQ(input(1)->lastEvent().dataAnalog(), 0x2425);
    EXPECT_NE(moduleOptions().find("/gidMeterPeriodRead=NULL"), std::string::npos) << moduleOptions();
}

TEST_F(DomvarTest, BlockZeroTakesTheAreaOrIsRefused)
{
    seed("/plc=SH /db=0 /area=DB17");
    startPeer({QStringLiteral("silent")});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return requests().size() == 1; }));
    EXPECT_EQ(requests().value(0), QStringLiteral("SH,17"));
    again();
    for (const char* options : {"/plc=SH /db=0", "/plc=SH", "/plc=SH /db=x /area=DB0", "/plc=SH /db=0 /area=M17"}) {
        SCOPED_TRACE(options);
        seed(options);
        makeComplex();
        EXPECT_TRUE(traced(QStringLiteral("Не все параметры настройки определены. Номер блока данных не задан (ключ /db)")));
        EXPECT_TRUE(traced(QStringLiteral("Пример: NameModule /plc=SH /db=150")));
        EXPECT_EQ(status(), 1);
        again();
    }
    for (const char* options : {"/db=1", "/plc= /db=1", "/plc=SH,1 /db=2", "/plc=S\x01H /db=2"}) {
        SCOPED_TRACE(options);
        seed(options);
        makeComplex();
        EXPECT_TRUE(traced(QStringLiteral("Текстовый идентификатор контроллера не задан (ключ /plc)")));
        EXPECT_EQ(status(), 1);
        again();
    }
}

TEST_F(DomvarTest, AFrameAtAnOffsetLeavesTheBytesBeforeItZero)
{
    seed("/plc=SH /db=150");
    startPeer({QStringLiteral("serve"), QStringLiteral("--frame"), QStringLiteral("20"), QStringLiteral("4"), QStringLiteral("--seed"),
                 QStringLiteral("16")});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return module() && module()->frames() >= 1; }));
    ASSERT_EQ(module()->buffer().size(), 24);
    EXPECT_EQ(module()->buffer().left(20), QByteArray(20, '\0'));
    EXPECT_FLOAT_EQ(input(1)->lastEvent().dataAnalog(), 0x2425);
    EXPECT_EQ(input(0)->lastEvent().state().code(), StateObject::Refusal) << "offset 0 is outside the frame";
}

TEST_F(DomvarTest, SplitAndJoinedFramesAreAssembled)
{
    for (const char* how : {"--split", "--join"}) {
        SCOPED_TRACE(how);
        seed("/plc=SH /db=150");
        startPeer({QStringLiteral("serve"), QString::fromLatin1(how), QStringLiteral("--frame"), QStringLiteral("0"), QStringLiteral("22"),
                     QStringLiteral("--seed"), QStringLiteral("3")});
        makeComplex();
        ASSERT_TRUE(pumpUntil([&] { return module() && module()->frames() >= 4; }));
        EXPECT_EQ(status(), 5);
        EXPECT_FLOAT_EQ(input(0)->lastEvent().dataAnalog(), 0x0304);
        EXPECT_FLOAT_EQ(input(1)->lastEvent().dataAnalog(), 0x1718);
        again();
    }
}

TEST_F(DomvarTest, SilenceMarksTheInputsAndAFrameBringsTheLinkBack)
{
    seed("/plc=SH /db=150");
    // 130 ticks of silence at the tests' time scale, then one frame.
    startPeer({QStringLiteral("raw"), QStringLiteral("--delay"), QStringLiteral("9"), QStringLiteral("--raw"), QStringLiteral("00001600000102030405060708090a0b0c0d0e0f101112131415")});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return status() == 4; }));
    ASSERT_TRUE(pumpUntil([&] { return status() == 2; }));
    EXPECT_EQ(input(0)->lastEvent().state().code(), StateObject::Unknown);
    ASSERT_TRUE(pumpUntil([&] { return traced(QStringLiteral("Молчание хоста 130 сек.")); }));
    EXPECT_TRUE(traced(QStringLiteral("Молчание хоста 120 сек.")));
    ASSERT_TRUE(pumpUntil([&] { return status() == 5; }));
    EXPECT_FLOAT_EQ(input(1)->lastEvent().dataAnalog(), 0x1415);
}

TEST_F(DomvarTest, TheOlderMeterKeyMovesInTheSavedRecord)
{
    seed("/plc=SH /db=150 /gidMeterPeriod=NULL");
    makeComplex();
    const std::string saved = moduleOptions();
    EXPECT_NE(saved.find("/gidMeterPeriodRead=NULL"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("/gidMeterPeriod="), std::string::npos) << saved;
    EXPECT_TRUE(traced(QStringLiteral("GID параметра не задан! (Пример: /gidMeterPeriodRead=12.34)")));
}

TEST_F(DomvarTest, AServerWithoutAddressOrPortBuildsNoModules)
{
    for (const char* options : {"/source_ip=127.0.0.1", "/source_ip=127.0.0.1 /source_port=0", "/source_port=1233"}) {
        SCOPED_TRACE(options);
        seed("/plc=SH /db=150");
        edit(CGID_Input(1, 0xFF, 0xFFFF), [&](CDescribe& d) { std::strncpy(static_cast<CDescribeOfComplex&>(d).options, options, 1000); });
        makeComplex();
        EXPECT_EQ(m_complex->status(), 1);
        EXPECT_EQ(m_complex->modules().count(), 0);
        EXPECT_TRUE(traced(QStringLiteral("Не все параметры настройки определены. ")));
        EXPECT_TRUE(traced(QStringLiteral("Пример: NameComplex /source_ip=192.168.0.10 /source_port=1233")));
        again();
    }
}
