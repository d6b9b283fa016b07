// The datagram format: what the reader refuses, answers cut into fragments and put together, and
// the bounds of reassembly.
#include "platform/storewire/datagram_p.h"

#include "runtime/events/vectorregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace storewire;

namespace {

// Builds a datagram by hand, so a test can put wrong values in the header. The request number is 7
// and the payload is filled with 0x5A. A test that wants a false length patches byte 10
// afterwards.
std::string datagram(std::uint8_t kind, std::size_t payload, std::uint16_t index = 0, std::uint16_t count = 1,
                     std::uint32_t magic = kMagic, std::uint8_t version = kVersion)
{
    Header h{magic, version, kind, index, count, std::uint16_t(payload), 7};
    std::string d(kHeader + payload, '\x5A');
    std::memcpy(d.data(), &h, kHeader);
    return d;
}

// Gives just the verdict: the Datagram's payload pointer leads into d's bytes, so it must not
// outlive them.
Drop read(const std::string& d)
{
    Datagram out;
    return readDatagram(reinterpret_cast<const std::uint8_t*>(d.data()), d.size(), out);
}

// Event i has time 1000 + i and value 3 * i, so a misplaced event shows. m_Count is left alone
// here; the bytes from answerBytes carry the count all the same, as the read back below checks.
// With 0 events the train stays empty. The caller ends the answer with Root::Free, which also lets
// go of its vector.
Root::CGetSegmentAnswer* answerOf(unsigned events)
{
    auto* a = new Root::CGetSegmentAnswer;
    a->m_Gid = 0x00050001;
    a->m_IdQuery = 99;
    a->m_Result = 1;
    a->m_KeyTime = 1000;
    a->m_KeyState = events;
    if (events) {
        CVectorEvent* v = CVectorEvent::Create(events, "test");
        for (unsigned i = 0; i < events; ++i)
            v->Put(CValueEvent(1000 + i, i * 3));
        a->m_Train.insert(v);
    }
    return a;
}

class StoreWireDatagramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
    }
    // Fails a test that leaves a vector registered, for instance by not freeing an answer with
    // events.
    void TearDown() override { EXPECT_EQ(runtime::registeredVectorCount(), 0u); }
};

TEST_F(StoreWireDatagramTest, TheReaderRefusesWhatIsNotOneWellFormedDatagram)
{
    std::string lying = datagram(KindGetSegment, 64);
    // Byte 10 is the low byte of the 16-bit length, after magic (4), version (1), kind (1), index
    // (2) and count (2). The header now claims 200 bytes where 64 follow.
    lying[10] = char(200); // says more payload than there is
    std::string shortPayload = datagram(KindGetSegment, 64);
    shortPayload[10] = 10; // says less
    struct Case {
        const char* name;
        std::string bytes;
        Drop drop;
    };
    // Some cases sit right at a limit: 1185 bytes of payload and 16 of header make 1201, one too
    // many, and index 5 of 5 is the first past the end. Fewer bytes than the length claims is
    // Truncated, more is Malformed. A segment request must be one datagram, so a count of 2 is
    // refused.
    const Case cases[] = {
        {"a segment request", datagram(KindGetSegment, 64), Drop::None},
        {"a storage off", datagram(KindStorageOff, 4), Drop::None},
        {"an answer fragment", datagram(KindGetSegmentAnswer, 100, 2, 5), Drop::None},
        {"empty", std::string(), Drop::Truncated},
        {"shorter than the header", datagram(KindGetSegment, 64).substr(0, 15), Drop::Truncated},
        {"payload cut short", datagram(KindGetSegment, 64).substr(0, 60), Drop::Truncated},
        {"more than 1200 bytes", datagram(KindGetSegmentAnswer, 1185), Drop::Oversized},
        {"length says more", lying, Drop::Truncated},
        {"length says less", shortPayload, Drop::Malformed},
        {"bad magic", datagram(KindGetSegment, 64, 0, 1, 0x12345678), Drop::Malformed},
        {"bad version", datagram(KindGetSegment, 64, 0, 1, kMagic, 2), Drop::Malformed},
        {"kind 0", datagram(0, 4), Drop::BadKind},
        {"kind 8", datagram(8, 4), Drop::BadKind},
        {"kind 255", datagram(255, 4), Drop::BadKind},
        {"a record of the wrong size", datagram(KindGetSegment, 63), Drop::Malformed},
        {"a record in fragments", datagram(KindGetSegment, 64, 0, 2), Drop::Malformed},
        {"fragment index past the count", datagram(KindGetSegmentAnswer, 100, 5, 5), Drop::Malformed},
        {"fragment count 0", datagram(KindGetSegmentAnswer, 100, 0, 0), Drop::Malformed},
        {"more fragments than an answer needs", datagram(KindGetSegmentAnswer, 100, 0, kMaxFragments + 1), Drop::Malformed},
        {"an empty fragment", datagram(KindGetSegmentAnswer, 0, 0, 1), Drop::Malformed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.bytes), c.drop) << c.name;
}

TEST_F(StoreWireDatagramTest, TheLargestAnswerIsCutIntoDatagramsOf1200BytesAndPutTogetherInAnyOrder)
{
    Root::CGetSegmentAnswer* answer = answerOf(kMaxAnswerEvents);
    const std::string bytes = answerBytes(*answer);
    EXPECT_EQ(bytes.size(), 80u + 14u * kMaxAnswerEvents);
    // 80 + 14 * 4999 is 70066 bytes. With 1184 bytes of payload to a datagram, 59 are full and the
    // last holds 210, which makes 60.
    auto fragments = makeDatagrams(KindGetSegmentAnswer, 99, bytes.data(), bytes.size());
    EXPECT_EQ(fragments.size(), kMaxFragments);
    for (const std::string& p : fragments)
        EXPECT_LE(p.size(), kMaxDatagram);
    std::shuffle(fragments.begin(), fragments.end(), std::mt19937(5));
    // It comes after the answer is whole, so it must neither complete the answer again, nor count
    // as a drop, nor change the bytes in whole.
    fragments.push_back(fragments.front()); // a duplicate is harmless
    Reassembly r;
    std::string whole;
    std::uint64_t dropped = 0;
    int completed = 0;
    for (const std::string& p : fragments) {
        Datagram d;
        ASSERT_EQ(readDatagram(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), d), Drop::None);
        completed += r.add(3, d, whole, dropped);
    }
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(whole, bytes);
    Root::CGetSegmentAnswer* back = readAnswer(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Count, kMaxAnswerEvents);
    EXPECT_EQ(back->m_Train.Newest()->Count(), kMaxAnswerEvents);
    EXPECT_EQ(std::uint32_t{(*back->m_Train.Newest())[4998].m_Value}, 4998u * 3);
    Root::Free(back);
    Root::Free(answer);
}

TEST_F(StoreWireDatagramTest, AnswerBytesThatDoNotAddUpAreRefused)
{
    Root::CGetSegmentAnswer* answer = answerOf(3);
    std::string bytes = answerBytes(*answer);
    Root::Free(answer);
    auto refused = [](const std::string& b) {
        Root::CGetSegmentAnswer* a = readAnswer(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
        const bool r = a == nullptr;
        Root::Free(a);
        return r;
    };
    EXPECT_FALSE(refused(bytes));
    EXPECT_TRUE(refused(bytes.substr(0, 79)));
    EXPECT_TRUE(refused(bytes.substr(0, bytes.size() - 1)));
    std::string wrongCount = bytes;
    // Byte 60 is the low byte of m_Count. Four events would need 80 + 56 = 136 bytes, but there
    // are 80 + 42 = 122.
    wrongCount[60] = 4;
    EXPECT_TRUE(refused(wrongCount));
    std::string huge(80 + 14 * 5000, '\0');
    // Here count and size agree, 70080 bytes for 5000 events, so it is the limit on events that
    // must refuse it.
    reinterpret_cast<Root::CGetSegmentAnswer*>(huge.data())->m_Count = 5000;
    EXPECT_TRUE(refused(huge));
}

TEST_F(StoreWireDatagramTest, ReassemblyStaysWithinItsBounds)
{
    Reassembly r;
    std::string whole;
    std::uint64_t dropped = 0;
    // A flood of answers that never complete, on one channel and on many.
    for (std::uint32_t id = 0; id < 100; ++id) {
        const std::string p = datagram(KindGetSegmentAnswer, kMaxPayload, 0, 3);
        std::string q = p;
        // Overwrites the request number at offset 12, so each round starts a new answer. Without
        // bounds the adds would leave 200 unfinished answers, 100 on channel 1 and one on each of
        // channels 2 to 101.
        std::memcpy(q.data() + 12, &id, 4);
        Datagram d;
        ASSERT_EQ(readDatagram(reinterpret_cast<const std::uint8_t*>(q.data()), q.size(), d), Drop::None);
        r.add(1, d, whole, dropped);
        r.add(2 + id, d, whole, dropped);
    }
    EXPECT_LE(r.size(), Reassembly::kTotal);
    EXPECT_GT(dropped, 0u);
    // A fragment that contradicts its answer drops the answer.
    Reassembly s;
    const std::string a = datagram(KindGetSegmentAnswer, kMaxPayload, 0, 3);
    // Same channel and same request 7, but 4 fragments in all where the first said 3. The answer
    // goes as one drop, and b does not start a new one in its place.
    std::string b = datagram(KindGetSegmentAnswer, kMaxPayload, 1, 4);
    Datagram da, db;
    readDatagram(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(), da);
    readDatagram(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), db);
    dropped = 0;
    s.add(1, da, whole, dropped);
    EXPECT_EQ(s.size(), 1u);
    s.add(1, db, whole, dropped);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(dropped, 1u);
    // An answer not complete in time is dropped.
    s.add(1, da, whole, dropped);
    // The loop includes kMaxAge itself, so it runs kMaxAge + 1 ticks.
    for (unsigned i = 0; i <= Reassembly::kMaxAge; ++i)
        s.tick();
    EXPECT_EQ(s.size(), 0u);
}

} // namespace
