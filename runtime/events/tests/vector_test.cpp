// Event vectors: the 12-byte header, creation, appending, sorted places, time relations,
// interpolation and the text form.
#include "runtime/records/describe.h"
#include "runtime/events/vector.h"

#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace testing_events;

namespace {

using Bytes = std::vector<unsigned char>;
constexpr const char* kOwner = "vector test";

// Copies the raw memory from the vector's address on, so header and events are compared exactly as
// they are laid out. The caller keeps n within the allocated block, which is 12 + 14 * capacity
// bytes.
Bytes bytesOf(const CVectorEvent* v, unsigned n) { return Bytes(reinterpret_cast<const unsigned char*>(v), reinterpret_cast<const unsigned char*>(v) + n); }

// Owns one vector for the length of a test and releases it at scope end, also when an ASSERT
// leaves the test early. The times are appended in the order given, with values 0, 1, 2 and so on,
// so a test that needs a sorted vector must list them sorted.
struct Vec {
    CVectorEvent* v;
    explicit Vec(unsigned capacity, std::initializer_list<LONGLONG> times = {}) : v(CVectorEvent::Create(capacity, kOwner))
    {
        std::uint32_t n = 0;
        for (LONGLONG t : times)
            v->Put(CValueEvent(t, n++));
    }
    ~Vec() { CVectorEvent::Release(&v, kOwner); }
    CVectorEvent* operator->() const { return v; }
    std::vector<LONGLONG> times() const
    {
        std::vector<LONGLONG> out;
        for (unsigned i = 0; i < v->Count(); ++i)
            out.push_back((*v)[i].m_Time);
        return out;
    }
};

// The value slot is first filled with 0 and then overwritten by SetFloat. The state byte carries a
// code in its low bits and flags in its high ones, which the interpolation tests below tell apart.
CValueEvent analog(LONGLONG t, float value, std::uint8_t state = 1)
{
    CValueEvent e(t, 0, state);
    e.SetFloat(value);
    return e;
}

} // namespace

// The expected bytes show the layout: capacity in bytes 0-1, event count in bytes 2-3, then two
// 32-bit words, all low byte first. Capacity 300 is 0x012C and so appears as 2C 01. A new vector
// has both words filled with FF.
TEST(VectorHeader, ByteFormsOfTheHeader)
{
    struct Case {
        const char* what;
        unsigned capacity;
        // Run on a freshly created vector, so the bytes that differ from the "new" form come from
        // this function alone.
        void (*fill)(CVectorEvent*);
        Bytes header;
    } cases[] = {
        {"new", 3, [](CVectorEvent*) {}, {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"empty", 0, [](CVectorEvent*) {}, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"largest", 65535, [](CVectorEvent*) {}, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"query and index", 3,
         [](CVectorEvent* v) {
             // One appended event raises the count in bytes 2-3 to 1; the two words after it
             // belong to IdQuery (bytes 4-7) and Idx (bytes 8-11).
             v->Put(CValueEvent(0x10, 0x20, 1));
             v->IdQuery() = 0x11223344;
             v->Idx() = 0x55667788;
         },
         {3, 0, 1, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}},
        {"64-bit word", 300,
         [](CVectorEvent* v) { v->Seti64Data(0x0102030405060708); },
         {0x2C, 0x01, 0, 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"train state", 2,
         [](CVectorEvent* v) {
             // The train state shares bytes 8-11 with Idx, and Data shares bytes 4-7 with IdQuery.
             // Writing one therefore overwrites the other, and a vector can't use both meanings at
             // once.
             v->StateTrain().m_Count = 5;
             v->StateTrain().m_Hold = 7;
             v->Data() = 9;
         },
         {2, 0, 0, 0, 9, 0, 0, 0, 5, 0, 7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVectorEvent* v = CVectorEvent::Create(c.capacity, kOwner);
        ASSERT_NE(v, nullptr);
        // The size follows the capacity and not the count: the vector is still empty here, yet the
        // largest case must give 12 + 14 * 65535 = 917502 bytes.
        EXPECT_EQ(v->SizeOf(), 12 + 14 * c.capacity);
        c.fill(v);
        EXPECT_EQ(bytesOf(v, 12), c.header);
        CVectorEvent::Release(&v, kOwner);
        EXPECT_EQ(v, nullptr);
    }
}

// An event takes 14 bytes without padding: 8 of time, 4 of value, 1 of state and 1 for the last
// constructor argument. Padding would shift the second event away from offset 26.
TEST(VectorHeader, EventsFollowTheHeaderAtAStrideOfFourteen)
{
    Vec v(2);
    v->Put(CValueEvent(0x0102030405060708, 0xA1B2C3D4, 0x25, 'x'));
    v->Put(CValueEvent(-1, 2, 3, 4));
    const Bytes b = bytesOf(v.v, 12 + 28);
    EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 26),
              (Bytes{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1, 0x25, 'x'}));
    EXPECT_EQ(Bytes(b.begin() + 26, b.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 4}));
    // 12 + 2 * 14 = 40. SizeUseful counts the events held, and Size(10) gives the bytes for a
    // capacity of 10: 12 + 140 = 152.
    EXPECT_EQ(v->SizeUseful(), 40u);
    EXPECT_EQ(CVectorEvent::Size(10), 152u);
    // Eof is the position just behind the last event, at offset 40.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(v->Eof()) - reinterpret_cast<unsigned char*>(v.v), 40);
    // Bof is a position and not an event: one stride of 14 ahead of offset 12 lies 2 bytes before
    // the block, so it must not be read or written through.
    EXPECT_EQ(v->Bof() + 1, v->First());
    // End names the last event itself, unlike the end of a standard container, which lies one
    // behind it.
    EXPECT_EQ(v->End(), v->Last());
}

TEST(Vector, CreationFromACountACopyAndARange)
{
    // The header keeps the capacity in 16 bits, so 65536 has to be refused; cut to 16 bits it
    // would become 0.
    EXPECT_EQ(CVectorEvent::Create(65536, kOwner), nullptr);
    // Capacity 0 gives a real vector that accepts nothing, which is different from the null of a
    // refused creation.
    Vec empty(0);
    ASSERT_NE(empty.v, nullptr);
    EXPECT_EQ(empty->Put(CValueEvent(1, 1)), 0u);
    EXPECT_FALSE(empty->CanAdd());

    Vec src(5, {10, 20, 30});
    src->IdQuery() = 7;
    src->Idx() = 8;
    // A copy is sized to the events held, here 3, and not to the source's capacity of 5. It takes
    // over the query id and index as well.
    CVectorEvent* copy = CVectorEvent::Create(*src.v, kOwner);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->MaxCount(), 3u);
    EXPECT_EQ(copy->Count(), 3u);
    EXPECT_EQ(copy->IdQuery(), 7u);
    EXPECT_EQ(copy->Idx(), 8u);
    EXPECT_EQ(LONGLONG((*copy)[2].m_Time), 30);
    CVectorEvent::Release(&copy, kOwner);

    // This constructor takes the first event and a length, so the range covers 20 and 30. The form
    // with two pointers, used further down, includes the event its second pointer names.
    CRangeEvent part(&(*src.v)[1], 2u);
    CVectorEvent* fromRange = CVectorEvent::Create(part, kOwner);
    ASSERT_NE(fromRange, nullptr);
    EXPECT_EQ(fromRange->MaxCount(), 2u);
    EXPECT_EQ(fromRange->Count(), 2u);
    // A bare range carries no query id, so the new vector keeps the FF filling of an unused
    // header.
    EXPECT_EQ(fromRange->IdQuery(), 0xFFFFFFFFu);
    EXPECT_EQ(LONGLONG(fromRange->Start()), 20);
    CVectorEvent::Release(&fromRange, kOwner);
    EXPECT_EQ(CVectorEvent::Create(CRangeEvent(), kOwner), nullptr);
    // 70000 events are more than a 16-bit count can express, so the range must be refused whole
    // instead of being cut short.
    std::vector<CValueEvent> many(70000);
    EXPECT_EQ(CVectorEvent::Create(CRangeEvent(many.data(), &many.back()), kOwner), nullptr);
}

TEST(Vector, AppendingNeverPassesTheCapacity)
{
    Vec v(3);
    // Both ways of appending return the count after the append; a refused event gives 0, as the
    // zero-capacity vector above shows.
    EXPECT_EQ(v->Put(CValueEvent(1, 1)), 1u);
    EXPECT_EQ(v->PutEx(CValueEvent(2, 2)), 2u);
    // New raises the count at once, before the caller has filled the place it returns.
    CValueEvent* place = v->New();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(v->Count(), 3u);
    EXPECT_EQ(v->New(), nullptr); // full: no place behind the block
    EXPECT_EQ(v->Count(), 3u);
    EXPECT_EQ(v->Available(), 0u);

    Vec w(5, {1});
    CRangeEvent r;
    // Reserving several places is all or nothing: 1 + 3 fits in 5, but two more with one place
    // free gives an empty range and leaves the count at 4.
    w->New(r, 3);
    EXPECT_EQ(r.Count(), 3u);
    EXPECT_EQ(w->Count(), 4u);
    w->New(r, 2);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(w->Count(), 4u);
}

TEST(Vector, NewProtectMovesTheTailUp)
{
    Vec v(6, {1, 2, 3, 4});
    CRangeEvent tail(&(*v.v)[2], v->Last());
    // The two events of the tail move from places 2-3 to 4-5, and the range is rewritten to name
    // the gap they left. Afterwards the caller must treat it as free places to fill and no longer
    // as its old events.
    v->NewProtect(tail, 2);
    EXPECT_EQ(v->Count(), 6u);
    EXPECT_EQ(tail.first, &(*v.v)[2]);
    EXPECT_EQ(tail.Count(), 2u);
    EXPECT_EQ(LONGLONG((*v.v)[4].m_Time), 3);
    EXPECT_EQ(LONGLONG((*v.v)[5].m_Time), 4);
    CRangeEvent more(&(*v.v)[4], v->Last());
    v->NewProtect(more, 1); // full
    EXPECT_TRUE(more.IsEmpty());
    EXPECT_EQ(v->Count(), 6u);
}

TEST(Vector, SortedPlaces)
{
    Vec v(8, {10, 20, 20, 30});
    CValueEvent* p = v->NewSort(CTimeUlvo(20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p - v->First(), 3); // behind the run of 20
    // The new place is already counted while its time is not yet set, so the time has to be
    // written before the next search relies on the order.
    p->m_Time = 20;
    EXPECT_EQ(v.times(), (std::vector<LONGLONG>{10, 20, 20, 20, 30}));
    p = v->NewSort(CTimeUlvo(30)); // at the last time: the last event itself moves up
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p - v->First(), 4);
    p->m_Time = 30;
    // Both ends are closed: 5 lies before the first time and 35 behind the last. A refusal leaves
    // the count at 6.
    EXPECT_EQ(v->NewSort(CTimeUlvo(5)), nullptr);
    EXPECT_EQ(v->NewSort(CTimeUlvo(35)), nullptr);
    EXPECT_EQ(v->Count(), 6u);

    // The two places open behind the single 10, at indices 1 and 2, and bring the vector to its
    // capacity of 8.
    CRangeEvent r = v->NewSort(CTimeUlvo(10), 2);
    EXPECT_EQ(r.Count(), 2u);
    EXPECT_EQ(r.first - v->First(), 1);
    EXPECT_EQ(v->Count(), 8u);
    EXPECT_EQ(v->NewSort(CTimeUlvo(15)), nullptr); // full: refused, nothing written past the block
    EXPECT_EQ(v->Count(), 8u);

    Vec w(4, {10, 20});
    // This range points into an unrelated array. The vector must notice that the events are not
    // its own and empty the range without moving anything.
    std::vector<CValueEvent> elsewhere = {CValueEvent(10, 0), CValueEvent(20, 0)};
    CRangeEvent foreign(elsewhere.data(), &elsewhere.back());
    w->NewSortProtect(foreign, CTimeUlvo(15), 1);
    EXPECT_TRUE(foreign.IsEmpty());
    EXPECT_EQ(w->Count(), 2u);
    // Without a first and a last event there are no bounds to search between, so an empty vector
    // refuses in spite of its four free places.
    Vec empty(4);
    EXPECT_EQ(empty->NewSort(CTimeUlvo(1)), nullptr);
}

TEST(Vector, MoveEventsOfItsTailToAnother)
{
    Vec v(5, {1, 2, 3, 4, 5});
    Vec target(2);
    CRangeEvent tail(&(*v.v)[2], v->Last());
    // The target has room for two, so 3 and 4 go over and 5 stays behind. The source's count drops
    // by the two moved, and the range shrinks to the one event left to move.
    EXPECT_EQ(v->MoveEventsTo(target.v, tail), 2u);
    EXPECT_EQ(target.times(), (std::vector<LONGLONG>{3, 4}));
    EXPECT_EQ(v->Count(), 3u);
    EXPECT_EQ(tail.Count(), 1u);
}

// The names are read from the vector's side: with events at 10 and 20, LeftOnly means that the
// vector ends before the argument begins, and Inside that the argument encloses the vector.
TEST(Vector, TimeRelations)
{
    Vec v(4, {10, 20});
    using R = CTimeUlvoBase::CTimeRelation;
    EXPECT_EQ(v->Relative(CTimeUlvo(15)), R::Contain);
    EXPECT_EQ(v->Relative(CTimeUlvo(25)), R::LeftOnly);
    EXPECT_TRUE(v->IsLeftOnly(CTimeUlvoRange(30, 40)));
    EXPECT_TRUE(v->IsLeftIntersect(CTimeUlvoRange(15, 30)));
    EXPECT_TRUE(v->IsContain(CTimeUlvoRange(12, 18)));
    EXPECT_TRUE(v->IsEqual(CTimeUlvoRange(10, 20)));
    EXPECT_TRUE(v->IsInside(CTimeUlvoRange(5, 30)));
    EXPECT_TRUE(v->IsRightIntersect(CTimeUlvoRange(5, 15)));
    EXPECT_TRUE(v->IsRightOnly(CTimeUlvoRange(1, 5)));
    Vec other(2, {15, 30});
    EXPECT_TRUE(v->IsLeftIntersect(*other.v));
    // DefineRelative returns the relation's code and also stores it in the vector, where
    // RelationTime reads it back. The interpolation functions depend on that stored relation.
    EXPECT_EQ(v->DefineRelative(*other.v), 2u);
    EXPECT_EQ(v->RelationTime(), R::LeftIntersect);
    Vec empty(2);
    // An empty vector on either side gives Empty, whatever the other side holds.
    EXPECT_EQ(empty->Relative(CTimeUlvo(1)), R::Empty);
    EXPECT_EQ(v->Relative(*empty.v), R::Empty);
    CTimeUlvoRange range;
    empty->Range(range);
    EXPECT_TRUE(range.IsNull());
}

TEST(Vector, LinearInterpolation)
{
    Capture capture;
    Vec v(4);
    v->Put(analog(10, 1.0f, 0x04));
    v->Put(analog(20, 3.0f, 0x01));
    // The relation has to be computed before the interpolation is asked for; the end of this test
    // shows what happens without it.
    v->DefineRelative(CTimeUlvo(15));

    CValueEvent e = analog(15, 0.0f, 0x41);
    EXPECT_TRUE(v->GetLinearEvent(e, nullptr));
    // 15 lies halfway between 10 and 20, so the value is 1 + (3 - 1) * 5 / 10 = 2.
    EXPECT_FLOAT_EQ(e.GetFloat(), 2.0f);
    EXPECT_EQ(std::uint8_t(e.m_State), 0x44); // the first event's code, e's own flags

    // A time that matches an event takes that event's value and its whole state: the flag 0x40
    // asked for is gone, whereas an interpolated event keeps it.
    CValueEvent exact = analog(10, 0.0f, 0x41);
    EXPECT_TRUE(v->GetLinearEvent(exact, nullptr));
    EXPECT_FLOAT_EQ(exact.GetFloat(), 1.0f);
    EXPECT_EQ(std::uint8_t(exact.m_State), 0x04);

    // Both misses return false, but a time behind the last event is silent and a time before the
    // first one leaves a trace.
    CValueEvent after = analog(25, 0.0f);
    EXPECT_FALSE(v->GetLinearEvent(after, nullptr));
    EXPECT_TRUE(capture.all().empty());

    CValueEvent before = analog(5, 0.0f);
    EXPECT_FALSE(v->GetLinearEvent(before, nullptr));
    auto said = capture.all();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, Said::TraceThread);
    EXPECT_EQ(said[0].color, 0x8080FFu);
    EXPECT_EQ(utf8(said[0].text), "Здесь вылетал ассерт по поводу pEvLeft==NULL из CVectorEvent::GetLinearEvent а затем ломалось вовсе");

    capture.clear();
    v->Idx() = 0xFFFFFFFF; // no relation computed: traced, and the work goes on
    CValueEvent again = analog(15, 0.0f);
    EXPECT_TRUE(v->GetLinearEvent(again, nullptr));
    said = capture.all();
    ASSERT_EQ(said.size(), 1u);
    // The trace quotes the condition that did not hold, while the call still returns true.
    EXPECT_NE(utf8(said[0].text).find("RelationTime().IsLeftIntersect()"), std::string::npos);
}

TEST(Vector, StepperInterpolation)
{
    Vec v(4);
    v->Put(analog(10, 1.0f, 0x04));
    v->Put(analog(20, 3.0f, 0x05));
    struct Case {
        // Sets the stored relation independently of t, so each branch is reached by choice. That
        // is why t may lie outside this range, as with 12 and the range 30 to 40 in spirit of the
        // last rows.
        CTimeUlvoRange relationTo;
        LONGLONG t;
        bool found;
        float value;
    } cases[] = {
        {CTimeUlvoRange(15, 30), 15, true, 1.0f},  // 2: the event at or before the time
        {CTimeUlvoRange(15, 30), 20, true, 3.0f},
        {CTimeUlvoRange(30, 40), 35, true, 3.0f},  // 1: the last event
        {CTimeUlvoRange(5, 15), 5, true, 3.0f},    // 6: every event later: the last one
        {CTimeUlvoRange(12, 18), 12, true, 1.0f},  // 3
        {CTimeUlvoRange(5, 30), 12, false, 0.0f},  // 5: inside
        {CTimeUlvoRange(1, 5), 12, false, 0.0f},   // 7: right only
    };
    for (const Case& c : cases) {
        // The one vector serves all cases, so the relation left by the case before must be
        // replaced first.
        v->DefineRelative(c.relationTo);
        CValueEvent e = analog(c.t, 0.0f, 0x40);
        EXPECT_EQ(v->GetStepperEvent(e, nullptr), c.found) << c.t;
        if (c.found) {
            EXPECT_FLOAT_EQ(e.GetFloat(), c.value);
            // The code comes from the event chosen, 4 with value 1 and 5 with value 3, so it
            // confirms which event was taken.
            EXPECT_EQ(e.m_State.Code(), c.value == 1.0f ? 4 : 5);
            // The mask keeps the top three bits, where the requested event's own flag 0x40 must
            // survive the copied code.
            EXPECT_EQ(std::uint8_t(e.m_State) & 0xE0, 0x40);
        }
    }
}

TEST(Vector, LinearEventFromTwoEvents)
{
    // A quarter of the way from -4 to 4 is -4 + 8 * 25 / 100 = -2. The times are far too large for
    // a float to keep the offset of 25, so the differences must be taken before any such
    // conversion.
    CValueEvent e = analog(CTimeUlvoBase::Day * 200000 + 25, 0.0f, 0x20);
    EXPECT_TRUE(CVectorEvent::CreateLinearEvent(analog(CTimeUlvoBase::Day * 200000, -4.0f, 7),
                                                analog(CTimeUlvoBase::Day * 200000 + 100, 4.0f, 1), e, nullptr));
    EXPECT_FLOAT_EQ(e.GetFloat(), -2.0f);
    // 0x20 is the flag of the requested event and 7 the code of the first of the two events.
    EXPECT_EQ(std::uint8_t(e.m_State), 0x27);
}

TEST(Vector, TextForm)
{
    Vec v(4);
    CTimeUlvo t;
    t = CString("10:00:00.000 02.01.2020");
    v->Put(CValueEvent(t, 0x1234, 1));
    v->Put(CValueEvent(t + CTimeUlvoBase::Second, 0x5678, 5));
    CString range;
    CTimeUlvoRange times;
    v->Range(times).String(range, CTimeUlvoBase::ViewFields);
    CString first, second;
    (*v.v)[0].String(first);
    (*v.v)[1].String(second);
    // The form starts with count and capacity in parentheses, then the time range, then one line
    // per event, and each line ends in CR LF.
    const std::string expected = "(2\\4)" + range.toStdString() + "\r\n" + first.toStdString() + "\r\n" +
                                 second.toStdString() + "\r\n";
    EXPECT_EQ(CString(*v.v).toStdString(), expected);
    // The value is printed in hexadecimal; in decimal 0x1234 would read 4660.
    EXPECT_NE(first.toStdString().find("1234"), std::string::npos);

    // With a record, views 1 and 2 print its names once, ahead of the events.
    CDescribe* record = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    // The cast is unchecked and relies on the id passed to CreateDescribe selecting this very
    // type.
    auto* p = static_cast<CDescribeOfParameter*>(record);
    p->SetName("Level");
    p->SetShortName("L1");
    CString out;
    v->String(out, p, 0x3 | 0x200);
    // "Level L1" is 8 characters and "(2\4)" another 5, which makes the 13 compared.
    EXPECT_EQ(out.Left(13), "Level L1(2\\4)");
    // The search starts at offset 5, just behind the first "Level", so a name repeated in an event
    // line would be found.
    EXPECT_EQ(utf8(out.view()).find("Level", 5), std::string::npos);
    CDescribe::ReleaseDescribe(record);
}
