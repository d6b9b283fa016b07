// Block transfer packets: what is read from a peer, and what is built for one.
#include "syncrelay/blockpacket.h"

#include <gtest/gtest.h>

#include <string>

using namespace syncrelay;

namespace {

// Writes the value with its highest byte first, as the packets carry numbers. The mask keeps the
// low bytes of a negative value, so be(-1, 2) is FF FF and be(1000, 4) is 00 00 03 E8.
QByteArray be(std::int64_t value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A data packet with every field as given (lengths may lie).
QByteArray raw(char kind, std::int64_t nameLength, const QByteArray& name, std::int64_t count, std::int64_t length,
               std::int64_t index, const QByteArray& block)
{
    // The two lengths come from the arguments and not from the name and block, which lets a case
    // state 5000 bytes and deliver 100.
    return kBlockHeader + kind + be(nameLength, 2) + name + be(count, 4) + be(length, 4) + be(index, 4) + block;
}

} // namespace

// The limit of 8 blocks is handed to readBlockData by the test itself, so the cases sit on both
// sides of it: count 8 with index 7 is read, count 9 is refused.
TEST(BlockPacket, DataPacketsAreReadOnlyWhenWholeAndInRange)
{
    const QByteArray block(100, 'x');
    struct Case {
        const char* what;
        QByteArray packet;
        bool valid;
    } cases[] = {
        {"a whole packet", raw('D', 5, "a.bin", 3, 100, 1, block), true},
        {"a take-over", raw('W', 5, "a.bin", 3, 100, 2, block), true},
        {"no name", raw('D', 0, "", 1, 100, 0, block), true},
        {"a full block", raw('D', 1, "n", 2, 10240, 0, QByteArray(10240, 'y')), true},
        {"the largest count", raw('D', 1, "n", 8, 100, 7, block), true},
        {"a name cut short", kBlockHeader + 'D' + be(50, 2) + "abc", false},
        {"no block fields", kBlockHeader + 'D' + be(1, 2) + "n" + be(1, 4), false},
        {"a count of 0", raw('D', 1, "n", 0, 100, 0, block), false},
        {"a count beyond the largest", raw('D', 1, "n", 9, 100, 0, block), false},
        {"a count of 2^31-1", raw('D', 1, "n", 2147483647, 100, 0, block), false},
        {"a negative count", raw('D', 1, "n", -1, 100, 0, block), false},
        {"an index at the count", raw('D', 1, "n", 2, 100, 2, block), false},
        {"a negative index", raw('D', 1, "n", 2, 100, -1, block), false},
        {"a length of 0", raw('D', 1, "n", 1, 0, 0, ""), false},
        {"a length beyond 10240", raw('D', 1, "n", 1, 10241, 0, QByteArray(10241, 'z')), false},
        {"a length beyond the packet", raw('D', 1, "n", 1, 5000, 0, block), false},
        {"a negative length", raw('D', 1, "n", 1, -100, 0, block), false},
        {"the sender's abort", blockSenderAbort(), false},
        {"only the header", kBlockHeader, false},
        {"another header", QByteArray("?type=blockAdd\r\nD") + be(1, 2) + "n", false},
    };
    for (const Case& c : cases) {
        BlockData data;
        EXPECT_EQ(readBlockData(c.packet, 8, data), c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(data.block.size(), data.length) << c.what;
            // Building a packet from the fields just read must give back the same bytes, which
            // ties reader and builder to one layout.
            EXPECT_EQ(blockDataPacket(data.kind, data.name, data.count, data.index, data.block), c.packet) << c.what;
        }
    }
    // The sender's abort is no data packet, so the loop above expects readBlockData to refuse it.
    // readBlockKind still recognises it by its name length of -1; the packet is the 16 header
    // bytes, the kind and two length bytes, 19 in all.
    BlockData abort;
    ASSERT_TRUE(readBlockKind(blockSenderAbort(), abort));
    EXPECT_EQ(abort.kind, 'D');
    EXPECT_EQ(abort.nameLength, -1);
    EXPECT_EQ(blockSenderAbort().size(), 19);
}

// A status may name more missing blocks than it lists: 1000 stated with one index behind it is
// read as value 1000 and the list {9}. A packet that ends before its value is refused, except for
// the abort.
TEST(BlockPacket, StatusPacketsAreReadAsFarAsTheyGo)
{
    struct Case {
        const char* what;
        QByteArray packet;
        bool read;
        std::int16_t status;
        std::int32_t value;
        std::vector<std::int32_t> missing;
    } cases[] = {
        {"next", blockStatusPacket(2, 4), true, 2, 4, {}},
        {"hold", blockStatusPacket(1, 0), true, 1, 0, {}},
        {"complete", blockStatusPacket(0, 0), true, 0, 0, {}},
        {"two missing", blockStatusPacket(0, 2, {7, 3}), true, 0, 2, {7, 3}},
        {"fewer missing than named", kBlockHeader + 'S' + be(0, 2) + be(1000, 4) + be(9, 4), true, 0, 1000, {9}},
        {"the receiver's abort", blockStatusPacket(-1, 0), true, -1, 0, {}},
        {"no value", kBlockHeader + 'S' + be(2, 2), false, 2, 0, {}},
        {"a data packet", blockSenderAbort(), false, -1, 0, {}},
        {"cut short", kBlockHeader + 'S', false, -1, 0, {}},
    };
    for (const Case& c : cases) {
        BlockStatus status;
        EXPECT_EQ(readBlockStatus(c.packet, status), c.read) << c.what;
        // For a refused packet only the refusal counts; the status and value in its row are not
        // compared.
        if (!c.read)
            continue;
        EXPECT_EQ(status.status, c.status) << c.what;
        EXPECT_EQ(status.value, c.value) << c.what;
        EXPECT_EQ(status.missing, c.missing) << c.what;
    }
    // The abort consists of the status -1 alone and has no value field, which is why the table
    // expects it to be read with value 0.
    EXPECT_EQ(blockStatusPacket(-1, 0), kBlockHeader + "S\xFF\xFF");
}
