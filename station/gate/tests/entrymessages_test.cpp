// The station entry messages: their sizes and bytes, and readers that never read past a message.
#include "station/gate/entrymessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace stationentry;

namespace {

TEST(EntryMessages, RecordsHaveTheirSizesAndFields)
{
    // The ids stay below 255 so that byte 0 holds the id itself. The type in byte 1 does not fix a
    // length: type 0 takes 99 or 11 bytes, type 3 takes 179 or 7.
    struct Case {
        std::string bytes;
        std::size_t size;
        std::uint8_t type;
    } cases[] = {
        {registration(7, 123, KindStart, 1000, "inst"), 99, 0},
        {registration(7, 123, KindEnd, 0, {}), 11, 0},
        {timeQuery(7, 5, -6), 22, 1},
        {timeCorrection(7, -250), 14, 2},
        {permission(7, 7, 1000, 1001, "Name", "/prj=\"x\""), 179, 3},
        {refusal(7), 7, 3},
        {sessionQuery(7), 6, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bytes.size(), c.size);
        EXPECT_EQ(std::uint8_t(c.bytes[0]), 7);
        EXPECT_EQ(std::uint8_t(c.bytes[1]), c.type);
    }
    // Little-endian fields at their offsets.
    const std::string q = timeCorrection(300, -250);
    std::int64_t ms;
    // Copied out because offset 2 is not aligned for an 8-byte integer. The value is compared in
    // the host's byte order, so the check holds on a little-endian machine.
    std::memcpy(&ms, q.data() + 2, 8);
    EXPECT_EQ(ms, -250);
    EXPECT_EQ(std::uint8_t(q[0]), 255); // an id above 254 travels as 255 with the full id behind
    std::uint32_t id;
    std::memcpy(&id, q.data() + 10, 4);
    EXPECT_EQ(id, 300u);
}

TEST(EntryMessages, InstanceNameTravelsAsItsFirstSixtyBytes)
{
    const std::string name(70, 'n');
    const std::string r = registration(1, 1, KindContinue, 1, name);
    // Of the 70 characters 60 arrive at offset 15. The 20 zero bytes behind them show that the
    // remaining 10 did not spill into what follows the name.
    EXPECT_EQ(r.substr(15, 60), std::string(60, 'n'));
    EXPECT_EQ(r.substr(75, 20), std::string(20, '\0'));
}

TEST(EntryMessages, ReadersRefuseShortAndUnknownMessages)
{
    for (const std::string& whole : {registration(1, 1, KindStart, 1, "x"), timeQuery(1, 1, 1), timeCorrection(1, 1),
                                      permission(1, 1, 1, 1, "n", "p"), sessionQuery(1)}) {
        EXPECT_TRUE(parseEntryMessage(whole));
        // Each proper prefix must fail, even where its length is that of another record: 11 bytes
        // of a start registration are no end record, and 7 bytes of a permission are no refusal.
        for (std::size_t n = 0; n < whole.size(); ++n)
            EXPECT_FALSE(parseEntryMessage(whole.substr(0, n))) << "type " << int(whole[1]) << ", " << n << " bytes";
    }
    EXPECT_FALSE(parseEntryMessage(std::string("\x01\x09", 2)));
    const auto refused = parseEntryMessage(refusal(1));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->refused);
    // 179 + 100 = 279 bytes: an overlong message is still read, with its surplus reported through
    // the cut flag.
    const auto cut = parseEntryMessage(permission(1, 1, 1, 1, "n", "p") + std::string(100, 'x'));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->cut);
}

TEST(EntryMessages, RandomBytesNeverReadPastTheMessage)
{
    // The fixed seed gives the same byte sequences on every run, so a failure can be repeated.
    std::mt19937 random(42);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(random() % 260, '\0');
        for (char& c : bytes)
            c = char(random());
        if (!bytes.empty() && random() % 2)
            bytes[1] = char(random() % 5);
        if (const auto m = parseEntryMessage(bytes)) {
            EXPECT_LE(m->length, kMaxMessage);
            if (m->permission) {
                // A record may be offered only when the length covers its whole struct; otherwise
                // reading its last fields would leave the message.
                EXPECT_GE(m->length, sizeof(EntryPermission));
            }
            if (m->registration) {
                EXPECT_GE(m->length, sizeof(EntryRegistration));
            }
        }
    }
}

} // namespace

#include "platform/win/process.h"
#include "tests/support/testenv.h"

#include <fstream>

namespace {

TEST(EntryMessages, AnIndependentReaderSeesTheSameFields)
{
    const std::string folder = testenv::root();
    auto put = [&](const char* name, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before the script is started.
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    };
    put("registration", registration(7, 123456789, KindStart, 1000, "instance"));
    put("end", registration(7, 123456789, KindEnd, 0, {}));
    put("query", timeQuery(300, -5, 2500000));
    put("correction", timeCorrection(7, -250));
    put("permission", permission(7, 7, 1007, 1001, "Station", "/prj=\"serverconfig\""));
    put("refusal", refusal(7));
    put("session", sessionQuery(7));
    auto python = win::startProcess("/usr/bin/python3", {ULVO_ENTRY_CHECK, folder});
    ASSERT_TRUE(python);
    ASSERT_TRUE(python->wait(60000));
    EXPECT_EQ(python->exitCode(), 0u);
}

} // namespace
