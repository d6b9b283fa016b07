// The S7 stand-in against the simulated H pair (python3 on loopback): the calls the redundant S7
// driver makes, and what a hostile controller sends. The decoders alone as tables of cases.
#include "platform/s7/nodave.h"
#include "platform/s7/s7wire_p.h"
#include "platform/s7/tests/s7sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Every call returns the same object, built on the first one. argc and argv are static too,
// because QCoreApplication keeps referring to them for as long as it lives.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "nodave_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// One connection to a CPU of the pair, made as the driver makes it.
struct Link {
    // A failed open leaves di and dc null, so a test checks fd before it uses the link. No S7
    // connection exists yet after this: each test calls daveConnectPLC itself and judges the code
    // it returns.
    Link(const QString& address, int rack)
    {
        fd = openSocket(102, address.toLatin1().constData());
        if (fd < 0)
            return;
        di = daveNewInterface({fd, fd}, "IF1", 0, daveProtoISOTCP, 2);
        dc = daveNewConnection(di, 2, rack, 3);
    }
    // Teardown runs from the inside out: the disconnects need the socket still open, and the
    // connection goes before the interface it was made from. After a failed open, the free calls
    // get null and closeSocket gets -1.
    ~Link()
    {
        if (dc)
            daveDisconnectPLC(dc);
        if (di)
            daveDisconnectAdapter(di);
        daveFreeConnection(dc);
        daveFreeInterface(di);
        closeSocket(fd);
    }
    int fd = -1;
    daveInterface* di = nullptr;
    daveConnection* dc = nullptr;
};

class NodaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        // Each test gets a fresh pair, so memory, modes and faults set by one test cannot leak
        // into the next. A fatal failure on the next line keeps the test body from running.
        pair = std::make_unique<s7sim::Pair>();
        ASSERT_TRUE(pair->ready) << "the simulated pair did not come up (port 102 needs root)";
    }
    // Destroyed with the fixture, after the test body, so the Link objects local to a test
    // disconnect while the pair is still there.
    std::unique_ptr<s7sim::Pair> pair;
};

} // namespace

TEST_F(NodaveTest, EveryCallReachesItsCpu)
{
    // DB 100 is the same on both CPUs, while flags, inputs and outputs are set on one rack only. A
    // read that reached the wrong CPU would therefore show up in the loop below.
    ASSERT_TRUE(pair->command(QStringLiteral("set both DB 100 10 0102030405")));
    ASSERT_TRUE(pair->command(QStringLiteral("set 1 M 0 20 a1b2")));
    ASSERT_TRUE(pair->command(QStringLiteral("set 0 I 0 7 77")));
    ASSERT_TRUE(pair->command(QStringLiteral("set 0 Q 0 9 99")));
    ASSERT_TRUE(pair->command(QStringLiteral("mode 1 4")));
    for (int rack : {0, 1}) {
        Link link(pair->address[rack], rack);
        ASSERT_GE(link.fd, 0) << rack;
        ASSERT_EQ(daveConnectPLC(link.dc), daveOK) << rack;

        std::vector<unsigned char> szl(1032, 0);
        ASSERT_EQ(daveReadSZL(link.dc, 0x71, 0, szl.data(), 1032), daveOK);
        // Words arrive high byte first and the records start after an 8-byte header, so 0x00 0x09
        // at bytes 16 and 17, the ninth and tenth of the record, reads as 9.
        EXPECT_EQ(szl[6] << 8 | szl[7], 1) << "one record";
        EXPECT_EQ(szl[10], 0x10) << "rack 0 is the master";
        EXPECT_EQ(szl[16] << 8 | szl[17], 9) << "rack 0 in RUN-R";
        EXPECT_EQ(szl[18] << 8 | szl[19], 4) << "rack 1 in STOP";
        EXPECT_EQ(szl[22], 3) << "both modes valid";

        std::vector<daveBlockEntry> blocks(8192);
        // The size is in bytes, 8192 entries of 4 each, but the result is a count of blocks, hence
        // 2 and not daveOK.
        ASSERT_EQ(daveListBlocksOfType(link.dc, daveBlockTypeDB, blocks.data(), 32768), 2);
        EXPECT_EQ(blocks[0].number, 100);
        EXPECT_EQ(blocks[1].number, 200);

        unsigned char bytes[32];
        // The fill makes a stray write visible: five bytes at offset 10 may change bytes 10 to 14
        // only, so 9 and 15 must still hold 0xEE.
        std::memset(bytes, 0xEE, sizeof bytes);
        ASSERT_EQ(daveReadManyBytes(link.dc, daveAreaDB, 100, 10, 5, bytes + 10), daveOK);
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bytes + 10), 5), QByteArray::fromHex("0102030405"));
        EXPECT_EQ(bytes[9], 0xEE) << "nothing before the start";
        EXPECT_EQ(bytes[15], 0xEE) << "nothing past the length";
        ASSERT_EQ(daveReadManyBytes(link.dc, daveAreaFlags, 0, 20, 2, bytes), daveOK);
        EXPECT_EQ(bytes[0], rack == 1 ? 0xA1 : 0) << "each CPU its own flags";
        ASSERT_EQ(daveReadManyBytes(link.dc, daveAreaInputs, 0, 7, 1, bytes), daveOK);
        EXPECT_EQ(bytes[0], rack == 0 ? 0x77 : 0);
        ASSERT_EQ(daveReadManyBytes(link.dc, daveAreaOutputs, 0, 9, 1, bytes), daveOK);
        EXPECT_EQ(bytes[0], rack == 0 ? 0x99 : 0);
        EXPECT_EQ(daveReadManyBytes(link.dc, daveAreaDB, 300, 0, 4, bytes), daveErrNoObject);
        // Asks for bytes 60 to 67: the block exists but does not reach that far, which is a
        // different code from a missing block.
        EXPECT_EQ(daveReadManyBytes(link.dc, daveAreaDB, 100, 60, 8, bytes), daveErrAddressRange);
        EXPECT_EQ(daveReadSZL(link.dc, 0x11, 0, szl.data(), 1032), daveErrNoObject);
        EXPECT_EQ(daveReadManyBytes(link.dc, daveAreaDB, 100, 0, 4, bytes), daveOK) << "refusals keep the link";
        EXPECT_STRNE(daveStrerror(daveErrNoObject), daveStrerror(daveErrAddressRange));
    }
}

TEST_F(NodaveTest, AConnectionToTheWrongRackOrAnAbsentCpuIsRefused)
{
    // The socket opens, since the address is right; only the rack in the connect request is wrong,
    // so the refusal comes from daveConnectPLC.
    Link wrong(pair->address[0], 1);
    ASSERT_GE(wrong.fd, 0);
    EXPECT_EQ(daveConnectPLC(wrong.dc), daveErrRefused);
    unsigned char b[4];
    EXPECT_EQ(daveReadManyBytes(wrong.dc, daveAreaDB, 100, 0, 4, b), daveErrNotConnected);

    ASSERT_TRUE(pair->command(QStringLiteral("down 1")));
    EXPECT_EQ(openSocket(102, pair->address[1].toLatin1().constData()), -1);
    ASSERT_TRUE(pair->command(QStringLiteral("up 1")));
    Link back(pair->address[1], 1);
    ASSERT_GE(back.fd, 0);
    EXPECT_EQ(daveConnectPLC(back.dc), daveOK);

    EXPECT_EQ(openSocket(102, "plc.local"), -1) << "no names are looked up";
    // Null passes down the chain: no interface gives no connection, and connecting that gives an
    // error code, so Link need not check between its two calls.
    EXPECT_EQ(daveNewInterface({-1, -1}, "IF1", 0, daveProtoISOTCP, 2), nullptr);
    EXPECT_EQ(daveNewConnection(nullptr, 2, 0, 3), nullptr);
    EXPECT_EQ(daveConnectPLC(nullptr), daveErrParameters);
}

TEST_F(NodaveTest, AHostileControllerIsRefusedAndTheLinkGivenUp)
{
    struct Case {
        const char* fault;
        const char* request;
        int code;
        // Whether the next call on the same link must find it closed.
        bool linkLost;
    };
    // A refusing status is still a well-formed answer, so the link survives it. After a malformed,
    // cut or missing answer nobody can tell where the next one starts, so the link is given up.
    for (const Case& c : {Case{"garbage", "read", daveErrBadAnswer, true}, Case{"short", "read", daveErrBadAnswer, true},
                          Case{"long", "read", daveErrBadAnswer, true}, Case{"seq", "read", daveErrBadAnswer, true},
                          Case{"huge", "read", daveErrBadAnswer, true}, Case{"half", "read", daveErrClosed, true},
                          Case{"silent", "read", daveErrTimeout, true}, Case{"status", "read", daveErrRefused, false},
                          Case{"szlcount", "szl", daveErrBadAnswer, true}, Case{"odd", "blocks", daveErrBadAnswer, true},
                          Case{"status", "connect", daveErrRefused, false}}) {
        const QString what = QStringLiteral("%1 %2").arg(QLatin1String(c.fault), QLatin1String(c.request));
        // Set before the link connects, so that the connect row meets its fault too.
        ASSERT_TRUE(pair->command(QStringLiteral("fault 0 %1 %2").arg(QLatin1String(c.fault), QLatin1String(c.request))));
        Link link(pair->address[0], 0);
        ASSERT_GE(link.fd, 0) << what.toStdString();
        const int connected = daveConnectPLC(link.dc);
        unsigned char bytes[8] = {};
        std::vector<unsigned char> szl(1032);
        std::vector<daveBlockEntry> blocks(16);
        // The connect row matches no branch below, so its result stays the one that is compared.
        int rc = connected;
        if (QLatin1String(c.request) == QLatin1String("read"))
            rc = daveReadManyBytes(link.dc, daveAreaDB, 100, 0, 8, bytes);
        else if (QLatin1String(c.request) == QLatin1String("szl"))
            rc = daveReadSZL(link.dc, 0x71, 0, szl.data(), 1032);
        else if (QLatin1String(c.request) == QLatin1String("blocks"))
            rc = daveListBlocksOfType(link.dc, daveBlockTypeDB, blocks.data(), 64);
        EXPECT_EQ(rc, c.code) << what.toStdString();
        if (QLatin1String(c.request) != QLatin1String("connect")) {
            ASSERT_EQ(connected, daveOK) << what.toStdString();
            const int after = daveReadSZL(link.dc, 0x71, 0, szl.data(), 1032);
            // A szl row that kept its link would be left out of the second check, because its
            // fault is cleared only at the end of the pass.
            if (c.linkLost) {
                EXPECT_EQ(after, daveErrClosed) << what.toStdString() << ": the stream is out of step";
            } else if (QLatin1String(c.request) != QLatin1String("szl")) {
                EXPECT_EQ(after, daveOK) << what.toStdString();
            }
        }
        ASSERT_TRUE(pair->command(QStringLiteral("fault 0 none %1").arg(QLatin1String(c.request))));
    }
}

TEST_F(NodaveTest, AnswersLongerThanTheCallersBufferAreRefused)
{
    Link link(pair->address[0], 0);
    ASSERT_EQ(daveConnectPLC(link.dc), daveOK);
    std::vector<unsigned char> szl(24);
    // One size below the vector's 24 bytes. The calls that follow use the same link, so a buffer
    // that is too small does not cost the connection.
    EXPECT_EQ(daveReadSZL(link.dc, 0x71, 0, szl.data(), 23), daveErrBufferTooSmall);
    std::vector<daveBlockEntry> blocks(2);
    EXPECT_EQ(daveListBlocksOfType(link.dc, daveBlockTypeDB, blocks.data(), 4), daveErrBufferTooSmall);
    EXPECT_EQ(daveListBlocksOfType(link.dc, daveBlockTypeDB, blocks.data(), 8), 2);
    EXPECT_EQ(daveReadManyBytes(link.dc, daveAreaDB, 100, 0, -1, szl.data()), daveErrParameters);
}

TEST(S7WireTest, DecodersCheckWhatWasAsked)
{
    // List 0x0071, index 0, record length 2, one record: 8 + 2 * 1 = 10 bytes. Nine bytes
    // therefore cut the record, and seven do not even hold the header.
    std::vector<std::uint8_t> szl = {0x00, 0x71, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0xAA, 0xBB};
    unsigned char out[16];
    EXPECT_EQ(s7wire::decodeSzl(szl.data(), szl.size(), 0x71, 0, out, 16), daveOK);
    EXPECT_EQ(s7wire::decodeSzl(szl.data(), szl.size(), 0x11, 0, out, 16), daveErrBadAnswer) << "another list";
    EXPECT_EQ(s7wire::decodeSzl(szl.data(), szl.size(), 0x71, 1, out, 16), daveErrBadAnswer) << "another index";
    EXPECT_EQ(s7wire::decodeSzl(szl.data(), szl.size() - 1, 0x71, 0, out, 16), daveErrBadAnswer) << "a record cut";
    EXPECT_EQ(s7wire::decodeSzl(szl.data(), 7, 0x71, 0, out, 16), daveErrBadAnswer) << "no header";
    EXPECT_EQ(s7wire::decodeSzl(szl.data(), szl.size(), 0x71, 0, out, 9), daveErrBufferTooSmall);

    // Four bytes an entry, number first: 0x00 0x64 is 100 and 0x01 0x00 is 256. With the bytes
    // swapped, the second would read as 1.
    const std::vector<std::uint8_t> blocks = {0x00, 0x64, 0x41, 0x05, 0x01, 0x00, 0x41, 0x05};
    daveBlockEntry entries[2];
    EXPECT_EQ(s7wire::decodeBlocks(blocks.data(), 8, entries, 8), 2);
    EXPECT_EQ(entries[0].number, 100);
    EXPECT_EQ(entries[1].number, 256);
    EXPECT_EQ(s7wire::decodeBlocks(blocks.data(), 7, entries, 8), daveErrBadAnswer);
    EXPECT_EQ(s7wire::decodeBlocks(blocks.data(), 8, entries, 7), daveErrBufferTooSmall);
    // An empty body is a valid answer: a CPU with no blocks of that type.
    EXPECT_EQ(s7wire::decodeBlocks(blocks.data(), 0, entries, 8), 0);

    // decodeRead takes no buffer size, so the caller must have room for the bytes asked. An answer
    // one byte short or one too long is refused alike.
    EXPECT_EQ(s7wire::decodeRead(blocks.data(), 4, 4, out), daveOK);
    EXPECT_EQ(s7wire::decodeRead(blocks.data(), 3, 4, out), daveErrBadAnswer);
    EXPECT_EQ(s7wire::decodeRead(blocks.data(), 5, 4, out), daveErrBadAnswer);

    std::vector<std::uint8_t> frame = s7wire::request(s7wire::Read, 7, {1, 2});
    // Turns the request into its answer: the kind byte follows the two magic bytes, and an answer
    // carries it with the high bit set, so 4 becomes 0x84.
    frame[2] |= 0x80;
    s7wire::Header h;
    EXPECT_EQ(s7wire::parseHeader(frame.data(), s7wire::Read, 7, h), daveOK);
    EXPECT_EQ(h.length, 2u);
    EXPECT_EQ(s7wire::parseHeader(frame.data(), s7wire::Read, 8, h), daveErrBadAnswer) << "another sequence";
    EXPECT_EQ(s7wire::parseHeader(frame.data(), s7wire::Szl, 7, h), daveErrBadAnswer) << "another kind";
    // The last four header bytes are the body length. Magic, kind and sequence still match, so
    // only the bound can refuse this frame.
    frame[8] = frame[9] = frame[10] = frame[11] = 0xFF;
    EXPECT_EQ(s7wire::parseHeader(frame.data(), s7wire::Read, 7, h), daveErrBadAnswer) << "a length beyond the bound";
}
