// IoPrastel's complex, modules and inputs against the python3 Prastel service stand-in on
// loopback, made on the test's thread as the device thread would make them. The one-second ticks
// run under ULVO_TIME_SCALE.
#include "iodrivers/prastel/prastel.h"
#include "iodrivers/core/iodriverentry.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/peerfixture.h"
#include "iodrivers/core/tests/fasterticks.h"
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

using namespace prastel;

const char* iodrivers::driverName() { return "IoPrastel"; }

namespace {

using testsupport::pumpUntil;

using testsupport::freePort;

using drivertest::traced;

using drivertest::edit;
using drivertest::find;
using drivertest::FasterTicks;

class PrastelTest : public drivertest::PeerFixture<IoComplex, IoModule> {
protected:
    PrastelTest() : PeerFixture("prastel_tests", PRASTEL_SERVICE) {}

    // Writes records and starts nothing; the objects appear with makeComplex. The REAL covers
    // bytes 10 to 13 and the INT bytes 2 and 3, so the request for these two inputs is offset 2,
    // length 12.
    void seed(const std::string& complexOptions, const std::string& moduleOptions)
    {
        seedComplex("Prastel", complexOptions.c_str());
        seedModule(1, "Block", moduleOptions.c_str());
        addSignal(1, "real", "DB100.DBD10", "REAL");
        addSignal(2, "int", "DB100.DBW2", "INT");
    }
    // Uses the port current at the time of the call, so it has to be called again after m_port
    // changes.
    std::string target() const
    {
        return "/source_ip=127.0.0.1 /source_port=" + std::to_string(m_port) + " /plc_ip=10.0.0.5 /rack=0 /slot=2";
    }
};

// The block image of the stand-in: byte i is i + seed.
float realAt(int offset, int seed)
{
    const int b = offset + seed;
    // S7 values are big-endian. Offset 10 with seed 64 gives the bytes 4A 4B 4C 4D, put together
    // here high byte first.
    const std::uint32_t bits = std::uint32_t(b) << 24 | std::uint32_t(b + 1) << 16 | std::uint32_t(b + 2) << 8 | std::uint32_t(b + 3);
    float f;
    // Copying the bits gives the float of that pattern, where a cast would convert the integer's
    // value.
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

TEST_F(PrastelTest, TheRequestCoversTheInputsAndTheAnswersFeedThem)
{
    seed(target(), "/area=DB100 /period_polling=2s");
    startPeer({QStringLiteral("serve"), QStringLiteral("--seed"), QStringLiteral("64")});
    makeComplex();
    ASSERT_NE(module(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return status() == 5 && module()->answers() >= 1; }));
    // The period written as 2s reaches the service as 2000. The list must hold exactly one entry,
    // because further answers come without a new request.
    EXPECT_EQ(requests(), QStringList{QStringLiteral("10.0.0.5:0:2,100,2,12,2000")});
    EXPECT_FLOAT_EQ(input(0)->lastEvent().dataAnalog(), realAt(10, 64));
    // Bytes 2 and 3 with seed 64 are 0x42 and 0x43.
    EXPECT_FLOAT_EQ(input(1)->lastEvent().dataAnalog(), 0x4243);
    EXPECT_EQ(input(1)->lastEvent().state().code(), StateObject::Normal);
    // The buffer starts at byte 0 of the block, not at the start of the range: offset 2 plus 12
    // bytes makes 14.
    EXPECT_EQ(module()->buffer().size(), 14);
    EXPECT_TRUE(traced(QStringLiteral("Послал запрос на получение данных: 10.0.0.5:0:2,100,2,12,2000")));
    // Stopping drops the link; the inputs go with it.
    m_complex.reset();
}

TEST_F(PrastelTest, SplitAndJoinedAnswersAreAssembled)
{
    // One mode cuts answers apart and the other packs them together; the module must give the same
    // values in both.
    for (const char* how : {"--split", "--join"}) {
        SCOPED_TRACE(how);
        seed(target(), "/area=DB100 /period_polling=100");
        startPeer({QStringLiteral("serve"), QString::fromLatin1(how), QStringLiteral("--seed"), QStringLiteral("1")});
        makeComplex();
        // Four answers make sure that the reader has gone past several answer borders, not just
        // the first one.
        ASSERT_TRUE(pumpUntil([&] { return module() && module()->answers() >= 4; }));
        EXPECT_EQ(status(), 5);
        // Bytes 2 and 3 with seed 1 are 3 and 4.
        EXPECT_FLOAT_EQ(input(1)->lastEvent().dataAnalog(), 0x0304);
        EXPECT_FALSE(traced(QStringLiteral("Ошибка протокола")));
        // The complex goes while its service and its records still exist. Then the store is built
        // afresh and a new port chosen, which the next round's target() picks up.
        m_complex.reset();
        stopPeer();
        KindsTest::TearDown();
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
        pagerecorder::clear();
        m_port = freePort();
    }
}

TEST_F(PrastelTest, AnInputOutsideTheFreshRangeIsRefused)
{
    seed(target(), "/area=DB100 /period_polling=1s");
    // The extra INT at byte 0 widens the request to offset 0, length 14, while the answer below
    // still begins at byte 2.
    addSignal(3, "low", "DB100.DBW0", "INT");
    // An answer for offset 2 and 12 bytes, whatever the request asked.
    QString raw = QStringLiteral("1c00000007000000000000000200") + QStringLiteral("0c00");
    for (int i = 2; i < 14; ++i)
        raw += QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0'));
    startPeer({QStringLiteral("raw"), QStringLiteral("--raw"), raw});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return module() && module()->answers() == 1; }));
    EXPECT_EQ(requests().value(0), QStringLiteral("10.0.0.5:0:2,100,0,14,1000"));
    // Same size as the requested range, yet bytes 0 and 1 are filler and did not come from the
    // service.
    EXPECT_EQ(module()->buffer().size(), 14);
    // The input at byte 0 lies before the fresh range, so it must report a refusal and not a
    // plausible zero.
    EXPECT_TRUE(input(2)->isOffsetInvalid());
    EXPECT_EQ(input(2)->lastEvent().state().code(), StateObject::Refusal);
    // The INT at byte 2 lies inside the range and still gets its value, so one refused input does
    // not hold up the others.
    EXPECT_FLOAT_EQ(input(1)->lastEvent().dataAnalog(), 0x0203);
    EXPECT_TRUE(traced(QStringLiteral("должно быть в интервале(2...12)")));
}

TEST_F(PrastelTest, AMissingZeroOrUnreadablePeriodBecomesOneSecondInTheRecord)
{
    // Zero, no key at all and unreadable text must end in the same period of 1000.
    for (const char* period : {"/period_polling=0", "", "/period_polling=soon"}) {
        SCOPED_TRACE(period);
        // The lower-case area also shows that the key's case does not matter: the request still
        // names block 100.
        seed(target(), std::string("/area=db100 ") + period);
        // The request alone is under test, so the service takes it and sends nothing back.
        startPeer({QStringLiteral("silent")});
        makeComplex();
        ASSERT_TRUE(pumpUntil([&] { return requests().size() == 1; }));
        EXPECT_EQ(requests().value(0), QStringLiteral("10.0.0.5:0:2,100,2,12,1000"));
        // The corrected period must be in the stored record too, not just in the request.
        EXPECT_NE(moduleOptions().find("/period_polling=1000"), std::string::npos) << moduleOptions();
        EXPECT_TRUE(traced(QStringLiteral("Заданный период слишком мал, задал период опроса входов равным 1000 ms.")));
        again();
    }
}

TEST_F(PrastelTest, ASilentServiceIsMarkedThenDroppedThenTriedAgain)
{
    const FasterTicks faster(100); // 360 ticks of silence and the pause of 60 in about 4 s
    seed(target(), "/area=DB100 /period_polling=1s");
    startPeer({QStringLiteral("silent")});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return status() == 4; }));
    // The inputs exist as soon as the link is up, before any answer has come.
    ASSERT_EQ(module()->inputList()->count(), 2);
    ASSERT_TRUE(pumpUntil([&] { return status() == 2; }));
    // Silence takes away the validity of the values while the connection is still open.
    EXPECT_EQ(input(0)->lastEvent().state().code(), StateObject::Unknown);
    // The limit is 360 seconds, so 240 remain after 120.
    EXPECT_TRUE(traced(QStringLiteral("Молчание хоста 120 сек. (до разрыва связи осталось 240 сек.)")));
    ASSERT_TRUE(pumpUntil([&] { return status() == 1; }));
    EXPECT_TRUE(traced(QStringLiteral("Молчание хоста 360 сек.")));
    // Breaking the link removes the inputs; they are created again with the next connection.
    EXPECT_EQ(module()->inputList()->count(), 0);
    ASSERT_TRUE(pumpUntil([&] { return requests().size() == 2; }));
    // The new connection sends its own request, and with unchanged records the text is the same.
    EXPECT_EQ(requests().value(1), requests().value(0));
}

TEST_F(PrastelTest, AKilledServiceIsReachedAgainAfterItsReturn)
{
    const FasterTicks faster(100); // the pause of 60 ticks before the service is tried again
    seed(target(), "/area=DB100 /period_polling=100");
    startPeer({QStringLiteral("serve")});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return status() == 5; }));
    stopPeer();
    // Here the link falls because the service closed it, without waiting for the silence limit.
    ASSERT_TRUE(pumpUntil([&] { return status() == 1; }));
    EXPECT_EQ(module()->inputList()->count(), 0);
    EXPECT_TRUE(traced(QStringLiteral("Удаленный хост 127.0.0.1:%1 отключился.").arg(m_port)));
    // A refused attempt in the meantime, then the service returns.
    ASSERT_TRUE(pumpUntil([&] { return traced(QStringLiteral("Пауза на подключения 60 сек.")); }));
    startPeer({QStringLiteral("serve"), QStringLiteral("--seed"), QStringLiteral("5")});
    // The counter starts from zero with each connection, so one answer here belongs to the
    // returned service.
    ASSERT_TRUE(pumpUntil([&] { return status() == 5 && module()->answers() >= 1; }));
    // Bytes 2 and 3 with seed 5 are 7 and 8.
    EXPECT_FLOAT_EQ(input(1)->lastEvent().dataAnalog(), 0x0708);
}

TEST_F(PrastelTest, HostileAnswersCloseTheLinkAndItIsTriedAgain)
{
    struct Case {
        const char* what;
        QStringList mode;
    };
    // In the raw answers the first two bytes are the total, low byte first: 0f00 is 15, and 1400
    // is 20 where length 2 calls for 18. In the third, offset ffff plus 2 bytes passes the end of
    // the block.
    const Case cases[] = {
        {"total below 16", {QStringLiteral("raw"), QStringLiteral("--raw"), QStringLiteral("0f00000000000000000000000200010041")}},
        {"total not 16 + n", {QStringLiteral("raw"), QStringLiteral("--raw"), QStringLiteral("1400000000000000000000000200020041424344")}},
        {"past byte 65535", {QStringLiteral("raw"), QStringLiteral("--raw"), QStringLiteral("120000000000000000000000ffff02004142")}},
        {"garbage", {QStringLiteral("raw"), QStringLiteral("--raw"), QStringLiteral("474554202f20485454502f312e300d0a0d0a")}},
        {"n = 0", {QStringLiteral("raw"), QStringLiteral("--raw"), QStringLiteral("10000000000000000000000002000000")}},
        {"half a header then close", {QStringLiteral("halfclose")}},
    };
    const FasterTicks faster(100); // the pause of 60 ticks before each new try
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seed(target(), "/area=DB100 /period_polling=1s");
        startPeer(c.mode);
        makeComplex();
        // This answer keeps the header rules, so it needs its own expectations: the connection
        // must survive it.
        if (std::strcmp(c.what, "n = 0") == 0) {
            // A consistent answer without data: skipped, the link stays.
            ASSERT_TRUE(pumpUntil([&] { return requests().size() == 1 && module()->buffer().size() == 2; }));
            EXPECT_EQ(status(), 4);
            EXPECT_EQ(module()->answers(), 0);
        } else {
            // A second request can come from a new connection alone, as a module sends one request
            // for each connection.
            ASSERT_TRUE(pumpUntil([&] { return requests().size() == 2; })) << "tried again after the pause";
            EXPECT_EQ(module()->answers(), 0);
            // Half a header is not an error for the reader, which waits for the rest; here the
            // close ends the link, with no protocol message.
            if (std::strcmp(c.what, "half a header then close") != 0)
                EXPECT_TRUE(traced(QStringLiteral("Ошибка протокола")));
        }
        // The inputs may be gone while the link is down, hence the null check before the state is
        // read.
        EXPECT_FALSE(input(0) && input(0)->lastEvent().state().code() == StateObject::Normal);
        again();
    }
}

// No service is started, because the options must be refused before a connection is tried. Faults
// in the complex leave it without modules; faults in the module leave the module present but
// unconnected.
TEST_F(PrastelTest, WrongOptionsKeepTheLinkDown)
{
    struct Case {
        const char* what;
        std::string complexOptions;
        std::string moduleOptions;
        const char* message;
        bool complexFails;
    };
    const std::string port = std::to_string(m_port);
    // The plc_ip case carries ':' and ',' inside the value, which would add fields to the request.
    // DB123456 has one digit too many for the area pattern.
    const Case cases[] = {
        {"no host", "/source_port=" + port + " /plc_ip=1.2.3.4 /rack=0 /slot=2", "/area=DB1", "Хост не определён (ключ /source_ip)", true},
        {"host with a control character", "/source_ip=127.0.0.1\x01 /source_port=" + port + " /plc_ip=1.2.3.4 /rack=0 /slot=2", "/area=DB1",
         "Хост не определён (ключ /source_ip)", true},
        {"port 0", "/source_ip=127.0.0.1 /source_port=0 /plc_ip=1.2.3.4 /rack=0 /slot=2", "/area=DB1", "Порт не определён (ключ /source_port)", true},
        {"plc_ip forging the request", "/source_ip=127.0.0.1 /source_port=" + port + " /plc_ip=1.2.3.4:0:2,1,0,65535,1 /rack=0 /slot=2",
         "/area=DB1", "IP адрес контроллера не задан (ключ /plc_ip)", true},
        {"no rack", "/source_ip=127.0.0.1 /source_port=" + port + " /plc_ip=1.2.3.4 /slot=2", "/area=DB1", "Корзина не задан (ключ /rack", true},
        {"slot 40", "/source_ip=127.0.0.1 /source_port=" + port + " /plc_ip=1.2.3.4 /rack=0 /slot=40", "/area=DB1", "Слот не задан (ключ /slot", true},
        {"no area", target(), "/period_polling=1s", "Ключ /area не задан.", false},
        {"area M10", target(), "/area=M10", "Неправильный формат ключа /area, правильный формат /area=DB<number>", false},
        {"area DB123456", target(), "/area=DB123456", "Неправильный формат ключа /area", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seed(c.complexOptions, c.moduleOptions);
        makeComplex();
        // The operator has to see the reason in the trace, so the message is checked as well as
        // the state.
        EXPECT_TRUE(traced(QString::fromUtf8(c.message)));
        if (c.complexFails) {
            EXPECT_EQ(m_complex->status(), 1);
            EXPECT_EQ(m_complex->modules().count(), 0);
        } else {
            ASSERT_NE(module(), nullptr);
            EXPECT_EQ(status(), 1);
            EXPECT_FALSE(module()->isConnected());
        }
        // The complex must be gone before the fixture takes away the records it was made from.
        m_complex.reset();
        KindsTest::TearDown();
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
        pagerecorder::clear();
    }
}

TEST_F(PrastelTest, RecordsChangedWhileRunningAreFollowed)
{
    seed(target(), "/area=DB100 /period_polling=100");
    startPeer({QStringLiteral("serve"), QStringLiteral("--seed"), QStringLiteral("64")});
    makeComplex();
    ASSERT_TRUE(pumpUntil([&] { return status() == 5; }));
    // An input appended inside the requested range gets its value from the next answer.
    addSignal(3, "mid", "DB100.DBW6", "INT");
    // Byte 6 lies inside the requested 2 to 13, so no new request is needed. With seed 64, bytes 6
    // and 7 are 0x46 and 0x47.
    ASSERT_TRUE(pumpUntil([&] { return module()->inputList()->count() == 3 && input(2)->lastEvent().dataAnalog() == 0x4647; }));
    // The module's record goes: its object and its connection with it.
    const int before = requests().size();
    CDescribe* record = find(CGID_Input(1, 1, 0xFFFF));
    ASSERT_NE(record, nullptr);
    inmemory::store().remove(record->gidListOwner, record->idRecord);
    ASSERT_TRUE(pumpUntil([&] { return m_complex->modules().count() == 0; }));
    EXPECT_EQ(requests().size(), before);
}
