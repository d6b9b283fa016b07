// The event container of an archived parameter: the swinging door's choices, the held point and
// the closing event, unfiltered containers, late events, vectors filed under a taken start time,
// and trains that never exceed what a 16-bit stream size states.
#include "history/feeder/containerevent.h"
#include "history/testing/historytesting.h"
#include "runtime/events/vectorregistry.h"
#include "runtime/records/describe.h"
#include "tests/support/keptline.h"

#include <cstring>
#include <map>
#include <optional>
#include <vector>

using namespace historytest;

namespace {

// Feeds hand-made events to a CContainerEvent and compares what reaches its owner with what was
// put in. A test creates an Owner, binds a container to it, calls Init and then Add, sometimes
// CheckTimeout, and ends with Flush, which delivers trains through SendTrain. Owner copies their
// events, so the checks can run on plain values after the vectors are released. Many tests also
// look at runtime::registeredVectorCount(), a count outside the container, to show that no vector
// is left behind. Times are in ticks, ten million to the second.
constexpr LONGLONG kSecond = 10000000;

// A parameter holding a container; it keeps every train it is handed.
class Owner : public IContainerOwner {
public:
    // The record is zeroed first, so the fields not set here read as zero. An Owner has to be
    // declared before its container: locals are destroyed in reverse order, and the container
    // keeps a pointer to it.
    explicit Owner(std::uint32_t type)
    {
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        record.type = type;
        std::strcpy(record.name, "P");
        std::strcpy(record.shortName, "p");
    }
    std::uint32_t ContainerType() const override { return record.type; }
    const char* ContainerName() const override { return record.name; }
    const char* ContainerShortName() const override { return record.shortName; }
    // Walks the chain from oldest to newest and stops at the train's own Newest(), without relying
    // on what that vector links to. The events are copied before Release(), since the vectors must
    // not be read after it. An empty train still adds an empty entry to trains.
    void SendTrain(CShortTrainVectorEvent& train) override
    {
        std::vector<CValueEvent> events;
        std::vector<CVectorEvent*> chain;
        if (!train.IsEmpty()) {
            CVectorEvent* v = train.Oldest();
            CVectorEvent* newest = train.Newest();
            for (;;) {
                chain.push_back(v);
                if (v == newest)
                    break;
                v = v->NextVector();
            }
        }
        for (CVectorEvent* v : chain)
            for (unsigned i = 0; i < v->Count(); ++i)
                events.push_back(v->Vector()[i]);
        trains.push_back(events);
        train.Release();
    }
    std::vector<CValueEvent> all() const
    {
        std::vector<CValueEvent> out;
        for (const auto& t : trains)
            out.insert(out.end(), t.begin(), t.end());
        return out;
    }

    CDescribeOfParameter record;
    std::vector<std::vector<CValueEvent>> trains;
};

// The default state 1 lets a test tell ordinary events from the closing event, whose state code is
// 0.
CValueEvent ev(LONGLONG t, float value, std::uint8_t state = 1)
{
    CValueEvent e(t, 0, state, 0);
    e.SetFloat(value);
    return e;
}

// base lies 30 seconds back, inside the 60 seconds of silence after which a held point is stored.
// Tests that want that timeout start 120 seconds back instead.
class ContainerTest : public HistoryTest {
protected:
    // Times relative to now: the held-point rule reads the clock.
    LONGLONG base = LONGLONG(_Now()) - 30 * kSecond;
};

TEST_F(ContainerTest, ADiscreteDoorKeepsEachChangeAndTheHeldPointOnlyAtTheEnd)
{
    Owner owner(CDescribeOfParameter::TypeDiscrete);
    {
        CContainerEvent c(&owner);
        c.Init(600);
        const float values[] = {0, 0, 1, 1, 1};
        std::vector<bool> stored;
        // The result says that this call stored a point, not that its own event was the one
        // stored. The change to 1 at 2 s returns true because the held 0 from 1 s is written; the
        // 1 at 3 s is replaced by the one at 4 s and never reaches the owner.
        for (int i = 0; i < 5; ++i)
            stored.push_back(c.Add(ev(base + i * kSecond, values[i]), true));
        EXPECT_EQ(stored, (std::vector<bool>{true, false, true, true, false}))
            << "first 0 at once, second 0 when the first 1 comes, first 1 when the second 1 comes";
        // The last kept point is at base + 2 s, about 28 seconds ago, so the held one has to wait.
        EXPECT_FALSE(c.CheckTimeout()) << "60 s have not passed since the last kept point";
        c.Flush(true);
        const auto got = owner.all();
        ASSERT_EQ(got.size(), 5u) << "three kept points, the held third 1, and the closing event";
        EXPECT_EQ(LONGLONG(got[0].m_Time), base);
        EXPECT_EQ(LONGLONG(got[1].m_Time), base + kSecond);
        EXPECT_EQ(LONGLONG(got[2].m_Time), base + 2 * kSecond);
        EXPECT_EQ(LONGLONG(got[3].m_Time), base + 4 * kSecond) << "the held point";
        EXPECT_EQ(LONGLONG(got[4].m_Time), base + 4 * kSecond + 1) << "the closing event one tick later";
        EXPECT_EQ(got[4].m_State.Code(), 0);
        // The closing event repeats the last value, 1, and differs from the held point in its
        // state and its time.
        EXPECT_EQ(got[4].GetFloat(), 1.0f);
    }
    EXPECT_EQ(runtime::registeredVectorCount(), 0u) << "every vector released";
}

TEST_F(ContainerTest, APointKeptAloneIsNotStoredASecondTime)
{
    Owner owner(CDescribeOfParameter::TypeAnalog);
    CContainerEvent c(&owner);
    c.Init(600);
    // At 120 seconds the silence is long enough, so a false from CheckTimeout can only mean that
    // no point is held.
    const LONGLONG old = LONGLONG(_Now()) - 120 * kSecond;
    EXPECT_TRUE(c.Add(ev(old, 5.0f), true));
    EXPECT_FALSE(c.CheckTimeout()) << "the first point was kept: nothing is held";
    c.Flush(true);
    const auto got = owner.all();
    ASSERT_EQ(got.size(), 2u) << "the point and its closing event, not the point twice";
    EXPECT_EQ(LONGLONG(got[1].m_Time), old + 1);
}

TEST_F(ContainerTest, TheHeldPointIsStoredAfterSixtySecondsOfSilence)
{
    Owner owner(CDescribeOfParameter::TypeAnalog);
    CContainerEvent c(&owner);
    c.Init(600);
    const LONGLONG old = LONGLONG(_Now()) - 120 * kSecond;
    c.Add(ev(old, 1.0f), true);
    c.Add(ev(old + kSecond, 1.0f), true);
    c.Add(ev(old + 2 * kSecond, 1.0f), true);
    // The point at 1 s was replaced by the one at 2 s while both lay on the same line, so the
    // timeout stores the later one. Flush(false) adds no closing event, which leaves two events in
    // all.
    EXPECT_TRUE(c.CheckTimeout());
    EXPECT_FALSE(c.CheckTimeout()) << "taken once";
    c.Flush(false);
    const auto got = owner.all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(LONGLONG(got[1].m_Time), old + 2 * kSecond);
}

// The timer's held point becomes the pivot while the last passed event stays older, so an event
// at the pivot's own time reaches the door: no slope exists over no time.
TEST_F(ContainerTest, AnEventAtThePivotsTimeNeverDivides)
{
    Owner owner(CDescribeOfParameter::TypeAnalog);
    CContainerEvent c(&owner);
    c.Init(600);
    const LONGLONG old = LONGLONG(_Now()) - 120 * kSecond;
    ASSERT_TRUE(c.Add(ev(old, 1.0f), true));
    ASSERT_FALSE(c.Add(ev(old + kSecond, 2.0f), true));
    ASSERT_TRUE(c.CheckTimeout()) << "the held point becomes the pivot";
    EXPECT_FALSE(c.Add(ev(old + kSecond, 2.0f), true)) << "equal in value and state: a repetition";
    EXPECT_TRUE(c.Add(ev(old + kSecond, 3.0f), true)) << "another value at that time is kept and becomes the pivot";
    EXPECT_FALSE(c.Add(ev(old + 2 * kSecond, 3.0f), true)) << "slopes from the new pivot";
    EXPECT_FALSE(c.Add(ev(old + 3 * kSecond, 3.0f), true)) << "on the line";
    EXPECT_TRUE(c.Add(ev(old + 4 * kSecond, 9.0f), true)) << "off the line: the door opens";
    // The six events are 1 at 0 s, 2 and 3 both at 1 s, the held 3 at 3 s that the jump to 9
    // pushed out, the 9 at 4 s written by this flush, and the closing event.
    c.Flush(true);
    const auto got = owner.all();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[2].GetFloat(), 3.0f);
    EXPECT_EQ(LONGLONG(got[3].m_Time), old + 3 * kSecond);
    EXPECT_EQ(LONGLONG(got[4].m_Time), old + 4 * kSecond);
}

TEST_F(ContainerTest, AnUnfilteredContainerKeepsEveryEventAlsoLateOnes)
{
    for (std::uint32_t type : {std::uint32_t(CDescribeOfParameter::TypeOutflow), std::uint32_t(CDescribeOfParameter::TypeAnalog)}) {
        Owner owner(type);
        CContainerEvent c(&owner);
        // Two ways to an unfiltered container: TypeOutflow is unfiltered even with 600, while an
        // analog parameter becomes so with 0.
        c.Init(type == CDescribeOfParameter::TypeOutflow ? 600 : 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(c.Add(ev(base + i * kSecond, 1.0f), true));
        c.Flush(true);
        EXPECT_TRUE(c.Add(ev(base, 7.0f), true)) << "older than what was handed over, kept all the same";
        c.Flush(true);
        EXPECT_EQ(owner.all().size(), 6u) << "type " << type << ": no held point, no closing event";
    }
}

TEST_F(ContainerTest, AFilteredContainerDropsEventsNotLaterThanWhatItHandedOver)
{
    Owner owner(CDescribeOfParameter::TypeAnalog);
    CContainerEvent c(&owner);
    c.Init(600);
    c.Add(ev(base + 10 * kSecond, 1.0f), true);
    c.Flush(false);
    // The limit is inclusive: after a hand-over that ended at 10 s, an event at exactly 10 s is
    // refused just like an older one.
    EXPECT_FALSE(c.Add(ev(base + 10 * kSecond, 2.0f), true));
    EXPECT_FALSE(c.Add(ev(base, 2.0f), true));
    EXPECT_TRUE(tracedOn(true, "архив в событии время меньше чем отдал архиву"));
}

TEST_F(ContainerTest, AnOlderEventMakesANewVectorAndATakenStartTimeMerges)
{
    Owner owner(CDescribeOfParameter::TypeOutflow);
    CContainerEvent c(&owner);
    c.Init(600);
    c.Add(ev(base + 10 * kSecond, 1.0f), true);
    c.Add(ev(base + 5 * kSecond, 2.0f), true);
    EXPECT_EQ(c.VectorCount(), 2u) << "an event before the interval starts its own vector";
    // This start time already belongs to the second vector, so the event has to join it instead of
    // replacing it. In the end the owner gets the values 2 and 3 at 5 s, 4 at 7 s and 1 at 10 s.
    c.Add(ev(base + 5 * kSecond, 3.0f), true);
    c.Add(ev(base + 7 * kSecond, 4.0f), true);
    EXPECT_EQ(c.EventCount(), 4u) << "nothing is lost";
    c.Flush(false);
    const auto got = owner.all();
    ASSERT_EQ(got.size(), 4u);
    // Equal neighbours are allowed, because two of the events share the time 5 s.
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_LE(LONGLONG(got[i - 1].m_Time), LONGLONG(got[i].m_Time)) << "in time order";
}

TEST_F(ContainerTest, TrainsNeverHoldMoreThanASixteenBitStreamStates)
{
    Owner owner(CDescribeOfParameter::TypeOutflow);
    {
        CContainerEvent c(&owner);
        c.Init(600);
        // One tick apart, all 10000 times are distinct yet span just one millisecond.
        for (int i = 0; i < 10000; ++i)
            c.Add(ev(base + i, float(i)), true);
        c.Flush(false);
    }
    // Two trains of 4680 carry 9360 events at most, so 10000 need a third.
    ASSERT_GE(owner.trains.size(), 3u);
    std::size_t total = 0;
    for (const auto& t : owner.trains) {
        EXPECT_LE(t.size(), 4680u);
        total += t.size();
    }
    EXPECT_EQ(total, 10000u);
    EXPECT_EQ(runtime::registeredVectorCount(), 0u);
}

// Vectors are sized to what a parameter holds: a few events take a few places, a busy parameter
// grows its vector up to the full size, and however it grew every event goes out once, in order.
TEST_F(ContainerTest, VectorsGrowWithTheirEventsAndKeepTheirOrder)
{
    struct Case {
        int events;
        bool shuffled;
    };
    for (const Case& k : {Case{1, false}, Case{4, false}, Case{5, true}, Case{9, true}, Case{100, true},
                          Case{101, false}, Case{250, true}}) {
        Owner owner(CDescribeOfParameter::TypeOutflow);
        CContainerEvent c(&owner);
        c.Init(600);
        // The first and the last time first, then the rest in a scrambled order between them.
        std::vector<int> order{0};
        if (k.events > 1)
            order.push_back(k.events - 1);
        // The multiplier 37 visits each inner place once as long as it shares no factor with
        // events - 2, so a new shuffled case of, say, 39 events would repeat times. For 5 events
        // the order is 0, 4, 2, 3, 1. With one or two events the loop does not run, so there is no
        // division by zero.
        for (int i = 1; i < k.events - 1; ++i)
            order.push_back(k.shuffled ? 1 + (i * 37) % (k.events - 2) : i);
        for (int i : order)
            ASSERT_TRUE(c.Add(ev(base + i * kSecond, float(i)), true));
        EXPECT_EQ(c.EventCount(), std::size_t(k.events)) << k.events;
        if (k.events <= int(CContainerEvent::kFirstCapacity))
            EXPECT_EQ(c.HeldBytes(), CVectorEvent::Size(CContainerEvent::kFirstCapacity)) << "a few events, a small vector";
        c.Flush(false);
        EXPECT_EQ(c.HeldBytes(), 0u) << "nothing is kept after the hand-over";
        const auto got = owner.all();
        ASSERT_EQ(got.size(), std::size_t(k.events)) << k.events;
        // Each value equals its index in time, so one comparison shows a lost, doubled or
        // misplaced event.
        for (int i = 0; i < k.events; ++i)
            EXPECT_EQ(got[std::size_t(i)].GetFloat(), float(i)) << k.events << " events, at " << i;
    }
    EXPECT_EQ(runtime::registeredVectorCount(), 0u);
}

// Every hand-over releases the vectors; what is stored afterwards starts a new small vector and
// follows what went before, in time order.
TEST_F(ContainerTest, EventsStoredAfterAHandOverFollowInOrder)
{
    Owner owner(CDescribeOfParameter::TypeOutflow);
    CContainerEvent c(&owner);
    c.Init(600);
    float value = 0;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(c.Add(ev(base + (round * 3 + i) * kSecond, value), true));
            value += 1;
        }
        EXPECT_EQ(c.HeldBytes(), CVectorEvent::Size(CContainerEvent::kFirstCapacity));
        c.Flush(false);
        EXPECT_TRUE(c.IsEmpty());
        // Checked while the container is still alive: the flush itself has to release the vectors,
        // not the destructor.
        EXPECT_EQ(runtime::registeredVectorCount(), 0u);
    }
    const auto got = owner.all();
    ASSERT_EQ(got.size(), 15u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].GetFloat(), float(i));
        EXPECT_EQ(LONGLONG(got[i].m_Time), base + LONGLONG(i) * kSecond);
    }
}

} // namespace

// Samples of a plant that holds each value for two or three polls, a peak, and repeated
// deliveries of one sample, handed over after every k events for every k: what the trains carry
// reproduces every sample within the door's bound, whatever the hand-overs' times.
struct SampleCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::pair<int, float>> samples; // time in half seconds, value
};

// GoogleTest finds this by argument type and prints the case's name in messages instead of its raw
// bytes.
void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.name; }

class SampleCases : public ContainerTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleCases, TheTrainsReproduceEverySampleWhateverTheHandOvers)
{
    constexpr double kE = 0.001;
    const SampleCase& sc = GetParam();
    const std::size_t n = sc.samples.size();
    // With 12 samples and every = 5, hand-overs follow samples 5 and 10 and the final flush takes
    // the rest. With every = n, the last Flush(false) comes right before Flush(true), which must
    // still deliver the closing event.
    for (std::size_t every = 1; every <= n; ++every) {
        SCOPED_TRACE("hand-over after every " + std::to_string(every) + " events");
        Owner owner(CDescribeOfParameter::TypeAnalog);
        {
            CContainerEvent c(&owner);
            c.Init(600);
            for (std::size_t i = 0; i < n; ++i) {
                // Multiplying before halving keeps half seconds exact: a time of 3 gives 15000000
                // ticks, or 1.5 s.
                c.Add(ev(base + sc.samples[i].first * kSecond / 2, sc.samples[i].second), true);
                if ((i + 1) % every == 0)
                    c.Flush(false);
            }
            c.Flush(true);
        }
        std::vector<CValueEvent> got = owner.all();
        ASSERT_GE(got.size(), 2u);
        const CValueEvent closing = got.back();
        // The closing event is no sample, so it is taken out before the lines between kept points
        // are drawn.
        got.pop_back();
        EXPECT_EQ(closing.m_State.Code(), 0) << "the final flush ends with the closing event";
        std::map<std::int64_t, double> kept;
        // emplace refuses a key that is already there, so a point stored both before and after a
        // hand-over fails here.
        for (const CValueEvent& e : got)
            ASSERT_TRUE(kept.emplace(LONGLONG(e.m_Time), e.GetFloat()).second) << "a time stored twice";
        // A swinging door keeps every sample within E of some line from its last kept point;
        // the line to the next kept point is within twice that.
        for (const auto& [half, value] : sc.samples) {
            // An empty result means that the sample has no kept points to draw a line through; the
            // ASSERT stops the test before *line is read.
            const std::optional<double> line = testsupport::keptLineAt(kept, base + half * kSecond / 2);
            ASSERT_TRUE(line) << "nothing kept on both sides of the sample at " << half;
            EXPECT_NEAR(*line, value, 2 * kE + 1e-4) << "the sample at " << half << " half seconds";
        }
    }
    EXPECT_EQ(runtime::registeredVectorCount(), 0u) << "every vector released";
}

// Each case is one test that runs through all its hand-over intervals. In repeated_deliveries the
// same time and value come twice in a row, as with {1, 10.0f}, and the second copy must not be
// stored again.
INSTANTIATE_TEST_SUITE_P(
    Container, SampleCases,
    ::testing::Values(
        SampleCase{"pairs", {{0, 147.0f}, {1, 147.0f}, {2, 153.6f}, {3, 153.6f}, {4, 159.4f}, {5, 159.4f},
                             {6, 164.8f}, {7, 164.8f}, {8, 169.2f}, {9, 169.2f}, {10, 173.0f}, {11, 173.0f}}},
        SampleCase{"triples", {{0, 20.0f}, {1, 20.0f}, {2, 20.0f}, {3, 20.4f}, {4, 20.4f}, {5, 20.4f},
                               {6, 21.8f}, {7, 21.8f}, {8, 21.8f}, {9, 24.0f}, {10, 24.0f}, {11, 24.0f}}},
        SampleCase{"peak", {{0, 176.0f}, {1, 176.0f}, {2, 178.2f}, {3, 178.2f}, {4, 179.6f}, {5, 179.6f},
                            {6, 180.0f}, {7, 180.0f}, {8, 179.6f}, {9, 179.6f}, {10, 178.2f}, {11, 178.2f}}},
        SampleCase{"single_sample_peak", {{0, 0.0f}, {1, 1.0f}, {2, 2.0f}, {3, 9.0f}, {4, 2.0f}, {5, 1.0f},
                                          {6, 0.0f}, {7, 0.0f}}},
        SampleCase{"repeated_deliveries", {{0, 10.0f}, {1, 10.0f}, {1, 10.0f}, {2, 12.0f}, {2, 12.0f}, {3, 14.0f},
                                           {4, 16.0f}, {4, 16.0f}, {5, 12.0f}, {6, 12.0f}}}),
    [](const auto& info) { return std::string(info.param.name); });
