// Event trains: the rings of vectors and the binary stream form, with the writer announcing
// exactly what it writes and the reader refusing short or oversize input.
#include "runtime/events/train.h"
#include "runtime/events/vectorregistry.h"

#include "runtime/report.h"
#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace testing_events;

namespace {

using Bytes = std::vector<unsigned char>;
using Times = std::vector<LONGLONG>;

// The heaps are created before the registry and destroyed after it. The count is checked first in
// TearDown, while the registry still exists. Every vector a test creates must therefore be
// released by the test itself, through the train's Release or through CVectorEvent::Release, or
// the test fails here.
struct TrainTest : ::testing::Test {
    void SetUp() override
    {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
    }
    void TearDown() override
    {
        EXPECT_EQ(runtime::registeredVectorCount(), 0u) << "a vector was not released";
        runtime::destroyVectorRegistry();
        runtime::destroyVectorHeaps();
    }
};

// The value and the extra byte are derived from the time, so eventBytes can rebuild the same event
// from the time alone. A capacity of 0 means one slot for each time; an empty list must come with
// an explicit capacity.
CVectorEvent* vectorOf(const Times& times, unsigned capacity = 0)
{
    CVectorEvent* v = CVectorEvent::Create(capacity ? capacity : static_cast<unsigned>(times.size()), "train test");
    for (LONGLONG t : times)
        v->Put(CValueEvent(t, static_cast<std::uint32_t>(t * 3), 1, static_cast<std::uint8_t>(t)));
    return v;
}

// Makes vectors too large to list by hand. The times run on from `from`, so two calls can form one
// unbroken sequence, while the values restart at 0 in each vector.
CVectorEvent* countOf(unsigned n, LONGLONG from)
{
    CVectorEvent* v = CVectorEvent::Create(n, "train test");
    for (unsigned i = 0; i < n; ++i)
        v->Put(CValueEvent(from + i, i));
    return v;
}

// Must build the event with the same arguments as vectorOf, or every stream comparison fails. For
// t = 5 that is value 15, state 1 and extra byte 5. The bytes are copied from a live event, so
// these tests check the framing and order of events, not the layout of their fields.
Bytes eventBytes(LONGLONG t)
{
    const CValueEvent e(t, static_cast<std::uint32_t>(t * 3), 1, static_cast<std::uint8_t>(t));
    Bytes b(14);
    std::memcpy(b.data(), &e, 14);
    return b;
}

// Spells the word out lowest byte first, whatever the host order: 0x00070005 becomes 05 00 07 00.
// In the short train's prefix the low half is the event count and the high half the holder's
// value.
Bytes word(std::uint32_t v) { return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)}; }

// The prefix is passed in and not counted from the times, so a test can announce more events than
// actually follow.
Bytes streamOf(std::uint32_t prefix, const Times& times)
{
    Bytes b = word(prefix);
    for (LONGLONG t : times) {
        Bytes e = eventBytes(t);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// Walks a single vector and does not follow the ring, so a full list of times also shows that the
// events lie in one vector.
Times timesOf(CVectorEvent* v)
{
    Times out;
    for (unsigned i = 0; i < v->Count(); ++i)
        out.push_back((*v)[i].m_Time);
    return out;
}

// Checks the kind and the target pages of each report on the way, so callers compare only texts.
// These are non-fatal expectations: a wrong kind fails the test, but the text is still returned.
std::vector<std::string> reports(const Capture& c)
{
    std::vector<std::string> out;
    for (const Said& s : c.all()) {
        EXPECT_EQ(s.kind, Said::ReportError);
        EXPECT_EQ(s.target, DirectThreadPage | DirectCommonPage);
        out.push_back(utf8(s.text));
    }
    return out;
}

} // namespace

// A vector is written whole or not at all, and the prefix counts only the events that were really
// written. Skipping one vector does not end the writing: a later, smaller one may still go in.
TEST_F(TrainTest, ShortTrainStreamForms)
{
    struct Case {
        const char* what;
        std::vector<Times> vectors;
        std::uint16_t holder;
        // A stream takes 4 bytes plus 14 for each event. With 44 bytes the first vector leaves 44
        // - 4 - 28 = 12, too few for the 42 of the second. With 46 bytes 14 are left, so {3, 4, 5}
        // is skipped and {6} fits exactly. All five events need 4 + 70 = 74.
        std::size_t room;
        Bytes written;
        int lost; // vectors reported and skipped
    } cases[] = {
        {"empty train", {}, 0, 64, word(0), 0},
        {"two vectors, older first", {{1, 2}, {3, 4, 5}}, 7, 200, streamOf(0x00070005, {1, 2, 3, 4, 5}), 0},
        {"room for the first vector only", {{1, 2}, {3, 4, 5}}, 7, 44, streamOf(0x00070002, {1, 2}), 1},
        {"a later vector that fits is kept", {{1, 2}, {3, 4, 5}, {6}}, 0, 46, streamOf(3, {1, 2, 6}), 1},
        {"exactly the room", {{1, 2}, {3, 4, 5}}, 0, 74, streamOf(5, {1, 2, 3, 4, 5}), 0},
        {"no room for anything", {{1}}, 9, 4, word(0x00090000), 1},
        {"empty vectors write nothing", {{}, {8}}, 0, 64, streamOf(1, {8}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture capture;
        CShortTrainVectorEvent train;
        // An empty vector gets a capacity of 1, because vectorOf would otherwise ask for a
        // capacity of 0.
        for (const Times& t : c.vectors)
            train.insert(vectorOf(t, t.empty() ? 1 : 0));
        // An empty train has no newest vector to carry the holder's value. After the inserts
        // m_pVector is the newest one, whose state supplies the prefix.
        if (train.m_pVector)
            train.m_pVector->StateTrain().m_Hold = c.holder;
        // The filler is not zero, so zero bytes expected in the prefix must really have been
        // written and cannot be left over from a cleared buffer.
        Bytes buffer(c.room, 0xEE);
        Binary::stream s(buffer.data(), buffer.size());
        s << train;
        EXPECT_EQ(s.offset(), c.written.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + s.offset()), c.written);
        // The stream is marked as failed as soon as one vector is lost, although the bytes before
        // the offset still form a complete, readable stream.
        EXPECT_EQ(s.fail(), c.lost > 0);
        EXPECT_EQ(reports(capture), std::vector<std::string>(c.lost, "Вектору не хватает места в потоке"));
        train.Release();
        EXPECT_TRUE(train.IsEmpty());
    }
}

// The split into vectors is not kept in the stream: vectors of two and three events come back as
// one vector of five, with the holder's value restored from the upper half of the prefix.
TEST_F(TrainTest, ShortTrainReadsBackAsOneVector)
{
    CShortTrainVectorEvent train;
    train.insert(vectorOf({1, 2}));
    train.insert(vectorOf({3, 4, 5}));
    train.m_pVector->StateTrain().m_Hold = 7;
    EXPECT_EQ(train.SizeBinaryStream(), 74);
    // The buffer has exactly the announced size, so the write succeeds only if SizeBinaryStream
    // and the writer agree.
    Bytes buffer(train.SizeBinaryStream());
    Binary::stream out(buffer.data(), buffer.size());
    out << train;
    train.Release();

    Binary::stream in(static_cast<const void*>(buffer.data()), buffer.size());
    CShortTrainVectorEvent back;
    in >> back;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(in.offset(), 74u);
    ASSERT_NE(back.m_pVector, nullptr);
    // Oldest and newest being the same vector means the ring has one member.
    EXPECT_EQ(back.Oldest(), back.Newest());
    EXPECT_EQ(timesOf(back.m_pVector), (Times{1, 2, 3, 4, 5}));
    EXPECT_EQ(back.m_pVector->StateTrain().AsValue(), 0x00070005u);
    // Index 4 is the event with time 5, whose value vectorOf set to 5 * 3.
    EXPECT_EQ(std::uint32_t{(*back.m_pVector)[4].m_Value}, 15u);
    back.Release();

    // An empty train: four zero bytes, read back as nothing.
    Bytes zero = word(0);
    Binary::stream z(zero.data(), zero.size());
    z >> back;
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_EQ(z.offset(), 4u);
    EXPECT_FALSE(z.fail());
}

// The reader must see that all announced bytes are there before it changes anything. The train
// starts with a vector of its own, so a partial read would show up as a changed pointer or count,
// or as a moved stream offset.
TEST_F(TrainTest, ShortInputIsRefusedWithoutTouchingAnything)
{
    struct Case {
        const char* what;
        Bytes input;
    } cases[] = {
        {"3 events announced, 20 bytes follow", [] {
             // Three events need 4 + 42 = 46 bytes, but only 24 are supplied.
             Bytes b = streamOf(3, {1});
             b.resize(4 + 20, 0);
             return b;
         }()},
        {"a partial prefix", {5, 0}},
        {"nothing at all", {}},
        {"one byte short", [] {
             // Two events need 32 bytes; dropping the last leaves 31.
             Bytes b = streamOf(2, {1, 2});
             b.pop_back();
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture capture;
        CShortTrainVectorEvent train;
        train.insert(vectorOf({100}));
        CVectorEvent* before = train.m_pVector;
        Binary::stream s(c.input.data(), c.input.size());
        s >> train;
        EXPECT_TRUE(s.fail());
        EXPECT_EQ(s.offset(), 0u);
        EXPECT_EQ(train.m_pVector, before);
        EXPECT_EQ(train.m_pVector->StateTrain().m_Count, 1);
        EXPECT_EQ(reports(capture), std::vector<std::string>{"Вектору не хватает данных в потоке"});
        train.Release();
    }
}

// The train points at its newest vector, and the newest links on to the oldest, which closes the
// ring. Inserting adds at the newest end and erase() takes from the oldest.
TEST_F(TrainTest, ShortTrainRing)
{
    CShortTrainVectorEvent train;
    EXPECT_EQ(train.erase(), nullptr);
    CVectorEvent* a = vectorOf({1, 2});
    CVectorEvent* b = vectorOf({3, 4, 5});
    CVectorEvent* c = vectorOf({6});
    train.insert(a);
    // A lone vector is linked to itself, so its next link is valid from the first insert on.
    EXPECT_EQ(static_cast<CVectorEvent*>(a->NextVector()), a);
    train.insert(b);
    // Set while b is the newest, so that the next insert has to carry the value over to c.
    train.m_pVector->StateTrain().m_Hold = 9;
    train.insert(c);
    EXPECT_EQ(train.Newest(), c);
    EXPECT_EQ(train.Oldest(), a);
    EXPECT_EQ(static_cast<CVectorEvent*>(a->NextVector()), b);
    EXPECT_EQ(static_cast<CVectorEvent*>(b->NextVector()), c);
    EXPECT_EQ(static_cast<CVectorEvent*>(c->NextVector()), a);
    EXPECT_EQ(c->StateTrain().m_Count, 6);
    EXPECT_EQ(c->StateTrain().m_Hold, 9);   // the holder's value travels to the newest
    EXPECT_EQ(a->StateTrain().m_Count, 2);  // older vectors keep their state of the time
    EXPECT_EQ(train.SizeBinaryStream(), 4 + 14 * 6);

    // erase() detaches the vector but does not release it; the caller now has to. The train's
    // count is kept in the newest vector and falls there from 6 to 4, since a held two events.
    CVectorEvent* oldest = train.erase();
    EXPECT_EQ(oldest, a);
    EXPECT_EQ(static_cast<CVectorEvent*>(a->NextVector()), a);
    EXPECT_EQ(train.Oldest(), b);
    EXPECT_EQ(c->StateTrain().m_Count, 4);
    CVectorEvent::Release(&oldest, "train test");
    EXPECT_EQ(train.erase(), b);
    EXPECT_EQ(train.erase(), c);
    EXPECT_TRUE(train.IsEmpty());
    CVectorEvent::Release(&b, "train test");
    CVectorEvent::Release(&c, "train test");
}

// The link is a 32-bit id that NextVector looks up, so a word that names no live vector gives null
// instead of a wild pointer.
TEST_F(TrainTest, LinksAreHandleIdsNotAddresses)
{
    CShortTrainVectorEvent train;
    CVectorEvent* a = vectorOf({1});
    CVectorEvent* b = vectorOf({2});
    train.insert(a);
    train.insert(b);
    // b was inserted after a, so this is the id of b. It is kept to be tried again once b has been
    // released.
    const std::uint32_t link = a->Data();
    EXPECT_NE(link, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(b)));
    // A copy of the block, as read from a file or a peer, links to nothing of ours unless the id
    // names a live vector; an arbitrary word names none.
    CVectorEvent* loose = vectorOf({3});
    EXPECT_EQ(static_cast<CVectorEvent*>(loose->NextVector()), nullptr); // word A all ones
    loose->Data() = 0x12345678;
    EXPECT_EQ(static_cast<CVectorEvent*>(loose->NextVector()), nullptr);
    // Even the low half of a live vector's address is refused, because only ids are looked up.
    loose->Data() = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(a));
    EXPECT_EQ(static_cast<CVectorEvent*>(loose->NextVector()), nullptr);
    CVectorEvent::Release(&loose, "train test");
    train.Release();
    // A released vector's id names nothing any more.
    CVectorEvent* fresh = vectorOf({4});
    // The old id of b must not lead anywhere, even if a newer vector has been given the same
    // memory.
    fresh->Data() = link;
    EXPECT_EQ(static_cast<CVectorEvent*>(fresh->NextVector()), nullptr);
    CVectorEvent::Release(&fresh, "train test");
}

// The size is capped at a whole number of events: 4 + 14 * 4680 = 65524, while one event more
// would make 65538 and exceed 65535.
TEST_F(TrainTest, ShortTrainSizeStopsAtWhatSixteenBitsHold)
{
    Capture capture;
    CShortTrainVectorEvent train;
    train.insert(countOf(2500, 0));
    train.insert(countOf(2500, 2500));
    EXPECT_EQ(train.SizeBinaryStream(), 65524); // 4680 events; 70004 bytes would not fit 16 bits
    // The capped buffer cannot hold both vectors. The first takes 4 + 35000 bytes and leaves
    // 30520, less than the 35000 of the second, which is reported and skipped whole, not cut.
    Bytes buffer(train.SizeBinaryStream());
    Binary::stream s(buffer.data(), buffer.size());
    s << train;
    EXPECT_EQ(s.offset(), 4u + 14 * 2500);
    EXPECT_EQ(buffer[0] | buffer[1] << 8, 2500);
    EXPECT_EQ(reports(capture).size(), 1u);
    train.Release();
}

// Here the whole prefix is the event count, and the train keeps that count itself in m_Count
// instead of in its newest vector. One capture spans the test, so the single report expected at
// the end also shows that the earlier write and read reported nothing.
TEST_F(TrainTest, LongTrainStreamForms)
{
    Capture capture;
    CTrainVectorEvent train;
    EXPECT_EQ(train.SizeBinaryStream(), 4u);
    train.insert(vectorOf({1, 2}));
    train.insert(vectorOf({3, 4, 5}));
    EXPECT_EQ(train.m_Count, 5u);
    EXPECT_EQ(train.SizeBinaryStream(), 74u);
    Bytes buffer(200, 0xEE);
    Binary::stream out(buffer.data(), buffer.size());
    out << train;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + out.offset()), streamOf(5, {1, 2, 3, 4, 5}));
    train.Release();
    EXPECT_EQ(train.m_Count, 0u);

    CTrainVectorEvent back;
    // The reader gets only the 74 bytes written, not the 126 filler bytes after them.
    Binary::stream in(buffer.data(), out.offset());
    in >> back;
    EXPECT_EQ(back.m_Count, 5u);
    EXPECT_EQ(timesOf(back.m_pVector), (Times{1, 2, 3, 4, 5}));
    back.Release();

    // Of the 40 bytes, the prefix and the first vector take 32; the remaining 8 cannot hold the
    // second.
    Bytes small(40);
    Binary::stream tight(small.data(), small.size());
    train.insert(vectorOf({1, 2}));
    train.insert(vectorOf({3, 4, 5}));
    tight << train;
    EXPECT_EQ(Bytes(small.begin(), small.begin() + tight.offset()), streamOf(2, {1, 2}));
    EXPECT_EQ(reports(capture), std::vector<std::string>{"bstream<<CTrainVectorEvent.Вектору не хватает места в потоке"});
    train.Release();
}

// The reader puts all events into one vector, whose count has 16 bits. The writer therefore stops
// before the total passes 65535: 40000 events go out, and 30000 more would make 70000.
TEST_F(TrainTest, LongTrainOverSixteenBitsWritesOnlyWhatOneVectorTakesBack)
{
    Capture capture;
    CTrainVectorEvent train;
    train.insert(countOf(40000, 0));
    train.insert(countOf(30000, 40000));
    EXPECT_EQ(train.m_Count, 70000u);
    // The announced size covers all 70000 events, so the buffer has room for everything. The
    // second vector is left out because of the event limit alone, though the report has the same
    // text as for a full stream.
    EXPECT_EQ(train.SizeBinaryStream(), 4u + 14 * 70000);
    Bytes buffer(train.SizeBinaryStream());
    Binary::stream out(buffer.data(), buffer.size());
    out << train;
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.offset(), 4u + 14 * 40000);
    EXPECT_EQ(reports(capture), std::vector<std::string>{"bstream<<CTrainVectorEvent.Вектору не хватает места в потоке"});
    train.Release();

    CTrainVectorEvent back;
    Binary::stream in(buffer.data(), out.offset());
    in >> back;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(back.m_Count, 40000u);
    // The first vector's times run from 0 to 39999, so the last one read shows that nothing of the
    // second got in.
    EXPECT_EQ(LONGLONG(back.m_pVector->Stop()), 39999);
    back.Release();
}

// The count is judged before the length. The case with all bits set has no events after its
// prefix, yet it is reported as too many events and not as missing data.
TEST_F(TrainTest, LongTrainReaderRefusesShortAndOversizeInput)
{
    struct Case {
        const char* what;
        Bytes input;
        const char* report;
    } cases[] = {
        {"more than one vector holds", [] {
             // All the announced bytes are supplied, so only the count can be the reason for
             // refusal.
             Bytes b = word(70000);
             b.resize(4 + 14 * 70000, 0);
             return b;
         }(), "bstream>>CTrainVectorEvent.В потоке больше событий, чем вмещает вектор"},
        {"all bits set", word(0xFFFFFFFF), "bstream>>CTrainVectorEvent.В потоке больше событий, чем вмещает вектор"},
        {"3 events announced, 20 bytes follow", [] {
             Bytes b = word(3);
             b.resize(24, 0);
             return b;
         }(), "bstream>>CTrainVectorEvent.Вектору не хватает данных в потоке"},
        {"a partial prefix", {1, 0, 0}, "bstream>>CTrainVectorEvent.Вектору не хватает данных в потоке"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture capture;
        CTrainVectorEvent train;
        Binary::stream s(c.input.data(), c.input.size());
        s >> train;
        EXPECT_TRUE(s.fail());
        EXPECT_EQ(s.offset(), 0u);
        EXPECT_TRUE(train.IsEmpty());
        EXPECT_EQ(train.m_Count, 0u);
        EXPECT_EQ(reports(capture), std::vector<std::string>{c.report});
    }
}

// This ring is linked both ways, so any vector can be taken out, not only the oldest. The total
// must fall by the count of the vector removed, and its neighbours must be joined.
TEST_F(TrainTest, LongTrainRing)
{
    CTrainVectorEvent train;
    CVectorEvent* a = vectorOf({1});
    CVectorEvent* b = vectorOf({2, 3});
    CVectorEvent* c = vectorOf({4, 5, 6});
    train.insert(a);
    train.insert(b);
    train.insert(c);
    EXPECT_EQ(train.m_Count, 6u);
    EXPECT_EQ(static_cast<CVectorEvent*>(a->NextVector()), b);
    EXPECT_EQ(static_cast<CVectorEvent*>(c->NextVector()), a);
    EXPECT_EQ(static_cast<CVectorEvent*>(a->PrevVector()), c);
    EXPECT_EQ(static_cast<CVectorEvent*>(b->PrevVector()), a);

    // erase is given a separate variable, so a, b and c still name the vectors for the later
    // checks and releases.
    CVectorEvent* it = b;
    EXPECT_EQ(train.erase(it), b);
    EXPECT_EQ(train.m_Count, 4u);
    EXPECT_EQ(static_cast<CVectorEvent*>(a->NextVector()), c);
    EXPECT_EQ(static_cast<CVectorEvent*>(c->PrevVector()), a);
    // A vector taken out is linked to itself both ways and keeps no path back into the train.
    EXPECT_EQ(static_cast<CVectorEvent*>(b->NextVector()), b);
    EXPECT_EQ(static_cast<CVectorEvent*>(b->PrevVector()), b);
    CVectorEvent::Release(&b, "train test");

    it = c; // the newest: the one before it becomes the newest
    train.erase(it);
    EXPECT_EQ(train.Newest(), a);
    EXPECT_EQ(train.m_Count, 1u);
    CVectorEvent::Release(&c, "train test");
    it = a;
    train.erase(it);
    EXPECT_TRUE(train.IsEmpty());
    EXPECT_EQ(train.m_Count, 0u);
    CVectorEvent::Release(&a, "train test");
}
