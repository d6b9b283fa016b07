// The LTR client libraries against the simulated LTR server.
#include "platform/ltr/ltrapi.h"
#include "platform/ltr/tests/simpeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace {

quint32 address(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// Each test gets its own simulated server and two zeroed records. TearDown closes both whether or
// not the test opened them, so LTR_Close has to cope with a record that was never opened.
class LtrApiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(sim.port, 0); }
    void TearDown() override
    {
        LTR_Close(&control);
        LTR_Close(&crate);
    }
    // A failed ASSERT here returns only from this helper; the calling test carries on.
    void openControl(int expected = LTR_OK)
    {
        LTR_Init(&control);
        control.saddr = address("127.0.0.1");
        control.sport = sim.port;
        // The name fills 15 of the 16 bytes; the last one, like cc, stays as LTR_Init left it.
        std::memcpy(control.csn, "#SERVER_CONTROL", 15);
        ASSERT_EQ(LTR_Open(&control), expected);
    }

    ltrsim::Server sim;
    TLTR control{};
    TLTR crate{};
};

TEST_F(LtrApiTest, ControlChannelListsAddsAndConnectsCrates)
{
    sim.command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 ok"));
    // The 0 before "ok", where CR0005 has 1, keeps this crate out of the list until LTR_AddIPCrate
    // names it. Its 31 and 2 come back later as CrateType and CrateInterface.
    sim.command(QStringLiteral("crate 10.0.0.6 CR0006 31 2 0 ok"));
    openControl();
    quint32 version = 0;
    ASSERT_EQ(LTR_GetServerVersion(&control, &version), LTR_OK);
    EXPECT_EQ(version, 0x02010300u);
    TIPCRATE_ENTRY list[16];
    quint32 found = 0, returned = 0;
    ASSERT_EQ(LTR_GetListOfIPCrates(&control, 16, 0, 0, &found, &returned, list), LTR_OK);
    ASSERT_EQ(returned, 1u);
    EXPECT_EQ(list[0].ip_addr, address("10.0.0.5"));
    EXPECT_STREQ(list[0].serial_number, "CR0005");
    EXPECT_EQ(list[0].status, 0);
    ASSERT_EQ(LTR_AddIPCrate(&control, address("10.0.0.6"), 1, 1), LTR_OK);
    ASSERT_EQ(LTR_ConnectIPCrate(&control, address("10.0.0.6")), LTR_OK);
    // Connecting may finish after the call has returned, so the list is polled. The count is
    // tested first because list[1] is filled only once two entries are returned.
    ASSERT_TRUE(ltrsim::waitUntil([&] {
        LTR_GetListOfIPCrates(&control, 16, 0, 0, &found, &returned, list);
        return returned == 2 && list[1].status == 2;
    }));
    // The crate's own channel: its information and modules.
    LTR_Init(&crate);
    crate.saddr = address("127.0.0.1");
    crate.sport = sim.port;
    // All 16 bytes are copied, since a serial of full length has no terminator.
    std::memcpy(crate.csn, list[1].serial_number, 16);
    sim.command(QStringLiteral("module 10.0.0.6 2 11"));
    ASSERT_EQ(LTR_Open(&crate), LTR_OK);
    TLTR_CRATE_INFO info{};
    ASSERT_EQ(LTR_GetCrateInfo(&crate, &info), LTR_OK);
    EXPECT_EQ(info.CrateType, 31);
    EXPECT_EQ(info.CrateInterface, 2);
    quint16 mid[16] = {};
    ASSERT_EQ(LTR_GetCrateModules(&crate, mid), LTR_OK);
    // Slots count from 1 and the array from 0: the module put in slot 2 appears at mid[1].
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[1], 11);
    // A record already open is not opened twice.
    EXPECT_EQ(LTR_Open(&crate), LTR_ERROR_PARAMETERS);
}

TEST_F(LtrApiTest, BusyControlChannelOpensWithItsWarning)
{
    sim.command(QStringLiteral("busy 1"));
    openControl(LTR_WARNING_CONTROL_CHANNEL_BUSY);
    quint32 version = 0;
    // The warning is a negative code, yet the record is open and usable. A caller that treats
    // every nonzero result as failure would give up a working channel.
    EXPECT_EQ(LTR_GetServerVersion(&control, &version), LTR_OK);
}

TEST_F(LtrApiTest, HostileAnswersAreRefusedNotTrusted)
{
    struct Case {
        const char* command;
        int expected;
        bool channelLost;
    };
    // A malformed body or an error status spoils one request only; a header announcing too long a
    // body costs the whole connection.
    for (const Case& c : {Case{"garbage list", LTR_ERROR_BAD_ANSWER, false}, Case{"fail list -7", LTR_ERROR_NOT_FOUND, false},
                          Case{"hugelen", LTR_ERROR_CHANNEL_CLOSED, true}}) {
        SCOPED_TRACE(c.command);
        // openControl initialises the record anew, so the connection of the previous round must be
        // closed first.
        LTR_Close(&control);
        openControl();
        sim.command(QString::fromLatin1(c.command));
        TIPCRATE_ENTRY list[2];
        std::memset(list, 0xAB, sizeof list);
        // Preset to 99 so that the zeros expected below prove the call clears both counts even
        // when it fails.
        quint32 found = 99, returned = 99;
        EXPECT_EQ(LTR_GetListOfIPCrates(&control, 2, 0, 0, &found, &returned, list), c.expected);
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(found, 0u);
        quint32 version = 0;
        // A second request on the same record shows whether the connection outlived the bad
        // answer.
        EXPECT_EQ(LTR_GetServerVersion(&control, &version), c.channelLost ? LTR_ERROR_CHANNEL_CLOSED : LTR_OK);
    }
}

TEST_F(LtrApiTest, LostServerClosesTheChannel)
{
    openControl();
    sim.kill();
    quint32 version = 0;
    EXPECT_EQ(LTR_GetServerVersion(&control, &version), LTR_ERROR_CHANNEL_CLOSED);
    quint32 words[4];
    // 0 would mean only that no word came in time; a lost connection has to be negative.
    EXPECT_LT(LTR_Recv(&control, words, nullptr, 4, 100), 0);
    // Nothing listens any more.
    LTR_Close(&control);
    LTR_Init(&control);
    control.saddr = address("127.0.0.1");
    control.sport = sim.port;
    // A refused connection has its own code, distinct from the loss of an open channel above.
    EXPECT_EQ(LTR_Open(&control), LTR_ERROR_SERVER_CONNECT);
}

TEST_F(LtrApiTest, ModuleStreamsItsChannelTable)
{
    sim.command(QStringLiteral("crate 10.0.0.5 CR0005 10 2 1 ok"));
    sim.command(QStringLiteral("module 10.0.0.5 3 11"));
    sim.command(QStringLiteral("value 10.0.0.5 3 17 -8192"));
    sim.command(QStringLiteral("value 10.0.0.5 3 0 4096"));
    openControl();
    ASSERT_EQ(LTR_ConnectIPCrate(&control, address("10.0.0.5")), LTR_OK);
    TLTR11 m;
    LTR11_Init(&m);
    // Retried until the crate has finished connecting; a failed open must leave the record fit for
    // another try.
    ASSERT_TRUE(ltrsim::waitUntil([&] { return LTR11_Open(&m, address("127.0.0.1"), sim.port, "CR0005", 3) == LTR_OK; }));
    EXPECT_EQ(LTR11_Open(&m, address("127.0.0.1"), sim.port, "CR0005", 3), LTR_ERROR_PARAMETERS);
    ASSERT_EQ(LTR11_GetConfig(&m), LTR_OK);
    EXPECT_STREQ(m.Name, "LTR11");
    EXPECT_EQ(m.Ver, 0x0203);
    m.LChQnt = 2;
    // 0x60 is range 1, mode 2, channel 0; 0x71 is range 1, mode 3, channel 1. The simulator's
    // values for channels 0 and 17 are read through these two entries, in this order.
    m.LChTbl[0] = 0x60;
    m.LChTbl[1] = 0x71;
    m.Prescaler = 8;
    m.Divider = 18749;
    ASSERT_EQ(LTR11_SetADC(&m), LTR_OK);
    EXPECT_DOUBLE_EQ(m.ChRate, 0.05);
    // The table is logged as hex bytes run together, and only the LChQnt entries in use: 0x60,
    // 0x71 gives 6071.
    EXPECT_TRUE(sim.has(QStringLiteral("req setadc 2 6071 8 18749")));
    ASSERT_EQ(LTR11_Start(&m), LTR_OK);
    quint32 words[64];
    const int n = LTR_Recv(&m.Channel, words, nullptr, 64, 5000);
    // Two words cover both table entries; how many more arrived does not matter.
    ASSERT_GE(n, 2);
    std::vector<double> values(static_cast<size_t>(n));
    int count = n;
    EXPECT_EQ(LTR11_ProcessData(&m, words, values.data(), &count, 1, 0), LTR_OK);
    // Calibration is on, yet the raw codes come back, so the pair read for range 1 must be offset
    // 0 and gain 1.
    EXPECT_EQ(values[0], 4096.0);
    EXPECT_EQ(values[1], -8192.0);
    EXPECT_EQ(LTR11_Stop(&m), LTR_OK);
    // m is local and TearDown does not know it, so the test closes it itself.
    LTR11_Close(&m);
    // A slot without an LTR11 is refused.
    LTR11_Init(&m);
    EXPECT_EQ(LTR11_Open(&m, address("127.0.0.1"), sim.port, "CR0005", 4), LTR_ERROR_INVALID_SLOT);
}

// Needs no server: the conversion works on a module record that was never opened.
TEST(Ltr11ProcessData, ConvertsWordsAndFlagsALostSequence)
{
    TLTR11 m;
    LTR11_Init(&m);
    m.LChQnt = 2;
    m.CbrCoef[0] = {1.0, 2.0};
    m.LChTbl[0] = 0x00;
    // Range 1, whose pair stays as LTR11_Init set it; the expected -1.0 and -8192.0 show that it
    // changes nothing.
    m.LChTbl[1] = 0x40;
    struct Case {
        std::vector<quint32> words;
        std::vector<double> values;
        int result;
    };
    // Code 16 on channel 0 gives (16 + 1) × 2 = 34. In the second case, word 0x00000002 stands
    // where channel 1 is due but carries channel 0, and becomes (2 + 1) × 2 = 6: the word's own
    // index picks the pair, not its position. In the third, index 31 lies beyond the two channels
    // in use, yet code 5 is still converted, to (5 + 1) × 2 = 12.
    for (const Case& c : {Case{{0x00000010, 0x0001FFFF}, {34.0, -1.0}, LTR_OK},
                          Case{{0x00000000, 0x00000002, 0x0001E000}, {2.0, 6.0, -8192.0}, LTR11_WARN_SEQUENCE},
                          Case{{0x001F0005}, {12.0}, LTR11_WARN_SEQUENCE}}) {
        std::vector<double> out(c.words.size());
        int count = int(c.words.size());
        EXPECT_EQ(LTR11_ProcessData(&m, c.words.data(), out.data(), &count, 1, 0), c.result);
        EXPECT_EQ(out, c.values);
    }
    int bad = 1;
    quint32 word = 0;
    double value = 0;
    // One above LTR11_MAX_LCHANNEL; the word count of 1 is valid, so the channel count alone
    // causes the refusal.
    m.LChQnt = 33;
    EXPECT_EQ(LTR11_ProcessData(&m, &word, &value, &bad, 1, 0), LTR_ERROR_PARAMETERS);
}

} // namespace
