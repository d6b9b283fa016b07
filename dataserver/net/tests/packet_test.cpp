// Packets between stations: the items the builders make, packing into exchange buffers,
// compression above 64 bytes, and the receiver's checks: headers, flags, damaged bodies and items
// that lie, without reading past what was received.
#include "dataserver/net/nettrace.h"
#include "dataserver/net/packet.h"
#include "runtime/events/vector.h"
#include "runtime/lzocompressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace netpacket;

namespace {

// Gives each test fresh access to the item and exchange buffer heaps and closes with a leak check,
// so a test must free or hand over whatever it builds. The usual path is packed, which turns items
// into wire bytes, then put32 to damage them, then received and walk, which parse them and note
// the classes delivered. Ownership moves along that path: packed frees its items and walk frees
// its buffer.
class PacketTest : public ::testing::Test {
protected:
    // Both heaps are created before the test body runs, because the builders take items from one
    // and the packet buffers come from the other. The trace hook captures this fixture, so it must
    // not outlive it.
    void SetUp() override
    {
        ItemHeap().Create();
        ExchangeBufferHeap().Create();
        nettrace::SetNetTraceHook([this](const std::string& page, const std::string& text) { traces.push_back(text); });
    }
    void TearDown() override
    {
        // The hook goes first, since its lambda holds a pointer to a fixture that is about to be
        // destroyed.
        nettrace::SetNetTraceHook(nullptr);
        // Zero live blocks is checked after every test, so a path that forgets FreeItem or
        // FreeBuffer fails even when its own expectations hold.
        EXPECT_EQ(ItemHeap().LiveBlocks(), 0) << "every item is freed";
        EXPECT_EQ(ExchangeBufferHeap().LiveBlocks(), 0) << "every buffer is freed";
    }

    // A receive buffer holding the bytes as they came from the wire.
    PacketHeader* received(const std::vector<unsigned char>& bytes)
    {
        // The buffer is asked for by the number of bytes that came, not by the length written in
        // them, so a test can make the two disagree. The caller owns the result and normally
        // passes it straight to walk.
        PacketHeader* b = NewReceiveBuffer(static_cast<std::uint32_t>(bytes.size()));
        std::memcpy(b, bytes.data(), bytes.size());
        return b;
    }
    // The classes of the items a walk delivers.
    Unbundle walk(PacketHeader* b, std::vector<std::uint32_t>* classes, int* damagedAt = nullptr)
    {
        // The callback copies only the class, because the item pointer refers to packet memory
        // that is released right after the walk. Classes are appended, never cleared, so a caller
        // that reuses the vector sees the items of earlier walks too. damagedAt counts items from
        // 1.
        const Unbundle result =
            UnbundlePacket(b, ZipOperator(), [&](const CItemHead* item) { classes->push_back(item->itemClass); }, damagedAt);
        FreeBuffer(&b);
        return result;
    }
    // A packet of `items`, as a sender packs it (no compression unless asked).
    std::vector<unsigned char> packed(std::vector<CItemHead*> items, bool compress = false)
    {
        PacketHeader* b = NewSendBuffer();
        for (CItemHead* item : items) {
            // AppendItem copies the item into the buffer and returns 1, which is why the item can
            // be freed at once.
            EXPECT_EQ(AppendItem(b, item), 1);
            FreeItem(&item);
        }
        // The returned length is the number of bytes to send, which is smaller than the packed
        // size when compression was used. The bytes are copied out before the buffer is freed.
        const std::uint32_t length = PreparePacket(b, ZipOperator(), compress);
        std::vector<unsigned char> bytes(reinterpret_cast<unsigned char*>(b), reinterpret_cast<unsigned char*>(b) + length);
        FreeBuffer(&b);
        return bytes;
    }

    std::vector<std::string> traces;
};

// Overwrites four bytes in host order; memcpy is used because the offset need not be aligned. At
// least four bytes must exist from that offset. In a plain packet the length is at 0, the flag at
// 4, the count at 8, the payload capacity at 12, and the first item starts at 20.
void put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

} // namespace

TEST_F(PacketTest, BuildersMakeTheLayoutsOfEveryOperation)
{
    // One built item and what its head must say. The operation is compared only for classes 4 and
    // 5; for classes 1 and 2 the 0 is just a filler.
    struct Case {
        CItemHead* item;
        std::uint32_t length, itemClass, operation;
    };
    const CValueEvent event(0x0123456789ABCDEFll, 0xCAFEBABE, 0x25, 0x81);
    CVectorEvent* vector = CVectorEvent::Create(3, "test");
    for (int i = 0; i < 3; ++i)
        vector->Vector()[i] = CValueEvent(1000 + i, i, 1, 0);
    // The count is set by hand through the reference, since Create only gives room; the item
    // length below depends on it: 40 + 12 + 3 * 14 = 94 bytes.
    vector->RefCount() = 3;
    const char image[10] = "abcdefghi";
    // Items are built while the table is initialised, and the loop below frees them. Items with an
    // image grow with it: 28 fixed bytes and 10 of image make 38.
    const Case cases[] = {
        {BuildRegistration(7, 8, "name", 9, 10, RegistrationInfo{3, "Станция", "127.0.0.1", 2000}), 288, 1, 0},
        {BuildKeepAlive(7), 12, 2, 0},
        {BuildListOpen(1, 2, 3, 4, 64, 5, 60, 712, 788, 9, 0xFFFF, 64), 64, 4, ListOpen},
        {BuildListOpened(1, 2, 3), 24, 4, ListOpened},
        {BuildListClose(1, 2), 20, 4, ListClose},
        {BuildExternChange(1, 2, 3, image, 10), 38, 4, ExternChange},
        {BuildExternAttach(1, 2, 3, image, 10), 38, 4, ExternAttach},
        {BuildRecordAttached(1, 2, 3, 4), 28, 4, RecordAttached},
        {BuildExternAdd(1, 2, 3, image, 10), 38, 4, ExternAdd},
        {BuildRecordAdded(1, 2, 3, 4), 28, 4, RecordAdded},
        {BuildRecordDelete(1, 2, 3), 24, 4, RecordDelete},
        {BuildListRequestAll(1, 2), 20, 4, ListRequestAll},
        {BuildListEnd(1, 2), 20, 4, ListEnd},
        {BuildListEndConfirmed(1, 2), 20, 4, ListEndConfirmed},
        {BuildExternFreeChange(1, 2, 3, image, 10), 38, 4, ExternFreeChange},
        {BuildOpenParameter(1, 2, 3, 4, 2), 40, 5, OpenParameter},
        {BuildParamEvent(ParameterOpened, 1, 2, 3, event), 40, 5, ParameterOpened},
        {BuildParamWord(CloseParameter, 1, 2), 20, 5, CloseParameter},
        {BuildParamWord(ParameterClosed, 1, 2), 20, 5, ParameterClosed},
        {BuildParamEvent(StateEvent, 1, 2, 3, event), 40, 5, StateEvent},
        {BuildParamEvent(ValueEvent, 1, 2, 3, event), 40, 5, ValueEvent},
        {BuildEventVector(1, 2, 3, *vector), 40 + 12 + 3 * 14, 5, EventVector},
        {BuildSetMode(1, 2, 3, 2, &event), 44, 5, SetMode},
        {BuildSetMode(1, 2, 3, 1, nullptr), 32, 5, SetMode},
        {BuildLockStream(1, 2, 3, 0x1234), 28, 5, LockStream},
        {BuildParamEvent(CorrectValue, 1, 2, 3, event), 40, 5, CorrectValue},
        {BuildQuery(QueryLastEvent, 1, 2, 3, 4), 28, 5, QueryLastEvent},
        {BuildLastEventAnswer(1, 2, 3, &event), 40, 5, LastEventAnswer},
        {BuildLastEventAnswer(1, 2, 3, nullptr), 24, 5, LastEventAnswer},
        {BuildQuery(QueryIoInfo, 1, 2, 3, 4), 28, 5, QueryIoInfo},
        {BuildIoInfoText(1, 2, 3, "info\r\n"), 25 + 6, 5, IoInfoText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.itemClass << " operation " << c.operation);
        ASSERT_NE(c.item, nullptr);
        EXPECT_EQ(c.item->length, c.length);
        EXPECT_EQ(c.item->itemClass, c.itemClass);
        if (c.itemClass >= 4) {
            // Starts at a value that is no expected operation, so a call that leaves it unset is
            // noticed.
            std::uint32_t op = 99;
            EXPECT_TRUE(ItemOperation(c.item, &op));
            EXPECT_EQ(op, c.operation);
        }
        // The table entry is const while FreeItem needs the address of a pointer it may change, so
        // a copy is passed.
        CItemHead* item = c.item;
        FreeItem(&item);
    }
    CVectorEvent::Release(&vector, "test");
}

TEST_F(PacketTest, RegistrationCarriesTheStationAndCutsLongTexts)
{
    // 200 characters exceed every text field, so each one is filled to its size less one for the
    // terminator: 59 of 60, 79 of 80, 29 of 30. An unterminated field would make strnlen return
    // the full size instead.
    const std::string longName(200, 'N');
    CItemHead* item = BuildRegistration(0, 0x1111, longName.c_str(), 0x2222, 0x3333,
                                        RegistrationInfo{9, longName.c_str(), longName.c_str(), 1234});
    const auto r = ReadItem<RegistrationItem>(item);
    EXPECT_EQ(r.head.address, 0u);
    EXPECT_EQ(r.ownMailbox, 0x1111u);
    EXPECT_EQ(r.owner, 0x2222u);
    EXPECT_EQ(r.thread, 0x3333u);
    EXPECT_EQ(r.station, 9u);
    EXPECT_EQ(r.stationPort, 1234u);
    EXPECT_EQ(strnlen(r.channelName, 60), 59u) << "cut to the field less one";
    EXPECT_EQ(strnlen(r.stationName, 80), 79u);
    EXPECT_EQ(strnlen(r.stationHost, 30), 29u);
    EXPECT_EQ(strnlen(r.stationName2, 80), 79u);
    FreeItem(&item);
}

TEST_F(PacketTest, EventsTravelAsTheirFourteenBytes)
{
    // Every byte of the time differs, so a swapped order shows. The event starts at offset 24:
    // eight bytes of time, lowest first (0x08 at 24, 0x01 at 31), four of value from 32, then two
    // single bytes at 36 and 37. Bytes 38 and 39 pad the item to 40 and must be zero.
    const CValueEvent event(0x0102030405060708ll, 0x11223344, 0x65, 0x8F);
    CItemHead* item = BuildParamEvent(ValueEvent, 1, 2, 3, event);
    const auto* bytes = reinterpret_cast<const unsigned char*>(item);
    EXPECT_EQ(bytes[24], 0x08);
    EXPECT_EQ(bytes[31], 0x01);
    EXPECT_EQ(bytes[32], 0x44);
    EXPECT_EQ(bytes[36], 0x65);
    EXPECT_EQ(bytes[37], 0x8F);
    EXPECT_EQ(bytes[38], 0);
    EXPECT_EQ(bytes[39], 0);
    const CValueEvent back = FromWire(ReadItem<ParamEventItem>(item).event);
    // Only the 14 bytes of the event are compared; the padding is not part of it.
    EXPECT_EQ(std::memcmp(&back, &event, 14), 0);
    FreeItem(&item);
}

TEST_F(PacketTest, AVectorItemGivesItsEventsBackOnlyWhenItsSizesAgree)
{
    // Room for ten but only four used, so the test shows that the count, not the capacity, decides
    // what travels.
    CVectorEvent* vector = CVectorEvent::Create(10, "test");
    for (int i = 0; i < 4; ++i)
        vector->Vector()[i] = CValueEvent(100 + i, i * 10, 1, 0);
    vector->RefCount() = 4;
    CItemHead* item = BuildEventVector(1, 2, 3, *vector);
    // VectorOfItem gets this room and its size to work in. It is aligned to 8 because a vector
    // object is read from it, and nothing has to be released for the result.
    alignas(8) unsigned char room[4096];
    CVectorEvent* back = VectorOfItem(item, room, sizeof room);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Count(), 4u);
    // Copied out: the events are packed, and gtest's comparison binds a reference to its operand.
    EXPECT_EQ(std::uint32_t{back->Vector()[3].m_Value}, 30u);
    EXPECT_EQ(back->Data(), 0xFFFFFFFFu) << "the sender's words name nothing here";

    // A count that claims more events than the item holds.
    std::uint16_t lie = 200;
    // The vector starts at offset 24 and its 16-bit count lies 2 bytes further. 200 events would
    // need 2800 bytes, while the item carries 4 * 14 = 56.
    std::memcpy(reinterpret_cast<char*>(item) + 24 + 2, &lie, 2);
    EXPECT_EQ(VectorOfItem(item, room, sizeof room), nullptr);
    // An empty vector, and an item too short for a vector head.
    lie = 0;
    std::memcpy(reinterpret_cast<char*>(item) + 24 + 2, &lie, 2);
    EXPECT_EQ(VectorOfItem(item, room, sizeof room), nullptr);
    // 52 bytes come before the first event, so an item of 40 cannot hold a whole vector head.
    item->length = 40;
    EXPECT_EQ(VectorOfItem(item, room, sizeof room), nullptr);
    FreeItem(&item);
    CVectorEvent::Release(&vector, "test");
}

TEST_F(PacketTest, AppendItemRefusesWhatDoesNotFitAndLeavesTheBufferAlone)
{
    PacketHeader* b = NewSendBuffer();
    // An empty send buffer already counts its 20-byte header as used, and 20 + 4096 gives the
    // total of 4116.
    EXPECT_EQ(b->length, 20u);
    EXPECT_EQ(b->payloadCapacity, 4096u);
    EXPECT_EQ(b->totalCapacity, 4116u);
    std::vector<char> image(4000);
    CItemHead* big = BuildExternChange(1, 2, 3, image.data(), 4000);
    EXPECT_EQ(AppendItem(b, big), 1);
    // The first item takes 28 + 4000 = 4028 bytes, so a second would bring the packet to 8076,
    // above 4116. The count and length checked next must still describe one item.
    EXPECT_EQ(AppendItem(b, big), 0);
    EXPECT_EQ(b->count, 1u);
    EXPECT_EQ(b->length, 20u + 4028u);
    FreeItem(&big);
    FreeBuffer(&b);
    EXPECT_EQ(b, nullptr);
    // 4096 bytes of image and 28 fixed bytes make 4124, more than the 4096 of payload an empty
    // buffer offers. The builder answers null, so callers have to expect it.
    EXPECT_EQ(BuildExternChange(1, 2, 3, image.data(), 4096), nullptr) << "an item that can never fit is not made";
}

TEST_F(PacketTest, HeaderRulesAsTable)
{
    struct Case {
        std::int32_t count, payload, total;
        bool valid;
    };
    // An item takes at least 12 bytes, so count * 12 may not exceed the payload: 341 * 12 = 4092
    // fits in 4096, 342 * 12 = 4104 does not. The total must be at least 24 and no less than the
    // payload, the payload at most 0x8000, and neither count nor payload may be negative. Payload
    // and header together may exceed the total, as {1, 12, 24} shows.
    const Case cases[] = {
        {341, 4096, 4116, true},  {342, 4096, 4116, false}, {0, 0, 24, true},          {0, 0, 23, false},
        {-1, 4096, 4116, false},  {0, -1, 4116, false},     {0, 0x8000, 0x8000, true}, {0, 0x8001, 0x9000, false},
        {1, 4096, 4095, false},   {1, 12, 24, true},        {2, 12, 24, false},
    };
    for (const Case& c : cases) {
        PacketHeader h{20, 0, static_cast<std::uint32_t>(c.count), static_cast<std::uint32_t>(c.payload),
                       static_cast<std::uint32_t>(c.total)};
        EXPECT_EQ(HeaderValid(h), c.valid) << c.count << " " << c.payload << " " << c.total;
    }
}

TEST_F(PacketTest, CompressionOnlyAboveSixtyFourBytesAndOnlyWhenShorter)
{
    // 64 used bytes: 20 of header, 44 of item.
    std::vector<char> zeros(100, 0);
    auto at64 = packed({BuildExternChange(1, 2, 3, zeros.data(), 16)}, true);
    EXPECT_EQ(at64.size(), 64u);
    EXPECT_EQ(at64[4], 0) << "64 bytes go plain";
    auto at65 = packed({BuildExternChange(1, 2, 3, zeros.data(), 17)}, true);
    // Either outcome is accepted, because whether LZO gains anything on so short a body is its own
    // affair; what matters is that a compressed packet is truly shorter.
    EXPECT_TRUE(at65[4] == 0 ? at65.size() == 65u : at65.size() < 65u) << "65 bytes: compressed only when shorter";
    auto zeros100 = packed({BuildExternChange(1, 2, 3, zeros.data(), 100)}, true);
    EXPECT_LT(zeros100.size(), 148u);
    EXPECT_EQ(zeros100[4], 1) << "a body of zeros goes compressed";
    // Bytes LZO cannot shorten stay plain.
    std::vector<char> noise(300);
    unsigned x = 12345;
    // A generator with a fixed seed gives the same noise on every run. The top byte is taken
    // because the low bits of such a generator repeat after short periods.
    for (char& c : noise)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    auto plain = packed({BuildExternChange(1, 2, 3, noise.data(), 300)}, true);
    EXPECT_EQ(plain.size(), 20u + 328u);
    EXPECT_EQ(plain[4], 0);

    // Both forms walk to the same item.
    for (auto* bytes : {&at65, &zeros100, &plain}) {
        // A fresh vector for each packet, since walk appends.
        std::vector<std::uint32_t> classes;
        EXPECT_EQ(walk(received(*bytes), &classes), Unbundle::Whole);
        EXPECT_EQ(classes, (std::vector<std::uint32_t>{4}));
    }
}

TEST_F(PacketTest, TheWalkDeliversEveryItemOfAWholePacketInOrder)
{
    // The items take 12 + 40 + 20 + 12 = 84 bytes, 104 with the header, so compression is at least
    // tried and the order must survive it.
    auto bytes = packed({BuildKeepAlive(5), BuildOpenParameter(6, 1, 2, 3, 1), BuildListEnd(6, 9), BuildKeepAlive(5)}, true);
    std::vector<std::uint32_t> classes;
    EXPECT_EQ(walk(received(bytes), &classes), Unbundle::Whole);
    EXPECT_EQ(classes, (std::vector<std::uint32_t>{2, 5, 4, 2}));
}

TEST_F(PacketTest, AnItemOfClassSevenEndsTheWalkAfterTheItemsBeforeIt)
{
    auto bytes = packed({BuildKeepAlive(5), BuildKeepAlive(5), BuildKeepAlive(5)});
    // Offset 36 is the class of the second item: 20 of header, 12 of the first item, 4 of its own
    // length. Its length stays correct, so only the class can stop the walk, and the intact third
    // item is not delivered either.
    put32(bytes, 20 + 12 + 4, 7);
    std::vector<std::uint32_t> classes;
    int damagedAt = 0;
    EXPECT_EQ(walk(received(bytes), &classes, &damagedAt), Unbundle::Damaged);
    EXPECT_EQ(classes, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(damagedAt, 2);
}

TEST_F(PacketTest, ItemLengthsThatLieEndTheWalk)
{
    // 0 and 11 are below the 12 bytes of an item head, and 0x4000 runs past the 44-byte packet.
    // The last two would turn negative in signed arithmetic or wrap an offset, so they check that
    // the comparison is made without overflow.
    for (std::uint32_t length : {0u, 11u, 0x4000u, 0xFFFFFFFFu, 0x80000000u}) {
        auto bytes = packed({BuildKeepAlive(5), BuildKeepAlive(5)});
        put32(bytes, 20 + 12, length);
        std::vector<std::uint32_t> classes;
        EXPECT_EQ(walk(received(bytes), &classes), Unbundle::Damaged) << length;
        EXPECT_EQ(classes, (std::vector<std::uint32_t>{2})) << length;
    }
}

TEST_F(PacketTest, AChainBeyondTheBytesReceivedYieldsTheItemsBeforeTheDamage)
{
    // The header claims three items and a full buffer; only two were sent and the second says it
    // is longer than what came.
    auto bytes = packed({BuildKeepAlive(5), BuildListEnd(6, 1)});
    put32(bytes, 8, 3);
    // The second item starts at 32 in a packet of 52 bytes, so 20 bytes remain where it claims
    // 200.
    put32(bytes, 20 + 12, 200);
    std::vector<std::uint32_t> classes;
    int damagedAt = 0;
    EXPECT_EQ(walk(received(bytes), &classes, &damagedAt), Unbundle::Damaged);
    EXPECT_EQ(classes, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(damagedAt, 2);
    // Asserted rather than expected, because back() on an empty vector is undefined.
    ASSERT_FALSE(traces.empty());
    EXPECT_NE(traces.back().find("N-oe"), std::string::npos) << traces.back();

    // A count past the items that came: the walk stops at the end of what was received.
    bytes = packed({BuildKeepAlive(5)});
    // 300 * 12 = 3600 is within the 4096 of payload, so the header is accepted and the walk itself
    // must notice that the 32 bytes end after one item.
    put32(bytes, 8, 300);
    classes.clear();
    EXPECT_EQ(walk(received(bytes), &classes, &damagedAt), Unbundle::Damaged);
    EXPECT_EQ(classes, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(damagedAt, 2);
}

TEST_F(PacketTest, ABadHeaderOrFlagDropsThePacket)
{
    auto bytes = packed({BuildKeepAlive(5)});
    std::vector<std::uint32_t> classes;
    auto flag2 = bytes;
    // Only 0 for plain and 1 for compressed are known flags.
    put32(flag2, 4, 2);
    EXPECT_EQ(walk(received(flag2), &classes), Unbundle::BadFlag);
    auto count342 = bytes;
    put32(count342, 8, 342);
    EXPECT_EQ(walk(received(count342), &classes), Unbundle::BadHeader);
    auto negative = bytes;
    // Offset 12 is the payload capacity, which now reads as -1.
    put32(negative, 12, 0xFFFFFFFFu);
    EXPECT_EQ(walk(received(negative), &classes), Unbundle::BadHeader);
    // An eleven-byte packet is read and then dropped: its header was never received.
    std::vector<unsigned char> eleven(11, 0);
    // The eleven bytes end inside the count field, which occupies 8 to 11, so payload and total
    // cannot be judged from them.
    put32(eleven, 0, 11);
    EXPECT_EQ(walk(received(eleven), &classes), Unbundle::BadHeader);
    // All four walks shared this vector, so its being empty shows that a dropped packet delivers
    // no item at all.
    EXPECT_TRUE(classes.empty());
}

TEST_F(PacketTest, ABadCompressedBodyDropsThePacket)
{
    std::vector<char> zeros(200, 0);
    auto good = packed({BuildExternChange(1, 2, 3, zeros.data(), 200)}, true);
    ASSERT_EQ(good[4], 1);
    std::vector<std::uint32_t> classes;

    // Damaged stream bytes.
    auto damaged = good;
    // The stream starts at 8, after the length and the flag, which stay intact so that the packet
    // is still taken as compressed. XOR with a nonzero value changes each byte it touches.
    for (std::size_t i = 8; i < damaged.size(); i += 3)
        damaged[i] ^= 0x5A;
    // No particular result is demanded: damaged bytes may fail to decompress or may yield a header
    // or an item that is rejected later.
    EXPECT_NE(walk(received(damaged), &classes), Unbundle::Whole);

    // Bytes left after the end of the stream.
    auto trailing = good;
    trailing.push_back(0);
    trailing.push_back(0);
    // The length has to include the two added bytes, so that they count as part of the body and
    // the decompressor's end is compared with it.
    put32(trailing, 0, static_cast<std::uint32_t>(trailing.size()));
    EXPECT_EQ(walk(received(trailing), &classes), Unbundle::BadCompression);

    // A stream that decompresses to nothing.
    lzo_compressor::CZip zip;
    unsigned char empty[80];
    unsigned emptyLength = 0;
    // Compressing no input still produces a few bytes, so this is a valid stream, with an empty
    // result that cannot hold a header.
    zip.Compress(empty, emptyLength, nullptr, 0);
    std::vector<unsigned char> nothing(8 + emptyLength);
    put32(nothing, 0, static_cast<std::uint32_t>(nothing.size()));
    put32(nothing, 4, 1);
    std::memcpy(&nothing[8], empty, emptyLength);
    EXPECT_EQ(walk(received(nothing), &classes), Unbundle::BadCompression);

    // A body that would decompress beyond the receive buffer.
    std::vector<unsigned char> big(5000, 0);
    // Larger than the input because LZO may lengthen data it cannot shorten. Zeros shrink, so the
    // packet built below is small on the wire and only its decompressed size is excessive.
    unsigned char stream[6000];
    unsigned streamLength = 0;
    zip.Compress(stream, streamLength, big.data(), 5000);
    std::vector<unsigned char> tooLong(8 + streamLength);
    put32(tooLong, 0, static_cast<std::uint32_t>(tooLong.size()));
    put32(tooLong, 4, 1);
    std::memcpy(&tooLong[8], stream, streamLength);
    EXPECT_EQ(walk(received(tooLong), &classes), Unbundle::BadCompression);
    EXPECT_TRUE(classes.empty());
}

TEST_F(PacketTest, TheZipOperatorRefusesInputsAboveItsLimit)
{
    // One byte above the limit of 8192. A result of 0 means refusal in both directions, and the
    // last line shows that the limit itself is still accepted.
    std::vector<unsigned char> big(8193, 0);
    EXPECT_EQ(ZipOperator().Compress(big.data(), 8193), 0u);
    EXPECT_EQ(ZipOperator().Uncompress(big.data(), 8193, 8193), 0u);
    EXPECT_GT(ZipOperator().Compress(big.data(), 8192), 0u);
}
